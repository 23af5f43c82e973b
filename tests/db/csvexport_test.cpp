/*
 * Builds small databases in memory, exports them with csvExportText and compares the result byte
 * for byte, then passes bytes to writeExportFile and looks at what is left in the folder. The text
 * tests cover quoting, folder paths, order and record width. The file tests replace single
 * operations of PosixFileLayer with failing ones, to show that the target is either replaced as a
 * whole or left as it was. Folder and cell text goes in as Windows-1252 bytes and is expected back
 * as UTF-8.
 */
#include "db/csvexport.h"

#include "db/entries.h"
#include "db/error.h"
#include "db/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::foldedOrder;
using test::TempDir;

// Makes a folder as the database stores it, with its texts fitted by fitText. An empty parent puts
// it at the top level. A row may be shorter than the table; its remaining cells are exported as
// empty fields.
Folder folderOf(std::string id, std::string parent, std::string name,
                const std::vector<std::vector<std::string>>& rows, int columns) {
    Folder f;
    // Both ids are fitted to the same width, so a parent given as "F2" matches the folder whose id
    // was given as "F2".
    f.folderID = fitText(id, kIdWidth);
    f.parentID = fitText(parent, kIdWidth);
    f.name = fitText(name);
    f.entries = CellTable(columns);
    for (const auto& row : rows) {
        const int e = f.entries.appendEntries(1);
        for (std::size_t k = 0; k < row.size(); ++k) {
            // Columns are counted from 1, hence the added one.
            f.entries.setCell(e, static_cast<int>(k) + 1, row[k]);
        }
    }
    return f;
}

// The titles must agree with kHeader below, which puts the "Folder" field before them.
Database twoColumns() {
    Database db;
    db.columns = {{fitText("Name"), 50}, {fitText("Password"), 50}};
    return db;
}

// A from of 0 exports the whole database; otherwise it is the folder's position in db.folders,
// counted from 1.
std::string exported(const Database& db, int from = 0,
                     FormulaCells formulas = FormulaCells::asStored) {
    return csvExportText(db, from, formulas, foldedOrder).bytes;
}

constexpr const char* kHeader = "\"Folder\",\"Name\",\"Password\"\r\n";

// One cell and one folder name with the record they must give. The name of the entry is "site"
// throughout, so only the first and last fields vary.
struct CellCase {
    const char* what;
    std::string folder;
    std::string cell;
    FormulaCells formulas;
    std::string record; // what follows the header
};

class CellEscaping : public testing::TestWithParam<CellCase> {};

// Compares header and record together, so a stray byte before, between or after them fails as
// well.
TEST_P(CellEscaping, WritesTheRecordAsReadersExpectIt) {
    const CellCase& c = GetParam();
    Database db = twoColumns();
    db.folders.push_back(folderOf("F1", "", c.folder, {{"site", c.cell}}, 2));
    EXPECT_EQ(exported(db, 0, c.formulas), kHeader + c.record);
}

const FormulaCells kAsStored = FormulaCells::asStored;
const FormulaCells kProtected = FormulaCells::protectedByQuote;

// Path parts are joined by a slash, so in folder names a slash becomes \/ and a backslash \\,
// which turns a\b\/ into a\\b\\\/. Cells have no such escape. Trailing blanks count as padding, so
// "  x  " is exported as "  x". Protection puts ' before a first character of =, +, - or @; " =x"
// begins with a blank and stays as it is. Byte 81, which Windows-1252 leaves undefined, comes out
// as U+0081.
INSTANTIATE_TEST_SUITE_P(
    Table, CellEscaping,
    testing::Values(
        CellCase{"quotes", "Web", "say \"hi\"", kAsStored,
                 "\"Web\",\"site\",\"say \"\"hi\"\"\"\r\n"},
        CellCase{"a lone quote", "Web", "\"", kAsStored, "\"Web\",\"site\",\"\"\"\"\r\n"},
        CellCase{"separators", "Web", "a,b;c\td", kAsStored, "\"Web\",\"site\",\"a,b;c\td\"\r\n"},
        CellCase{"line breaks", "Web", "one\r\ntwo\nthree\r", kAsStored,
                 "\"Web\",\"site\",\"one\r\ntwo\nthree\r\"\r\n"},
        CellCase{"leading blanks kept, padding gone", "  Web", "  x  ", kAsStored,
                 "\"  Web\",\"site\",\"  x\"\r\n"},
        CellCase{"a blank cell", "Web", "", kAsStored, "\"Web\",\"site\",\"\"\r\n"},
        CellCase{"blanks inside kept", "Web", "a          b", kAsStored,
                 "\"Web\",\"site\",\"a          b\"\r\n"},
        CellCase{"thirty characters, none padding", "Web", "abcdefghijklmnopqrstuvwxyz0123",
                 kAsStored, "\"Web\",\"site\",\"abcdefghijklmnopqrstuvwxyz0123\"\r\n"},
        CellCase{"quotes and high codes between plain runs", "Web",
                 "ab\"\"c\xE9\xE9"
                 "d\"",
                 kAsStored,
                 "\"Web\",\"site\",\"ab\"\"\"\"c\xC3\xA9\xC3\xA9"
                 "d\"\"\"\r\n"},
        CellCase{"a slash in a name", "a/b", "p", kAsStored, "\"a\\/b\",\"site\",\"p\"\r\n"},
        CellCase{"a backslash in a name", "a\\b\\/", "p", kAsStored,
                 "\"a\\\\b\\\\\\/\",\"site\",\"p\"\r\n"},
        CellCase{"a backslash in a cell is no escape", "Web", "a\\/b", kAsStored,
                 "\"Web\",\"site\",\"a\\/b\"\r\n"},
        CellCase{"high codes as UTF-8", "caf\xE9", "\x80\x81\xFF", kAsStored,
                 "\"caf\xC3\xA9\",\"site\",\"\xE2\x82\xAC\xC2\x81\xC3\xBF\"\r\n"},
        CellCase{"a formula kept", "Web", "=1+2", kAsStored, "\"Web\",\"site\",\"=1+2\"\r\n"},
        CellCase{"equals protected", "Web", "=1+2", kProtected, "\"Web\",\"site\",\"'=1+2\"\r\n"},
        CellCase{"plus protected", "Web", "+x", kProtected, "\"Web\",\"site\",\"'+x\"\r\n"},
        CellCase{"minus protected", "Web", "-5", kProtected, "\"Web\",\"site\",\"'-5\"\r\n"},
        CellCase{"at sign protected", "Web", "@SUM", kProtected, "\"Web\",\"site\",\"'@SUM\"\r\n"},
        CellCase{"a folder path protected", "=Web", "p", kProtected,
                 "\"'=Web\",\"site\",\"p\"\r\n"},
        CellCase{"only the first character counts", "Web", " =x", kProtected,
                 "\"Web\",\"site\",\" =x\"\r\n"},
        CellCase{"a quote is not protected", "Web", "'a", kProtected,
                 "\"Web\",\"site\",\"'a\"\r\n"}),
    [](const testing::TestParamInfo<CellCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants each
        // one unique, so two descriptions must differ in more than punctuation.
        std::string name;
        for (const char c : std::string(info.param.what)) {
            // The cast matters: isalnum is undefined for negative values, which a plain char can
            // hold.
            name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
        }
        return name;
    });

// Folders: B (entries z, A), a (subfolders y (empty) and X (entries)), Empty; folders and entries
// stored out of order.
Database treeOfFolders() {
    // Positions follow the order of adding: B is 1, a 2, y 3, X 4, Empty 5 and deep 6. The tests
    // below pass these as the starting folder, so a folder put in between changes what they
    // export.
    Database db = twoColumns();
    db.folders.push_back(folderOf("F1", "", "B", {{"z", "1"}, {"A", "2"}}, 2));
    db.folders.push_back(folderOf("F2", "", "a", {}, 2));
    db.folders.push_back(folderOf("F3", "F2", "y", {}, 2));
    db.folders.push_back(folderOf("F4", "F2", "X", {{"m", "3"}, {"M", "4"}}, 2));
    db.folders.push_back(folderOf("F5", "", "Empty", {}, 2));
    db.folders.push_back(folderOf("F6", "F3", "deep", {{"d", "5"}}, 2));
    return db;
}

TEST(CsvExport, FoldersDepthFirstInOrderEntriesAsStoredEmptyFoldersLeftOut) {
    // Ignoring case puts a before B; by plain byte values B would come first. The entries z before
    // A and m before M show that no sorting touches them.
    const CsvExport all = csvExportText(treeOfFolders(), 0, kAsStored, foldedOrder);
    EXPECT_EQ(all.bytes, std::string(kHeader) + "\"a/X\",\"m\",\"3\"\r\n"
                                                "\"a/X\",\"M\",\"4\"\r\n"
                                                "\"a/y/deep\",\"d\",\"5\"\r\n"
                                                "\"B\",\"z\",\"1\"\r\n"
                                                "\"B\",\"A\",\"2\"\r\n");
    EXPECT_EQ(all.entries, 5);
    // Counts the folders that gave records: a/X, a/y/deep and B. The folder y has no entries of
    // its own and shows only as a part of deep's path.
    EXPECT_EQ(all.folders, 3);
}

TEST(CsvExport, ASubtreeStartsItsPathsAtItsOwnFolder) {
    const Database db = treeOfFolders();
    EXPECT_EQ(exported(db, 2), std::string(kHeader) + "\"a/X\",\"m\",\"3\"\r\n"
                                                      "\"a/X\",\"M\",\"4\"\r\n"
                                                      "\"a/y/deep\",\"d\",\"5\"\r\n");
    // The path begins with y itself, without the "a/" of its parent.
    EXPECT_EQ(exported(db, 3), std::string(kHeader) + "\"y/deep\",\"d\",\"5\"\r\n");
    // A starting folder without entries is no error and gives the header alone.
    EXPECT_EQ(exported(db, 5), kHeader);
    // There are six folders, so 7 is the first position past the end.
    EXPECT_THROW(exported(db, 7), std::out_of_range);
}

// A folder's table of more columns than the database has, or of fewer: each record still holds
// one field per column of the database, its own cells in their places.
TEST(CsvExport, ATableOfOtherWidthGivesOneFieldPerColumnOfTheDatabase) {
    Database db = twoColumns();
    // The third cells, "extra" and "more", belong to no column of the database and are left out.
    // The one-column table below gets an empty second field instead.
    db.folders.push_back(folderOf("F1", "", "Wide", {{"a", "b", "extra"}, {"c", "d", "more"}}, 3));
    db.folders.push_back(folderOf("F2", "", "Narrow", {{"e"}, {"f"}}, 1));
    EXPECT_EQ(exported(db), std::string(kHeader) + "\"Narrow\",\"e\",\"\"\r\n"
                                                   "\"Narrow\",\"f\",\"\"\r\n"
                                                   "\"Wide\",\"a\",\"b\"\r\n"
                                                   "\"Wide\",\"c\",\"d\"\r\n");
}

TEST(CsvExport, TheHeaderHoldsEveryTitleWithoutPaddingAndNoByteOrderMark) {
    Database db;
    // The leading blank of a title is kept, its quotes are doubled, and an empty title still takes
    // up a field. The expected text starts with a quote, so a mark in front would fail.
    db.columns = {{fitText(" Site \"x\""), 40}, {fitText("P\xE4ss"), 30}, {fitText(""), 30}};
    db.folders.push_back(folderOf("F1", "", "One", {{"a"}}, 3));
    EXPECT_EQ(exported(db),
              "\"Folder\",\" Site \"\"x\"\"\",\"P\xC3\xA4ss\",\"\"\r\n\"One\",\"a\",\"\",\"\"\r\n");
}

// Writes half of what it is given, then fails as a full disk does.
class HalfWrite : public PosixFileLayer {
public:
    // The first half really reaches the disk before the error, so there is a leftover to clean up.
    // Of the seven bytes written in the test below, that is three.
    void writeNewFile(const fs::path& p, std::string_view data) override {
        PosixFileLayer::writeNewFile(p, data.substr(0, data.size() / 2));
        throwPartWritten(ENOSPC, "writing " + p.filename().string());
    }
};

class FailingRename : public PosixFileLayer {
public:
    // Fails after the new file has been written in full, the last moment at which the old one can
    // still be kept.
    void rename(const fs::path&, const fs::path&) override { throwErrno(EIO, "renaming"); }
};

// Lists hidden files too, so a leftover part shows whatever its name. Sorted, because a directory
// is read in no fixed order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CsvExportFile, AFailedWriteOrRenameLeavesTheOldFileAndNoPart) {
    HalfWrite halfWrite;
    FailingRename failingRename;
    // The type is spelled out because pointers to two different classes give no common type to
    // deduce.
    for (FileLayer* files : std::initializer_list<FileLayer*>{&halfWrite, &failingRename}) {
        TempDir dir;
        test::writeFile(dir / "out.csv", "the old export");
        EXPECT_THROW(writeExportFile(*files, dir / "out.csv", "\"new\"\r\n"), DbError);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
        // The old content survives only if the new bytes never go straight into the target.
        EXPECT_EQ(test::readFile(dir / "out.csv"), "the old export");
    }
}

TEST(CsvExportFile, OwnerOnlyWhateverTheUmaskAndOverAnOpenFile) {
    // A mask of 0277 takes the owner's write bit as well: a file created with 0600 would end up as
    // 0400. So asking for the right mode at creation is not enough to pass.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        test::writeFile(dir / "out.csv", "old");
        // The file being replaced is readable by others, and the new one must not take over its
        // mode.
        ASSERT_EQ(::chmod((dir / "out.csv").c_str(), 0644), 0);
        // The mask belongs to the whole process, so it is put back right after the write, before
        // the checks.
        const mode_t before = ::umask(mask);
        PosixFileLayer files;
        writeExportFile(files, dir / "out.csv", "\"x\"\r\n");
        ::umask(before);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out.csv").c_str(), &st), 0);
        // Drops the file type and keeps the set-id and sticky bits along with the permissions.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(test::readFile(dir / "out.csv"), "\"x\"\r\n");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
    }
}

// Answers "there is a file of that name" for the first names drawn, as another program's file
// that happens to carry the name would.
class NamesTaken : public PosixFileLayer {
public:
    // How many calls are still to be refused. With 3, the first three calls fail and the fourth
    // writes.
    int taken = 3;
    void writeNewFile(const fs::path& p, std::string_view data) override {
        if (taken-- > 0) {
            // Nothing is created on this path, so there is no part of ours to remove.
            throwErrno(EEXIST, "creating " + p.filename().string());
        }
        PosixFileLayer::writeNewFile(p, data);
    }
};

TEST(CsvExportFile, ANameTakenBesideTheTargetIsDrawnAgainNotOverwritten) {
    TempDir dir;
    NamesTaken files;
    writeExportFile(files, dir / "out.csv", "\"x\"\r\n");
    EXPECT_EQ(test::readFile(dir / "out.csv"), "\"x\"\r\n");
    NamesTaken always;
    // More refusals than the writer has tries, so it must give up with an error instead of drawing
    // names without end.
    always.taken = 1000;
    EXPECT_THROW(writeExportFile(always, dir / "other.csv", "y"), DbError);
    // Neither other.csv nor a part of it is left after giving up, and the earlier export is still
    // there.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
}

} // namespace
} // namespace korvo
