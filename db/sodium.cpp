#include "db/sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace korvo {

void ensureSodium() {
    // sodium_init returns 1 when an earlier call already set it up, -1 only on failure.
    if (sodium_init() < 0)
        throw std::runtime_error("The random source could not be started.");
}

} // namespace korvo
