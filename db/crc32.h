#pragma once

#include <cstdint>
#include <string_view>

namespace korvo {

// The common CRC-32 (reflected polynomial 0xEDB88320, initial and final value 0xFFFFFFFF): a
// check against damage, not against someone who changes the file on purpose.
std::uint32_t crc32(std::string_view bytes);

} // namespace korvo
