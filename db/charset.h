#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// The file's character set: Windows-1252, with its five unassigned bytes mapped to the C1 control
// characters of the same value so that every byte decodes and round-trips. Every text crossing
// between the database and the screen goes through this pair.

std::u32string decodeCharset(std::string_view bytes);
char32_t decodeCharsetByte(unsigned char byte);

// Returns nothing when a character lies outside the set.
std::optional<std::string> encodeCharset(std::u32string_view text);

// One character; -1 when it lies outside the set.
int charsetCode(char32_t c);

std::u32string utf8ToU32(std::string_view utf8);

// A text can be stored wherever it lands in a field when every character is in the set and the
// character at position i (from 1) has a code of at most 252 - i: the codec adds up to i + 3.
bool isStorableText(std::u32string_view text);
bool isStorableBytes(std::string_view bytes);
int highestStorableCode(int position);

} // namespace korvo
