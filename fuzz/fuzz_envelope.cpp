#include "db/envelope.h"
#include "fuzz/fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No input may start more than the least derivation, so a run stays fast and small.
    static const korvo::SmallestKdf smallest;
    const auto wrong = korvo::fuzz::checkEnvelopeInput(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!wrong.empty()) {
        std::fprintf(stderr, "fuzz_envelope: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
