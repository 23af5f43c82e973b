/*
 * Runs the CSV check on each input libFuzzer supplies and aborts on a complaint, so libFuzzer
 * reports it as a crash.
 */
#include "fuzz/fuzz_csv_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto wrong =
        korvo::fuzz::checkCsvInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!wrong.empty()) {
        std::fprintf(stderr, "fuzz_csv: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
