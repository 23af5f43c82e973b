/*
 * Checks how texts are fitted to what a file can hold. With scrambled storage the highest code
 * allowed depends on the position in the field, so a character may stay at one place and be
 * replaced at another; with plain storage every code stays. The last test runs this over a whole
 * database and checks the count of changed texts and the flags for the owner's name and password.
 */
#include "db/charset.h"
#include "db/storable.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(NearestStorable, KeepsWhatFitsAndDropsAccentsOrGivesAQuestionMark) {
    struct Case {
        unsigned char code;
        int position;
        unsigned char expected;
    };
    // The scrambled cases fit a limit of 252 less the position: 233 passes at 19 but not at 20,
    // and 247 passes at 5 but not at 6.
    const Case cases[] = {
        {'M', 1, 'M'},    {0xFC, 1, 'u'},   // u diaeresis: 252 is past 251 at position 1
        {0xFC, 2, 'u'},   {0xE9, 19, 0xE9}, // e acute (233) still fits at 19, not at 20
        {0xE9, 20, 'e'},  {0xC9, 30, 0xC9}, // capitals fit everywhere in a field
        {0xDF, 29, 0xDF}, {0xDF, 30, '?'},  // sharp s has no plain letter
        {0xFE, 1, '?'},   {0xFF, 5, 'y'},   {0x9E, 30, 0x9E}, {0xF8, 10, 'o'},
        {0xD7, 30, 0xD7}, {0xF7, 5, 0xF7},  {0xF7, 6, '?'}, // the division sign is no letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " at " + std::to_string(c.position));
        const unsigned char got = nearestStorable(c.code, c.position, TextStorage::scrambled);
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(got, highestStorableCode(c.position, TextStorage::scrambled));
    }
}

TEST(NearestStorable, KeepsEveryCodeWhereTheFileHoldsPlainBytes) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int code = 0; code < 256; ++code) {
        for (const int position : {1, 30}) {
            EXPECT_EQ(
                nearestStorable(static_cast<unsigned char>(code), position, TextStorage::plain),
                code)
                << "code " << code << " at " << position;
        }
    }
}

TEST(MakeStorable, CountsTheTextsItChangedAndNamesTheLoginOnes) {
    // The literal is split after \xDF because a hex escape takes every hex digit that follows, and
    // the e would become part of it.
    Database db = test::makeDatabase({{"Gr\xFC\xDF"
                                       "e",
                                       0,
                                       {{"ab", "c\xFD"}, {"plain"}}}});
    db.ownerName = fitText("M\xFCller");
    db.ownerPassword = fitText("secret");
    db.columns[0].title = fitText("N\xFDme");
    const StorableChanges changes = makeStorable(db, TextStorage::scrambled);
    EXPECT_EQ(changes.texts, 4); // owner, title, folder name, one cell
    EXPECT_TRUE(changes.ownerName);
    EXPECT_FALSE(changes.ownerPassword);
    EXPECT_EQ(db.ownerName, fitText("Muller"));
    EXPECT_EQ(db.columns[0].title, fitText("Nyme"));
    // Only the u diaeresis changes: 252 is too high at position 3, while the sharp s, 223, fits at
    // position 4.
    EXPECT_EQ(db.folder(1).name, fitText("Gru\xDF"
                                         "e"));
    EXPECT_EQ(db.folder(1).entries.cell(1, 2), fitText("cy"));
    EXPECT_EQ(db.folder(1).entries.cell(2, 1), fitText("plain"));

    // Made storable once, nothing more changes.
    EXPECT_EQ(makeStorable(db, TextStorage::scrambled).texts, 0);
}

} // namespace
} // namespace korvo
