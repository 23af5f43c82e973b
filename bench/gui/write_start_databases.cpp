// Writes the databases the start is timed on: FOLDER/largest/korvo.dat (one folder of 10,919
// entries) and FOLDER/small/korvo.dat (20 entries), for scripts/time-start.
#include "bench/gui/start_databases.h"
#include "db/files.h"

#include <cstdio>
#include <exception>
#include <filesystem>

using namespace korvo;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        PosixFileLayer files;
        for (const auto& [name, entries] : {std::pair{"largest", benchdata::kLargestList},
                                            std::pair{"small", benchdata::kSmallList}}) {
            const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
            std::filesystem::create_directories(dir);
            saveDatabase(benchdata::entriesDatabase(entries), files, dir.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
