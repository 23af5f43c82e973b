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

// Strict: an overlong form, a surrogate or anything beyond U+10FFFF is no character. Every byte
// that begins none becomes U+FFFD, and `valid`, where given, tells whether any did.
std::u32string utf8ToU32(std::string_view utf8, bool* valid = nullptr);

// How the file holds its texts: scrambled (a character's code must leave room for what the
// codec adds at its place) or as plain bytes (every character of the set fits at every place).
enum class TextStorage { scrambled, plain };

// Scrambled, the codec adds i + A and the text's counter term (its number in the file, mod M) to
// the code at position i (from 1) of a field, and the sum must fit a byte. Which text of the file a
// field becomes is known only while the file is written; everywhere else a text must fit whatever
// its number, so the rule takes the highest term, M - 1, and 252 - i is the highest code at i.
inline constexpr int kAnyCounterTerm = -1;
int highestStorableCode(int position, TextStorage storage, int counterTerm = kAnyCounterTerm);

struct UnstorableCharacter {
    char32_t character;
    int position;     // from 1
    int lastPosition; // the last place of a field that could hold it; 0 when no place can
};
// The first character of `text` that lies outside the set or that the file cannot hold where it
// stands; nothing when the whole text can be stored.
std::optional<UnstorableCharacter> firstUnstorableCharacter(std::u32string_view text,
                                                            TextStorage storage);
// The position (from 1) of the first byte of a field that the file cannot hold where it stands.
std::optional<int> firstUnstorableByte(std::string_view bytes, TextStorage storage,
                                       int counterTerm = kAnyCounterTerm);

bool isStorableText(std::u32string_view text, TextStorage storage);
bool isStorableBytes(std::string_view bytes, TextStorage storage);

} // namespace korvo
