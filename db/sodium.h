#pragma once

namespace korvo {

// Makes libsodium ready for use; throws std::runtime_error when it cannot be. Safe to call again.
void ensureSodium();

} // namespace korvo
