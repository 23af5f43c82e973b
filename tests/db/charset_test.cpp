#include "db/charset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvo {
namespace {

TEST(Charset, EveryByteDecodesToItsOwnCharacterAndBack) {
    std::set<char32_t> characters;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u32string decoded = decodeCharset(byte);
        ASSERT_EQ(decoded.size(), 1u) << "byte " << b;
        characters.insert(decoded[0]);
        EXPECT_EQ(charsetCode(decoded[0]), b) << "byte " << b;
        EXPECT_EQ(encodeCharset(decoded), byte) << "byte " << b;
    }
    EXPECT_EQ(characters.size(), 256u);
}

TEST(Charset, MapsCharactersInsideTheSetAndRefusesTheRest) {
    struct Case {
        char32_t c;
        int code; // -1: outside the set
    };
    const Case cases[] = {
        {U'A', 0x41},      {U'\0', 0x00},     {U'\x7F', 0x7F},     {U'\u20AC', 0x80},
        {U'\u0081', 0x81}, {U'\u201A', 0x82}, {U'\u008D', 0x8D},   {U'\u017D', 0x8E},
        {U'\u008F', 0x8F}, {U'\u0090', 0x90}, {U'\u2122', 0x99},   {U'\u009D', 0x9D},
        {U'\u0178', 0x9F}, {U'\u00A0', 0xA0}, {U'\u00E9', 0xE9},   {U'\u00FF', 0xFF},
        {U'\u0080', -1},   {U'\u0082', -1},   {U'\u009E', -1},     {U'\u009F', -1},
        {U'\u0100', -1},   {U'\u4E2D', -1},   {U'\U0001F600', -1}, {U'\uFFFD', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(charsetCode(c.c), c.code) << "U+" << std::hex << static_cast<unsigned>(c.c);
        const auto encoded = encodeCharset(std::u32string(U"x") + c.c);
        if (c.code < 0) {
            EXPECT_FALSE(encoded.has_value()) << "U+" << std::hex << static_cast<unsigned>(c.c);
        } else {
            EXPECT_EQ(encoded, "x" + std::string(1, static_cast<char>(c.code)));
        }
    }
}

TEST(Utf8ToU32, DecodesWellFormedTextAndReplacesBrokenSequences) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"abc", U"abc"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\x80", U"\uFFFD"},
        {"a\xE2\x82", U"a\uFFFD\uFFFD"},
        {"\xC3(", U"\uFFFD("},
    };
    for (const auto& [utf8, expected] : cases) {
        EXPECT_EQ(utf8ToU32(utf8), expected) << ::testing::PrintToString(utf8);
    }
}

// At position i the writer adds i + 1 and up to 2 for the counter, so 252 - i is the highest code
// that fits a byte wherever the text lands.
TEST(IsStorableText, AllowsAtEachPositionCodesUpTo252MinusThePosition) {
    for (int i = 1; i <= 30; ++i) {
        const std::u32string before(static_cast<std::size_t>(i - 1), U'a');
        const auto highest = static_cast<char32_t>(252 - i);
        EXPECT_TRUE(isStorableText(before + highest)) << "position " << i;
        EXPECT_FALSE(isStorableText(before + static_cast<char32_t>(highest + 1)))
            << "position " << i;
        EXPECT_TRUE(isStorableBytes(std::string(static_cast<std::size_t>(i - 1), 'a') +
                                    static_cast<char>(252 - i)))
            << "position " << i;
        EXPECT_FALSE(isStorableBytes(std::string(static_cast<std::size_t>(i - 1), 'a') +
                                     static_cast<char>(253 - i)))
            << "position " << i;
    }
}

TEST(IsStorableText, RefusesCharactersOutsideTheSet) {
    EXPECT_TRUE(isStorableText(U""));
    EXPECT_TRUE(isStorableText(U"\u20AC 100"));
    EXPECT_FALSE(isStorableText(U"abc\u4E2D"));
    EXPECT_FALSE(isStorableText(U"\u0080"));
}

} // namespace
} // namespace korvo
