/*
 * Converts between the file's one-byte characters, UTF-32 and UTF-8, and decides which characters
 * may stand at which place of a stored field. One table serves both directions: decoding indexes
 * it by byte, and charsetCode searches it for the way back, so encoding and the storage checks
 * agree on what lies in the set. The storage checks compare each code with the limit from
 * highestStorableCode, which depends on the position. Nothing here keeps state.
 */
#include "db/charset.h"

#include "db/build3.h"

#include <array>

namespace korvo {

namespace {
// 0x80 to 0x9F; the five unassigned bytes stand for the C1 controls of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

// Outside 0x80 to 0x9F a character's code is its own value; inside, the place in the table gives
// the code. U+2122 stands at index 25 and so becomes 0x99, while U+0080 is not in the table and
// gives -1.
int charsetCode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

char32_t decodeCharsetByte(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b};
}

std::u32string decodeCharset(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and
        // fail the range test.
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
    }
    return out;
}

std::optional<std::string> encodeCharset(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        const int code = charsetCode(c);
        if (code < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(code));
    }
    return out;
}

std::u32string utf8ToU32(std::string_view bytes, bool* valid) {
    std::u32string out;
    out.reserve(bytes.size());
    if (valid) {
        *valid = true;
    }
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes. E0 80 80 decodes to 0, below 0x800, and
        // is refused as overlong.
        char32_t least = 0;
        // C0 and C1 could begin only overlong forms, so they leave `extra` at 0 and fail below.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
            least = 0x10000;
        }
        // The last continuation byte must exist before the loop reads it; a sequence cut off by
        // the end fails here.
        bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        ok = ok && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            if (valid) {
                *valid = false;
            }
            out.push_back(0xFFFD);
            // Only the first byte is skipped, so a good character right after a broken one is
            // kept: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// By the rule in the header, 252 - i, a scrambled text may hold codes up to 251 at place 1 and up
// to 222 at place 30. A known counter term below the highest leaves more room.
int highestStorableCode(int position, TextStorage storage, int counterTerm) {
    if (storage == TextStorage::plain) {
        return 255;
    }
    const int term = counterTerm == kAnyCounterTerm ? kCodecModulus - 1 : counterTerm;
    return 255 - (position + kCodecAddend) - term;
}

std::optional<UnstorableCharacter> firstUnstorableCharacter(std::u32string_view text,
                                                            TextStorage storage) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        const int code = charsetCode(text[i]);
        if (code < 0) {
            return UnstorableCharacter{text[i], position, 0};
        }
        if (code > highestStorableCode(position, storage)) {
            // The highest code falls with the position, so the places that hold it come first.
            int last = 0;
            // Counts the places from 1 on that can hold the code and stops at the first that
            // cannot, or at the field's width. With 252 - i, code 240 gives 12. It stays 0 when
            // place 1 is already too high.
            while (last < static_cast<int>(kTextWidth) &&
                   code <= highestStorableCode(last + 1, storage)) {
                ++last;
            }
            return UnstorableCharacter{text[i], position, last};
        }
    }
    return std::nullopt;
}

// The bytes are already codes, so no lookup is needed. A caller that knows the text's counter term
// gets the exact limit; the default gives the strictest one.
std::optional<int> firstUnstorableByte(std::string_view bytes, TextStorage storage,
                                       int counterTerm) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        if (static_cast<unsigned char>(bytes[i]) >
            highestStorableCode(position, storage, counterTerm)) {
            return position;
        }
    }
    return std::nullopt;
}

bool isStorableBytes(std::string_view bytes, TextStorage storage) {
    return !firstUnstorableByte(bytes, storage);
}

bool isStorableText(std::u32string_view text, TextStorage storage) {
    return !firstUnstorableCharacter(text, storage);
}

} // namespace korvo
