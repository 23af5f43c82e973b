/*
 * Checks how text moves between UTF-8, 32-bit characters and the one-byte codes of a database
 * field, and which text a field can hold. The first tests pin the character table in both
 * directions and the UTF-8 decoder; the later ones ask whether a text fits its storage. In
 * scrambled storage the answer depends on the code and on its position, counted from 1, because
 * the sum written must stay within 255. In plain storage only membership of the set counts. The
 * tests share no state, so their order does not matter.
 */
#include "db/charset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace korvo {
namespace {

TEST(Charset, EveryByteDecodesToItsOwnCharacterAndBack) {
    std::set<char32_t> characters;
    for (int b = 0; b < 256; ++b) {
        // The count-and-character constructor keeps byte 0 as a string of length one; built from a
        // C string it would be empty.
        const std::string byte(1, static_cast<char>(b));
        const std::u32string decoded = decodeCharset(byte);
        // Must stop the test on failure, since decoded[0] is read next.
        ASSERT_EQ(decoded.size(), 1u) << "byte " << b;
        characters.insert(decoded[0]);
        EXPECT_EQ(charsetCode(decoded[0]), b) << "byte " << b;
        EXPECT_EQ(encodeCharset(decoded), byte) << "byte " << b;
    }
    // Two bytes that shared a character would leave fewer than 256 in the set, so this shows the
    // mapping is one to one.
    EXPECT_EQ(characters.size(), 256u);
}

TEST(Charset, MapsCharactersInsideTheSetAndRefusesTheRest) {
    struct Case {
        char32_t c;
        int code; // -1: outside the set
    };
    // A character below U+0100 does not always have its own number as its code. Byte 0x80 is taken
    // by U+20AC, so U+0080 is outside the set, while U+0081 keeps 0x81. The same holds for U+0082,
    // whose byte belongs to U+201A.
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
        // The leading x shows that one character outside the set makes the whole text fail, rather
        // than being dropped or replaced.
        const auto encoded = encodeCharset(std::u32string(U"x") + c.c);
        if (c.code < 0) {
            EXPECT_FALSE(encoded.has_value()) << "U+" << std::hex << static_cast<unsigned>(c.c);
        } else {
            EXPECT_EQ(encoded, "x" + std::string(1, static_cast<char>(c.code)));
        }
    }
}

TEST(Utf8ToU32, DecodesWellFormedTextAndReplacesBrokenSequences) {
    // Where a sequence is broken, one U+FFFD stands for each rejected byte, and decoding resumes
    // at the next byte. So E2 82 at the end of the text gives two, and C3 followed by a
    // parenthesis gives one and keeps the parenthesis.
    const std::pair<std::string, std::u32string> cases[] = {
        {"abc", U"abc"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\x80", U"\uFFFD"},
        {"a\xE2\x82", U"a\uFFFD\uFFFD"},
        {"\xC3(", U"\uFFFD("},
        {"\xC0\x80", U"\uFFFD\uFFFD"},                     // an overlong NUL
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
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
        // At position 30 this is 222, and 222 + 31 + 2 = 255 just fits a byte; 223 would need 256.
        // The number serves directly as the character too, which works because characters 222 to
        // 252 have the same number as their code.
        const auto highest = static_cast<char32_t>(252 - i);
        EXPECT_TRUE(isStorableText(before + highest, TextStorage::scrambled)) << "position " << i;
        EXPECT_FALSE(
            isStorableText(before + static_cast<char32_t>(highest + 1), TextStorage::scrambled))
            << "position " << i;
        // The byte form must draw the line at the same place as the character form.
        EXPECT_TRUE(isStorableBytes(std::string(static_cast<std::size_t>(i - 1), 'a') +
                                        static_cast<char>(252 - i),
                                    TextStorage::scrambled))
            << "position " << i;
        EXPECT_FALSE(isStorableBytes(std::string(static_cast<std::size_t>(i - 1), 'a') +
                                         static_cast<char>(253 - i),
                                     TextStorage::scrambled))
            << "position " << i;
    }
}

TEST(IsStorableText, RefusesCharactersOutsideTheSet) {
    EXPECT_TRUE(isStorableText(U"", TextStorage::scrambled));
    // The limit applies to the code, not to the character's number: U+20AC is far above 251, but
    // its code 0x80 is 128 and fits at position 1.
    EXPECT_TRUE(isStorableText(U"\u20AC 100", TextStorage::scrambled));
    EXPECT_FALSE(isStorableText(U"abc\u4E2D", TextStorage::scrambled));
    EXPECT_FALSE(isStorableText(U"\u0080", TextStorage::scrambled));
}

TEST(FirstUnstorableCharacter, NamesTheFirstCharacterItsPlaceAndTheLastPlaceThatHoldsIt) {
    const std::u32string a19(19, U'a');
    struct Case {
        const char* what;
        std::u32string text;
        char32_t character; // 0: storable
        int position;
        // The furthest position at which the character would still fit, or 0 when no position
        // holds it.
        int lastPosition;
    };
    // Scrambled, 252 - i is the highest code at position i.
    const Case cases[] = {
        {"empty", U"", 0, 0, 0},
        {"storable", U"Bank \u20AC", 0, 0, 0},
        {"e acute at 19", std::u32string(18, U'a') + U"\u00E9", 0, 0, 0},
        {"outside the set", U"\u0141\u00F3d\u017A", U'\u0141', 1, 0},
        {"outside the set after a storable accent", U"\u00E9abc\U0001F600", U'\U0001F600', 5, 0},
        {"e acute at 20", a19 + U"\u00E9", U'\u00E9', 20, 19},
        {"sharp s at 30", std::u32string(29, U'a') + U"\u00DF", U'\u00DF', 30, 29},
        {"u circumflex at 2", U"x\u00FB", U'\u00FB', 2, 1},
        {"the first of two", a19 + U"\u00E9\u00FF", U'\u00E9', 20, 19},
        {"a storable accent before one that fits nowhere", U"\u00E9\u00FC", U'\u00FC', 2, 0},
        {"y diaeresis at 1", U"\u00FF", U'\u00FF', 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = firstUnstorableCharacter(c.text, TextStorage::scrambled);
        // Zero is free to mean storable, because code 0 fits at every position tried here and is
        // never reported.
        if (c.character == 0) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(static_cast<std::uint32_t>(found->character),
                  static_cast<std::uint32_t>(c.character));
        EXPECT_EQ(found->position, c.position);
        EXPECT_EQ(found->lastPosition, c.lastPosition);
    }
}

TEST(FirstUnstorableCharacter, PlainStorageHoldsEveryCharacterOfTheSetAtEveryPlace) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = decodeCharsetByte(static_cast<unsigned char>(b));
        // Thirty copies put the character at every position of a full-width field, so even code
        // 255 is tried at position 30.
        const std::u32string field(30, c);
        EXPECT_FALSE(firstUnstorableCharacter(field, TextStorage::plain).has_value())
            << "byte " << b;
        EXPECT_FALSE(firstUnstorableByte(std::string(30, static_cast<char>(b)), TextStorage::plain)
                         .has_value())
            << "byte " << b;
    }
    const auto outside = firstUnstorableCharacter(U"ab\u4E2D", TextStorage::plain);
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->position, 3);
    // Plain storage adds nothing to a code, so a refusal can only mean the character is outside
    // the set, and then no place holds it.
    EXPECT_EQ(outside->lastPosition, 0);
}

// The writer knows each field's counter term and holds it to that; without it the worst applies.
TEST(FirstUnstorableByte, HoldsAFieldToItsCounterTermWhenItIsKnown) {
    struct Case {
        int code;
        int position;
        int counterTerm;
        bool storable;
    };
    // A code fits up to 254 - position - term. At position 1 with term 0 that is 253, at position
    // 30 it is 224. With kAnyCounterTerm the term counts as 2, which lowers these to 251 and 222.
    const Case cases[] = {
        {253, 1, 0, true},
        {254, 1, 0, false},
        {252, 1, 1, true},
        {253, 1, 1, false},
        {251, 1, 2, true},
        {252, 1, 2, false},
        {251, 1, kAnyCounterTerm, true},
        {252, 1, kAnyCounterTerm, false},
        {224, 30, 0, true},
        {225, 30, 0, false},
        {222, 30, kAnyCounterTerm, true},
        {223, 30, kAnyCounterTerm, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " at " + std::to_string(c.position) +
                     ", term " + std::to_string(c.counterTerm));
        // The text on both sides fits, so the code under test is the only one that can be
        // reported, and its position must come back exactly.
        const std::string field = std::string(static_cast<std::size_t>(c.position - 1), 'a') +
                                  static_cast<char>(c.code) + "bc";
        const auto at = firstUnstorableByte(field, TextStorage::scrambled, c.counterTerm);
        if (c.storable) {
            EXPECT_FALSE(at.has_value());
        } else {
            EXPECT_EQ(at, c.position);
        }
    }
}

} // namespace
} // namespace korvo
