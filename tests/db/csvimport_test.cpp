/*
 * Runs CSV bytes through parsing, column mapping, planning and import, and compares the resulting
 * database as a tree of folder paths and trimmed cells. A mapping is guessed from the titles or
 * built by hand, planCsvImport foretells the outcome from it, and applyCsvImport carries it out on
 * the database. Several tests hold the two to each other: the counts must agree, and a blocked
 * plan must make the import throw and leave the database as it was. For that both calls need the
 * same arguments, and the plan has to come first because the import changes the database it was
 * made from. Folders and database columns are numbered from 1, a target folder of 0 asks for a new
 * top-level folder, and row numbers count the header as row 1.
 */
#include "db/columns.h"
#include "db/csv.h"
#include "db/csvimport.h"
#include "db/folders.h"
#include "tests/db/test_support.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {
namespace {

using test::FolderRow;
using test::makeDatabase;

// The folders below `top` by their path ("A/B"; "" for `top` itself), each with its entries'
// cells trimmed. Folders without entries stand with none.
using Tree = std::map<std::string, std::vector<std::vector<std::string>>>;

// Walks depth first from `folder`, a position in the database, and appends its entries in order.
// It ends only if the parent links below `folder` form no cycle.
void collect(const Database& db, int folder, const std::string& path, Tree& out) {
    // Looking up the path creates its element, which is how a folder without entries still appears
    // in the tree. Two sibling folders of one name share a path, so their rows end up in one list.
    auto& rows = out[path];
    const CellTable& t = db.folder(folder).entries;
    for (int e = 1; e <= t.entryCount(); ++e) {
        std::vector<std::string> row;
        for (int k = 1; k <= t.columnCount(); ++k) {
            row.emplace_back(trimBlanks(t.cell(e, k)));
        }
        rows.push_back(std::move(row));
    }
    // The folders are one flat list, so finding the children takes a full scan at each level.
    // Parents are matched by folderID, while the recursion passes the position f; the two are
    // different numbers and must not be swapped.
    for (int f = 1; f <= db.folderCount(); ++f) {
        if (db.folder(f).parentID == db.folder(folder).folderID) {
            const std::string name(trimBlanks(db.folder(f).name));
            // The names are joined without escaping, so a folder named "A/B" would look like B
            // inside A here. Tests about slashes within names compare the folder names directly
            // instead.
            collect(db, f, path.empty() ? name : path + "/" + name, out);
        }
    }
}

Tree treeBelow(const Database& db, int top) {
    Tree out;
    collect(db, top, "", out);
    return out;
}

// Parses with the default options, so the tests depend on what those make of separators, quotes
// and encoding.
CsvTable table(std::string_view bytes) {
    return parseCsv(bytes, CsvOptions{});
}

// A database of one empty folder "Top" with these columns.
Database emptyWith(const std::vector<std::string>& titles) {
    // The folder gets position 1, which is why the tests built on this use {1, ""} as their target
    // and read the tree below folder 1.
    return makeDatabase({{"Top"}}, test::columnsTitled(titles));
}

// Turns problems into their display texts, so that a failed comparison prints readable lines and
// the wording is tested along with the detection.
std::vector<std::string> descriptions(const std::vector<CsvProblem>& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems) {
        out.push_back(p.describe());
    }
    return out;
}

// What an import leaves behind: the database after the change and the report of applyCsvImport
// about it.
struct Imported {
    Database db;
    CsvImported done;
};

// Works on its own copy of the database and hands it back, so a caller's database stays as it was.
// The mapping is guessed before the import, against the columns as they stand then. The clipboard
// starts empty and is dropped, so tests that care about it call applyCsvImport themselves.
Imported importInto(Database db, std::string_view bytes, TextStorage storage,
                    CsvFit fit = CsvFit::cutAndReplace, CsvTarget target = {1, ""}) {
    const CsvTable t = table(bytes);
    const CsvMapping m = guessCsvMapping(t, db);
    CellTable clipboard;
    FolderIdGenerator ids(7);
    CsvImported done = applyCsvImport(db, clipboard, ids, t, m, target, storage, fit);
    // The database is moved out only now that the import has finished with it.
    return {std::move(db), std::move(done)};
}

// ---------------------------------------------------------------------------------------------
// One file per exporter, written by hand in the exporter's layout, imported with the mapping the
// dialog starts from.

struct ExporterCase {
    // File name below the fixture directory; it also labels the failures, so two cases with the
    // same file differ only by their columns and expected tree.
    const char* file;
    std::vector<std::string> columns; // of the database imported into
    CsvSource source;
    Tree expected; // below the target
};

TEST(CsvExporters, ImportWithThePrefilledMappingCellByCell) {
    const std::vector<std::string> five = {"Name", "User", "Password", "URL", "Notes"};
    const ExporterCase cases[] = {
        {"keepassxc.csv",
         five,
         CsvSource::keePassXC,
         {{"", {}},
          {"Mail",
           {{"Mailbox", "anna@example.org", "p\"ss,1", "https://mail.example.org", "two\nlines"}}},
          // Bank holds an entry and a subgroup: its entry goes into a folder of its own.
          {"Bank", {}},
          {"Bank/Bank (entries)", {{"Savings", "anna", "s3cret", "https://bank.example", ""}}},
          {"Bank/Cards", {{"Visa", "anna", "1234", "", "card"}}}}},
        {"bitwarden.csv",
         five,
         CsvSource::bitwarden,
         {{"", {}},
          {"Social", {}},
          {"Social/Social (entries)", {{"Forum", "anna", "pa,ss", "https://forum.example", ""}}},
          {"Social/Chat", {{"Chat", "anna", "x\"y", "https://chat.example", ""}}},
          // A row without a folder, where others have one.
          {"Imported", {{"Router", "admin", "admin", "http://192.168.1.1", "admin notes"}}}}},
        {"chrome.csv",
         five,
         CsvSource::chrome,
         {{"",
           {{"shop.example", "anna", "say \"hi\"", "https://shop.example/login", ""},
            {"wiki.example", "bob", "pw2", "https://wiki.example/", "a note"}}}}},
        // No name column: the first column takes the host.
        {"firefox.csv",
         {"Site", "Login", "Password", "Link"},
         CsvSource::firefox,
         {{"",
           {{"www.example.com", "anna", "pw1", "https://www.example.com"},
            {"id.example", "bob", "pw2", "https://bob@id.example:8443/x"}}}}},
        {"1password.csv",
         {"Title", "Username", "Password", "Website", "Notes"},
         CsvSource::onePassword,
         {{"",
           {{"Caf\xE9", "anna", "pw", "https://cafe.example", ""},
            {"Train", "anna@example.org", "tr41n", "https://rail.example", "seat 12"}}}}},
        {"keepass.csv",
         {"Account", "Login", "Password", "Web Site", "Comments"},
         CsvSource::keePass,
         {{"",
           {{"B\xFC"
             "cherei",
             "anna", "pw", "https://lib.example", "card 42"},
            {"Mail", "anna@example.org", "m\x80il", "https://mail.example", ""}}}}},
        // The default columns only: what has no column of its own stays out.
        {"chrome.csv",
         {"Name", "User", "Password"},
         CsvSource::chrome,
         {{"", {{"shop.example", "anna", "say \"hi\""}, {"wiki.example", "bob", "pw2"}}}}},
        {"firefox.csv",
         {"Name", "User", "Password"},
         CsvSource::firefox,
         {{"", {{"www.example.com", "anna", "pw1"}, {"id.example", "bob", "pw2"}}}}},
    };
    for (const ExporterCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = test::readFile(std::string(KORVO_CSV_FIXTURES) + "/" + c.file);
        const CsvTable t = table(bytes);
        // The exporter must be known from the titles alone; the guessed mapping has to arrive at
        // the same source below.
        EXPECT_EQ(recognizeCsvSource(t.titles), c.source);
        Database db = emptyWith(c.columns);
        const CsvMapping m = guessCsvMapping(t, db);
        EXPECT_EQ(m.source, c.source);
        // Plain storage is used so that no character is refused for its position in the text,
        // which lets the fixtures hold accented letters and still expect an empty problem list.
        const CsvPlan plan =
            planCsvImport(t, m, db, {1, ""}, TextStorage::plain, CsvFit::cutAndReplace);
        EXPECT_EQ(plan.block, CsvBlock::none) << plan.blockText();
        EXPECT_TRUE(plan.problems.empty()) << ::testing::PrintToString(descriptions(plan.problems));
        CellTable clipboard;
        FolderIdGenerator ids(3);
        const CsvImported done = applyCsvImport(db, clipboard, ids, t, m, {1, ""},
                                                TextStorage::plain, CsvFit::cutAndReplace);
        // The plan was made before anything changed, so these two checks show that its counts are
        // what the import then does.
        EXPECT_EQ(done.rows, plan.rows);
        EXPECT_EQ(done.folders, plan.folders);
        EXPECT_EQ(treeBelow(db, 1), c.expected);
    }
}

// The choices the dialog starts from, column by column.
TEST(CsvMapping, PrefillsByEqualTitleThenByTheExportersTitles) {
    using K = CsvChoice;
    // One choice is expected per CSV column, in file order, and into(k) names database column k
    // counted from 1. In the case "name,Site" the equal title Site takes column 1 first, so
    // "name", which would otherwise fall back to that first column, is skipped. Equal titles thus
    // go before fallbacks, whatever their order in the file.
    const struct {
        const char* what;
        std::string header;
        std::vector<std::string> columns;
        std::vector<CsvChoice> expected;
        // The database column that takes the host of the URL, or 0 when a name is mapped or there
        // is no URL to take it from.
        int hostInto;
    } cases[] = {
        {"equal titles, case and blanks ignored",
         "USER NAME,pass word,other\n",
         {"Name", "User Name", "Password"},
         {K::into(2), K::into(3), K::skip()},
         0},
        {"a title that means the same",
         "Title,Login Name,Web Site,Comments\n",
         {"Entry", "Login", "Link", "Comments"},
         {K::into(1), K::into(2), K::into(3), K::into(4)},
         0},
        {"the name falls back to the first column",
         "name,username\n",
         {"Site", "User"},
         {K::into(1), K::into(2)},
         0},
        {"but not onto a column another title took",
         "name,Site\n",
         {"Site", "User"},
         {K::skip(), K::into(1)},
         0},
        {"one Korvo column takes one CSV column",
         "Password,login_password\n",
         {"Name", "Password"},
         {K::into(2), K::skip()},
         0},
        {"the group becomes the folder path",
         "Group,Title\n",
         {"Group", "Name"},
         {K::folder(), K::into(2)},
         0},
        {"a url without a name fills the name's column with the host",
         "url,username\n",
         {"Name", "User", "URL"},
         {K::into(3), K::into(2)},
         1},
        {"a header that matches nothing",
         "alpha,beta\n",
         {"Name", "User", "Password"},
         {K::skip(), K::skip()},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table has a header and no rows, so the guess can rest on nothing but the titles.
        const CsvMapping m = guessCsvMapping(table(c.header), emptyWith(c.columns));
        EXPECT_EQ(m.choices, c.expected);
        EXPECT_EQ(m.hostInto, c.hostInto);
    }
}

// ---------------------------------------------------------------------------------------------
// Why nothing would be imported, and the counts the dialog shows.

TEST(CsvPlan, SaysWhyNothingWouldBeImported) {
    Database db = emptyWith({"Name", "User", "Password"});
    // Blocked plans still give a summary, with every data row counted as skipped. A cell of blanks
    // counts as empty, and values in unmapped columns do not save a row: "  ,4" is empty when only
    // the name is mapped. A folder path alone is no mapped column, since it would make folders
    // without any text to put in them.
    const struct {
        const char* what;
        std::string bytes;
        CsvMapping mapping; // empty: the prefilled one
        CsvBlock block;
        const char* text;
        const char* summary;
    } cases[] = {
        {"a header that matches nothing",
         "alpha,beta\n1,2\n3,4\n",
         {},
         CsvBlock::noColumnMapped,
         "No column is mapped",
         "0 rows will be imported into 0 folders; 2 rows will be skipped."},
        {"a mapped column empty in every row",
         "name,beta\n,2\n  ,4\n",
         {},
         CsvBlock::everyRowEmpty,
         "Every row is empty in the mapped columns",
         "0 rows will be imported into 0 folders; 2 rows will be skipped."},
        {"only a folder path mapped",
         "Group,beta\nA,2\n",
         {},
         CsvBlock::noColumnMapped,
         "No column is mapped",
         "0 rows will be imported into 0 folders; 1 row will be skipped."},
        {"some rows empty",
         "name,beta\nx,2\n,4\n",
         {},
         CsvBlock::none,
         "",
         "1 row will be imported into 1 folder; 1 row will be skipped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CsvTable t = table(c.bytes);
        const CsvMapping m = c.mapping.choices.empty() ? guessCsvMapping(t, db) : c.mapping;
        const CsvPlan plan =
            planCsvImport(t, m, db, {1, ""}, TextStorage::scrambled, CsvFit::cutAndReplace);
        EXPECT_EQ(plan.block, c.block);
        EXPECT_EQ(plan.blockText(), c.text);
        EXPECT_EQ(plan.summary(), c.summary);
        if (c.block != CsvBlock::none) {
            CellTable clipboard;
            FolderIdGenerator ids(1);
            // The refused import runs on a copy, which is compared with the original: the
            // exception must come before any change to the database is left behind.
            Database copy = db;
            EXPECT_THROW(applyCsvImport(copy, clipboard, ids, t, m, {1, ""}, TextStorage::scrambled,
                                        CsvFit::cutAndReplace),
                         std::invalid_argument);
            EXPECT_EQ(copy, db);
        }
    }
}

// Twelve rows go to Work and one has no path, so 13 rows land in 2 folders, Work and Imported. The
// new target brings the new folders to 3 but receives no entry itself, which is why the summary
// and newFolders differ.
TEST(CsvPlan, PreviewsTheFirstRowsAsTheyWillBeStored) {
    std::string bytes = "Group,name,password,x\n";
    for (int i = 1; i <= 12; ++i) {
        bytes += "Work," + std::to_string(i) + ",caf\xC3\xA9,\n"; // é at position 4 is storable
    }
    bytes += ",lone,pw\n";
    Database db = emptyWith({"Name", "Password"});
    const CsvTable t = table(bytes);
    const CsvPlan plan = planCsvImport(t, guessCsvMapping(t, db), db, {0, "Imported 2027-01-03"},
                                       TextStorage::scrambled, CsvFit::cutAndReplace);
    EXPECT_EQ(plan.summary(), "13 rows will be imported into 2 folders; 0 rows will be skipped.");
    EXPECT_EQ(plan.newFolders, 3); // the new target, Work and Imported
    // The file has more rows than the preview shows, so the size is set by the limit; the check is
    // fatal because the next lines read the first element.
    ASSERT_EQ(plan.preview.size(), static_cast<std::size_t>(kCsvPreviewRows));
    // The first data row is row 2, as the header is row 1. Its folder list starts below the
    // target, so the new top-level folder is not in it, and the cells are compared in fitted form,
    // already converted to the database's character set.
    EXPECT_EQ(plan.preview[0].row, 2);
    EXPECT_EQ(plan.preview[0].folders, std::vector<std::string>{fitText("Work")});
    EXPECT_EQ(plan.preview[0].cells, (std::vector<std::string>{fitText("1"), fitText("caf\xE9")}));
    EXPECT_EQ(plan.columnTitles, (std::vector<std::string>{fitText("Name"), fitText("Password")}));
    // Password is marked hidden although preview cells carry the real text, so whoever shows the
    // preview has to mask that column by this flag.
    EXPECT_EQ(plan.columnHidden, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------------------------------------
// The folders: a folder never holds both entries and subfolders.

TEST(CsvFolders, KeepEveryFolderToEntriesOrSubfolders) {
    // A single column keeps the expected trees down to folder names and one text per entry.
    const std::vector<std::string> cols = {"Name"};
    const struct {
        const char* what;
        test::FolderTable folders;
        std::string bytes;
        CsvTarget target;
        CsvBlock block;
        int topFolder; // where the expected tree stands after the import
        // Counted apart from the tree because the tree merges folders of the same path. With the
        // rows "A,x" and "A/A (entries)/C,y", x needs a folder "A (entries)" below A, but the
        // file's own group of that name has the subfolder C. So two folders of that name arise,
        // and with A and C that makes 4, though the tree shows only three paths below the target.
        int newFolders;
        Tree expected; // two folders of one name and parent stand as one path
    } cases[] = {
        {"paths below an empty target",
         {{"Top"}},
         "Group,name\nA/B,x\nA/B,y\nC,z\n",
         {1, ""},
         CsvBlock::none,
         1,
         3,
         {{"", {}}, {"A", {}}, {"A/B", {{"x"}, {"y"}}}, {"C", {{"z"}}}}},
        {"rows without a path where others have one",
         {{"Top"}},
         "Group,name\nA,x\n,y\n",
         {1, ""},
         CsvBlock::none,
         1,
         2,
         {{"", {}}, {"A", {{"x"}}}, {"Imported", {{"y"}}}}},
        {"no row has a path: straight into the target",
         {{"Top", 0, {{"old"}}}},
         "Group,name\n,y\n",
         {1, ""},
         CsvBlock::none,
         1,
         0,
         {{"", {{"old"}, {"y"}}}}},
        {"a target with subfolders takes no entries",
         {{"Top"}, {"Sub", 1, {{"s"}}}},
         "name\ny\n",
         {1, ""},
         CsvBlock::none,
         1,
         1,
         {{"", {}}, {"Sub", {{"s"}}}, {"Imported", {{"y"}}}}},
        {"a path into a target holding entries is refused",
         {{"Top", 0, {{"old"}}}},
         "Group,name\nA,x\n",
         {1, ""},
         CsvBlock::targetHoldsEntries,
         1,
         0,
         {{"", {{"old"}}}}},
        {"the new top-level folder instead",
         {{"Top", 0, {{"old"}}}},
         "Group,name\nA,x\n",
         {0, "Imported 2027-01-03"},
         CsvBlock::none,
         2,
         2,
         {{"", {}}, {"A", {{"x"}}}}},
        {"a group with entries and subgroups keeps its entries apart",
         {{"Top"}},
         "Group,name\nA,x\nA/B,y\n",
         {1, ""},
         CsvBlock::none,
         1,
         3,
         {{"", {}}, {"A", {}}, {"A/A (entries)", {{"x"}}}, {"A/B", {{"y"}}}}},
        {"a group of the very name the entries would get",
         {{"Top"}},
         "Group,name\nA,x\nA/A (entries)/C,y\n",
         {1, ""},
         CsvBlock::none,
         1,
         4,
         {{"", {}}, {"A", {}}, {"A/A (entries)", {{"x"}}}, {"A/A (entries)/C", {{"y"}}}}},
        {"an existing subfolder of the same name takes the rows",
         {{"Top"}, {"A", 1, {{"a1"}}}},
         "Group,name\nA,x\n",
         {1, ""},
         CsvBlock::none,
         1,
         0,
         {{"", {}}, {"A", {{"a1"}, {"x"}}}}},
        {"an existing folder with entries gets no subfolder",
         {{"Top"}, {"A", 1, {{"a1"}}}},
         "Group,name\nA/B,x\n",
         {1, ""},
         CsvBlock::none,
         1,
         2,
         // Two folders A: the old one with its entry, a new one with B.
         {{"", {}}, {"A", {{"a1"}}}, {"A/B", {{"x"}}}}},
        {"an existing folder with subfolders keeps the entries apart",
         {{"Top"}, {"A", 1}, {"S", 2, {{"s"}}}},
         "Group,name\nA,x\n",
         {1, ""},
         CsvBlock::none,
         1,
         1,
         {{"", {}}, {"A", {}}, {"A/S", {{"s"}}}, {"A/A (entries)", {{"x"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Database db = makeDatabase(c.folders, test::columnsTitled(cols));
        // Kept for both outcomes: the folder count is measured against it after an import, and the
        // whole database after a refusal.
        const Database before = db;
        const CsvTable t = table(c.bytes);
        const CsvMapping m = guessCsvMapping(t, db);
        const CsvPlan plan =
            planCsvImport(t, m, db, c.target, TextStorage::scrambled, CsvFit::cutAndReplace);
        EXPECT_EQ(plan.block, c.block) << plan.blockText();
        CellTable clipboard;
        FolderIdGenerator ids(5);
        if (c.block == CsvBlock::none) {
            const CsvImported done = applyCsvImport(db, clipboard, ids, t, m, c.target,
                                                    TextStorage::scrambled, CsvFit::cutAndReplace);
            EXPECT_EQ(done.targetFolder, c.topFolder);
            // New folders are the only change to the folder count: existing ones are neither
            // merged nor removed to make the rows fit.
            EXPECT_EQ(db.folderCount(), before.folderCount() + plan.newFolders);
        } else {
            EXPECT_THROW(applyCsvImport(db, clipboard, ids, t, m, c.target, TextStorage::scrambled,
                                        CsvFit::cutAndReplace),
                         std::invalid_argument);
            EXPECT_EQ(db, before);
        }
        EXPECT_EQ(plan.newFolders, c.newFolders);
        // Checked over the whole database and not only below the target, so folders that were
        // there before the import are held to the rule too.
        for (int f = 1; f <= db.folderCount(); ++f) {
            EXPECT_FALSE(db.folder(f).entryCount() > 0 && hasSubfolders(db, f))
                << "folder " << f << " holds both entries and subfolders";
        }
        EXPECT_EQ(treeBelow(db, c.topFolder), c.expected);
        // The new top-level folder is appended after the existing ones, so with one folder present
        // it stands at position 2.
        if (c.target.folder == 0 && c.block == CsvBlock::none) {
            EXPECT_TRUE(db.folder(c.topFolder).isTopLevel());
            EXPECT_EQ(db.folder(c.topFolder).name, fitText("Imported 2027-01-03"));
        }
    }
}

// The way a path is split depends on the recognized header. "Folder,Name" and "folder,name" differ
// only in case, yet the first reads "\/" as a slash within a name and the second splits there,
// leaving "A\" and "B". A first group shared by every row is dropped only under the longer header:
// Root/A becomes A, and the row in Root itself is left without a path and goes to Imported.
TEST(CsvFolders, SplitPathsAsTheirExporterWroteThem) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> folderNames; // the folders made below the target, in order
    } cases[] = {
        {"Korvo's own: escaped slash and backslash",
         "Folder,Name\n\"A\\/B/C\\\\D\",x\n",
         {"A/B", "C\\D"}},
        {"Korvo's own: an entry of blank cells is an entry", "Folder,Name\nA,\n,\n", {"A"}},
        {"others split on every slash", "folder,name\n\"A\\/B\",x\n", {"A\\", "B"}},
        {"the peer's shared root group is skipped",
         "Group,Title,Username,Password,URL,Notes\nRoot/A,x,,,,\nRoot,y,,,,\n",
         {"A", "Imported"}},
        {"a root not shared stays",
         "Group,Title,Username,Password,URL,Notes\nR1/A,x,,,,\nR2,y,,,,\n",
         {"R1", "A", "R2"}},
        {"a shared first name of another exporter stays", "folder,name\nRoot/A,x\n", {"Root", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Database db = emptyWith({"Name"});
        const Imported got = importInto(db, c.bytes, TextStorage::plain);
        std::vector<std::string> names;
        // Starts at 2 because position 1 is the target. New folders follow in the order they were
        // made, a parent before its children, so the flat list of names is enough to tell how a
        // path was split.
        for (int f = 2; f <= got.db.folderCount(); ++f) {
            names.emplace_back(trimBlanks(got.db.folder(f).name));
        }
        EXPECT_EQ(names, c.folderNames);
    }
}

// ---------------------------------------------------------------------------------------------
// What does not fit is listed, then cut and replaced or its row skipped; a hidden text never
// changes.

const char* const kProblemFile =
    "name,password,notes\n"
    "fits,pw,short\n"
    "Abcdefghijklmnopqrstuvwxyz0123456789,pw,short\n" // 36: cut
    "\xC3\xBC"
    "ber,pw,\xE2\x84\xA6mega\n" // ü at 1 is stored as u; Ω is no character of the set
    "long secret,0123456789012345678901234567890123,x\n" // a hidden text too long
    "odd secret,\xE2\x84\xA6,x\n";                       // a hidden text that cannot be stored

// A visible text is reported with its length or the offending character, a hidden one only with
// the kind of problem, so that nothing of a password gets into the list. The storage matters for
// characters of the set: ü at position 1 is a problem when scrambled and none when plain. Ω is
// outside the set and is reported either way.
TEST(CsvProblems, ListsEveryTextThatDoesNotFitAndHidesHiddenOnes) {
    const struct {
        TextStorage storage;
        std::vector<std::string> problems;
    } cases[] = {
        {TextStorage::scrambled,
         {"Row 3, name: length 36", "Row 4, name: the character \"\xC3\xBC\" (U+00FC)",
          "Row 4, notes: the character \"\xE2\x84\xA6\" (U+2126)", "Row 5, password: too long",
          "Row 6, password: a character the file cannot store"}},
        // Stored plain, every character of the set fits everywhere; the others still do not.
        {TextStorage::plain,
         {"Row 3, name: length 36", "Row 4, notes: the character \"\xE2\x84\xA6\" (U+2126)",
          "Row 5, password: too long", "Row 6, password: a character the file cannot store"}},
    };
    Database db = emptyWith({"Name", "Password", "Notes"});
    const CsvTable t = table(kProblemFile);
    for (const auto& c : cases) {
        const CsvPlan plan =
            planCsvImport(t, guessCsvMapping(t, db), db, {1, ""}, c.storage, CsvFit::cutAndReplace);
        EXPECT_EQ(descriptions(plan.problems), c.problems);
    }
}

TEST(CsvProblems, CutAndReplaceOrSkipTheRows) {
    const struct {
        CsvFit fit;
        std::vector<std::vector<std::string>> rows;
        // Holds one number per changed cell, not per row: row 4 appears twice, for the ü turned
        // into u and the Ω turned into a question mark. The 36 characters of row 3 are cut to 30.
        std::vector<int> changedRows;
        // Also one number per problem, so with skipRows the list has five numbers for four skipped
        // rows. Rows 5 and 6 appear under both settings, because a hidden text that does not fit
        // costs the row and is never cut or replaced.
        std::vector<int> skippedRows;
    } cases[] = {
        {CsvFit::cutAndReplace,
         {{"fits", "pw", "short"},
          {"Abcdefghijklmnopqrstuvwxyz0123", "pw", "short"},
          {"uber", "pw", "?mega"}},
         {3, 4, 4},
         {5, 6}},
        {CsvFit::skipRows, {{"fits", "pw", "short"}}, {}, {3, 4, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fit));
        const Imported got = importInto(emptyWith({"Name", "Password", "Notes"}), kProblemFile,
                                        TextStorage::scrambled, c.fit);
        EXPECT_EQ(treeBelow(got.db, 1), (Tree{{"", c.rows}}));
        std::vector<int> changed;
        std::vector<int> skipped;
        for (const auto& p : got.done.changed) {
            changed.push_back(p.row);
            // A changed password would no longer work and nobody would see why, so no hidden text
            // may appear among the changed ones.
            EXPECT_FALSE(p.hidden);
        }
        for (const auto& p : got.done.skippedFor) {
            skipped.push_back(p.row);
        }
        EXPECT_EQ(changed, c.changedRows);
        EXPECT_EQ(skipped, c.skippedRows);
        EXPECT_EQ(got.done.rows, static_cast<int>(c.rows.size()));
        // The file has 5 data rows, and each is either imported or skipped, never both and never
        // neither.
        EXPECT_EQ(got.done.skipped, 5 - got.done.rows);
    }
}

TEST(CsvProblems, SaysWhereMostCellsOfAColumnWouldBeCut) {
    // One character more than the 30 that fit, the shortest text that gets cut.
    const std::string longText(31, 'n');
    const struct {
        int longRows; // of 3
        bool mostlyCut;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        std::string bytes = "name,notes\n";
        for (int i = 0; i < 3; ++i) {
            bytes += "n" + std::to_string(i) + "," + (i < c.longRows ? longText : "short") + "\n";
        }
        Database db = emptyWith({"Name", "Notes"});
        const CsvTable t = table(bytes);
        const CsvPlan plan = planCsvImport(t, guessCsvMapping(t, db), db, {1, ""},
                                           TextStorage::plain, CsvFit::cutAndReplace);
        // One cut cell of three does not mark the column, two do. The names are short in every
        // case, so their column stays unmarked and shows that the flag is kept for each column by
        // itself.
        EXPECT_EQ(plan.mostlyCut, (std::vector<bool>{false, c.mostlyCut})) << c.longRows;
    }
}

// ---------------------------------------------------------------------------------------------
// New columns and the file's limits.

TEST(CsvColumns, AddsANewColumnAsAnInsertDoes) {
    // The second folder and the filled clipboard are there to show that a new column reaches every
    // table of cells, not only the folder imported into.
    Database db =
        makeDatabase({{"Top"}, {"Other", 0, {{"o", "p"}}}}, test::columnsTitled({"Name", "User"}));
    CellTable clipboard(2);
    clipboard.appendEntry({"c1", "c2"});
    const CsvTable t = table("name,Password,totp\nx,secret,123\n");
    CsvMapping m = guessCsvMapping(t, db);
    // Neither Password nor totp has a column in this database, so the guessed choices are
    // overwritten. The index counts CSV columns from 0, unlike the column numbers inside the
    // choices.
    m.choices[1] = CsvChoice::added();
    m.choices[2] = CsvChoice::added();
    FolderIdGenerator ids(1);
    applyCsvImport(db, clipboard, ids, t, m, {1, ""}, TextStorage::scrambled,
                   CsvFit::cutAndReplace);
    // Fatal on failure, since the next lines index the third and fourth column.
    ASSERT_EQ(db.columnCount(), 4);
    EXPECT_EQ(db.columns[2].title, fitText("Password"));
    // The new column hides its texts because of its title; nothing in the mapping asks for it.
    EXPECT_TRUE(db.columns[2].textsHidden());
    EXPECT_EQ(db.columns[3].title, fitText("totp"));
    // Adding columns resets the widths of the old ones as well, to an equal share for four.
    EXPECT_EQ(db.columns[0].width, equalColumnWidth(4));
    // User is blank as no CSV column feeds it, and the two new texts stand behind the old columns
    // in file order.
    EXPECT_EQ(treeBelow(db, 1), (Tree{{"", {{"x", "", "secret", "123"}}}}));
    EXPECT_EQ(treeBelow(db, 2), (Tree{{"", {{"o", "p", "", ""}}}}));
    EXPECT_EQ(test::contents(clipboard), test::fitted({{"c1", "c2", "", ""}}));
}

TEST(CsvLimits, RefusesWhatTheFileCannotHoldWithTheNumbers) {
    // 3 columns, a folder of 10,900 entries and an empty one: 2 + 3 + 6 + 32,700 = 32,711 texts,
    // room for 18 rows of 3 cells.
    Database full = makeDatabase({{"Full"}, {"Empty"}});
    // Brings the count to 32,711 of 32,767 texts, which leaves 56. 18 rows take 54 of them and
    // fit; a 19th would make 32,768.
    full.folder(1).entries.appendEntries(10900);
    // One column below the limit of 255, so that one new column fits and two do not.
    Database wide = emptyWith(std::vector<std::string>(254, "C"));
    const auto rows = [](int n) {
        std::string b = "name,a,b\n";
        for (int i = 0; i < n; ++i) {
            b += "r" + std::to_string(i) + ",1,2\n";
        }
        return b;
    };
    // The skipped columns save no room: an entry takes one text for each database column, filled
    // or blank, so each row still costs 3.
    const std::vector<CsvChoice> nameOnly = {CsvChoice::into(1), CsvChoice::skip(),
                                             CsvChoice::skip()};
    const std::vector<CsvChoice> twoNew = {CsvChoice::into(1), CsvChoice::added(),
                                           CsvChoice::added()};
    const struct {
        const char* what;
        // A reference, because the same large database serves several cases; the loop imports into
        // a copy of it.
        const Database& db;
        int target;
        int rows;
        std::vector<CsvChoice> choices;
        std::string limits; // empty: it fits
    } cases[] = {
        {"18 rows fit", full, 2, 18, nameOnly, ""},
        {"19 rows do not", full, 2, 19, nameOnly,
         "The database would hold 32,768 texts; the file can hold at most 32,767."},
        {"a new folder takes 3 texts", full, 0, 18, nameOnly,
         "The database would hold 32,768 texts; the file can hold at most 32,767."},
        {"one new column fits", wide, 1, 1, {CsvChoice::into(1), CsvChoice::added()}, ""},
        {"two do not", wide, 1, 1, twoNew,
         "The database would have 256 columns; it can have at most 255."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Database db = c.db;
        const CsvTable t = table(rows(c.rows));
        // The mapping is built by hand with nothing but the choices set. The case with one new
        // column gives two choices for a table of three columns, and the import has to accept
        // that.
        CsvMapping m;
        m.choices = c.choices;
        // The name is meant for the case with target 0. That new folder costs 3 texts, so the 18
        // rows that just fit into an existing folder now reach 32,768.
        const CsvTarget target{c.target, "New"};
        const CsvPlan plan =
            planCsvImport(t, m, db, target, TextStorage::plain, CsvFit::cutAndReplace);
        CellTable clipboard;
        FolderIdGenerator ids(1);
        if (c.limits.empty()) {
            EXPECT_EQ(plan.block, CsvBlock::none) << plan.blockText();
            EXPECT_NO_THROW(applyCsvImport(db, clipboard, ids, t, m, target, TextStorage::plain,
                                           CsvFit::cutAndReplace));
            // Counts the texts of the finished database afresh, so the limit is checked on the
            // result and not only on the plan's forecast.
            EXPECT_LE(fileTextCount(db), 32767);
            continue;
        }
        EXPECT_EQ(plan.block, CsvBlock::overLimits);
        EXPECT_EQ(plan.blockText(), c.limits);
        EXPECT_THROW(applyCsvImport(db, clipboard, ids, t, m, target, TextStorage::plain,
                                    CsvFit::cutAndReplace),
                     std::invalid_argument);
        EXPECT_EQ(db, c.db);
    }
}

} // namespace
} // namespace korvo
