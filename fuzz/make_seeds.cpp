#include "fuzz/seed_corpus.h"

#include <exception>
#include <iostream>

// Writes the seed corpus of both fuzz targets into the directory given.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY\n";
        return 2;
    }
    try {
        korvo::fuzz::writeSeedCorpus(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
