// An export read back by the import: what leaves the program comes back the same.

#include "db/csv.h"
#include "db/csvexport.h"
#include "db/csvimport.h"
#include "db/entries.h"
#include "db/envelope.h"
#include "db/folders.h"
#include "db/session.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace korvo {
namespace {

using test::foldedOrder;

// A folder with entries: its path of stored names from the top of what is compared, and its
// entries' stored cells in their stored order (which the export keeps and the import appends in).
struct ShownFolder {
    std::vector<std::string> path;
    std::vector<std::vector<std::string>> entries;
    bool operator==(const ShownFolder&) const = default;
};

void PrintTo(const ShownFolder& f, std::ostream* out) {
    for (const std::string& name : f.path) {
        *out << '/' << testing::PrintToString(name);
    }
    *out << " with " << f.entries.size() << " entries " << testing::PrintToString(f.entries);
}

// Every folder with entries below `top` (0: the top level), depth first, siblings in the tree's
// order; `onPaths` counts every folder below `top` that leads to one.
std::vector<ShownFolder> shownFolders(const Database& db, int top, int& onPaths) {
    std::vector<std::vector<int>> children(static_cast<std::size_t>(db.folderCount()) + 1);
    const FolderIdIndex byId = checkFolderOrder(db);
    for (int f = 1; f <= db.folderCount(); ++f) {
        const Folder& folder = db.folder(f);
        children[static_cast<std::size_t>(folder.isTopLevel() ? 0 : byId.find(folder.parentID))]
            .push_back(f);
    }
    std::vector<ShownFolder> out;
    onPaths = 0;
    const auto sorted = [](std::vector<int> items, auto textOf) {
        std::vector<std::string_view> texts;
        for (const int i : items) {
            texts.push_back(trimBlanks(textOf(i)));
        }
        std::vector<int> result;
        for (const std::size_t p : foldedOrder(texts)) {
            result.push_back(items[p]);
        }
        return result;
    };
    // Returns whether the folder or one below it holds entries.
    std::function<bool(int, std::vector<std::string>)> visit = [&](int f,
                                                                   std::vector<std::string> path) {
        const CellTable& t = db.folder(f).entries;
        path.push_back(db.folder(f).name);
        bool holds = t.entryCount() > 0;
        if (holds) {
            ShownFolder shown{path, {}};
            for (int e = 1; e <= t.entryCount(); ++e) {
                std::vector<std::string> cells;
                for (int k = 1; k <= t.columnCount(); ++k) {
                    cells.emplace_back(t.cell(e, k));
                }
                shown.entries.push_back(std::move(cells));
            }
            out.push_back(std::move(shown));
        }
        for (const int c : sorted(children[static_cast<std::size_t>(f)],
                                  [&](int n) -> std::string_view { return db.folder(n).name; })) {
            holds = visit(c, path) || holds;
        }
        onPaths += holds ? 1 : 0;
        return holds;
    };
    for (const int c : sorted(children[static_cast<std::size_t>(top)],
                              [&](int n) -> std::string_view { return db.folder(n).name; })) {
        visit(c, {});
    }
    return out;
}

// The codes a field can hold, but NUL: the reader takes a file holding one for binary.
std::vector<char> everyCode() {
    std::vector<char> codes;
    for (int c = 1; c < 256; ++c) {
        codes.push_back(static_cast<char>(c));
    }
    return codes;
}

// A text of 30 codes starting at code `first` of `codes`, one after the other: `codes.size()`
// such texts put every code at every place.
std::string rotation(const std::vector<char>& codes, std::size_t first) {
    std::string text;
    for (std::size_t i = 0; i < kTextWidth; ++i) {
        text.push_back(codes[(first + i) % codes.size()]);
    }
    return text;
}

Folder folderOf(int& ids, const std::string& parent, const std::string& name) {
    Folder f;
    f.folderID = fitText("R" + std::to_string(++ids), kIdWidth);
    f.parentID = fitText(parent, kIdWidth);
    f.name = fitText(name);
    f.entries = CellTable(3);
    return f;
}

// An encrypted database's texts: every code but NUL at every place of a folder name and of a cell
// of every column, and the cells that trouble CSV readers, among entries of the kind people keep.
Database everyCodeEverywhere() {
    Database db;
    db.columns = {{fitText("Name"), 33}, {fitText("User"), 33}, {fitText("Password"), 34}};
    const std::vector<char> codes = everyCode();
    int ids = 0;
    // Top-level groups whose names hold what a path must escape.
    const std::vector<std::string> groups = {"Web/Mail", "back\\slash",   "  leading", "q\"uote",
                                             "a,b;c\td", "line\r\nbreak", "=formula",  "\\/"};
    std::vector<std::string> groupIds;
    for (const std::string& g : groups) {
        db.folders.push_back(folderOf(ids, "", g));
        groupIds.emplace_back(trimBlanks(db.folders.back().folderID));
    }
    // One leaf per rotation: every code at every place of a name, and in its one entry every
    // code at every place of each column (shifted per column, so each sees all rotations).
    for (std::size_t r = 0; r < codes.size(); ++r) {
        Folder leaf = folderOf(ids, groupIds[r % groupIds.size()], rotation(codes, r));
        leaf.entries.appendEntry(
            {rotation(codes, r), rotation(codes, r + 85), rotation(codes, r + 170)});
        db.folders.push_back(std::move(leaf));
    }
    // The cells CSV readers get wrong, in a folder of their own.
    Folder specials = folderOf(ids, groupIds[0], "Specials");
    for (const auto& row :
         std::vector<std::vector<std::string>>{{"  two leading", "trailing   ", "   "},
                                               {"say \"hi\"", "\"", "\"\""},
                                               {"a,b", "c;d", "e\tf"},
                                               {"one\r\ntwo", "three\nfour", "five\rsix"},
                                               {"=1+2", "+x", "-5"},
                                               {"@SUM(A1)", "back\\slash", "sl/ash"},
                                               {"same", "1", "1"},
                                               {"SAME", "2", "2"},
                                               {"same", "3", "3"},
                                               {"", "", ""}}) {
        specials.entries.appendEntry({row[0], row[1], row[2]});
    }
    db.folders.push_back(std::move(specials));
    // What most of a real database is: plain names, logins and passwords. They also keep the
    // control codes above as rare as they are in a real export.
    std::mt19937 random(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    for (int g = 0; g < 8; ++g) {
        Folder plain = folderOf(ids, "", "Plain " + std::to_string(g));
        for (int e = 0; e < 250; ++e) {
            std::string password(static_cast<std::size_t>(pick(8, 30)), ' ');
            for (char& c : password) {
                c = static_cast<char>(pick(33, 126));
            }
            plain.entries.appendEntry({"site " + std::to_string(pick(0, 99999)) + ".example",
                                       "user" + std::to_string(e) + "@mail.example", password});
        }
        db.folders.push_back(std::move(plain));
    }
    return db;
}

// `db` saved as an encrypted korvo.dat in a folder of its own and opened again with its password,
// as the program has it after the login.
Session throughEncryptedFile(const Database& db, const std::filesystem::path& dir) {
    const std::string password = "a pass phrase";
    Session saving;
    saving.dir = dir;
    saving.db = db;
    turnOnEncryption(saving, newFileKey(password, leastKdfParams()));
    saveDatabase(saving);
    Session opened;
    opened.dir = dir;
    const std::string file = readWholeFile(opened);
    EXPECT_TRUE(
        openEncryptedDatabase(opened, file, deriveFileKey(password, readEnvelopeHeader(file))));
    EXPECT_EQ(opened.storage, TextStorage::plain);
    return opened;
}

TEST(CsvRoundTrip, AnExportImportedIntoAnEmptyFolderGivesTheSameFoldersEntriesAndCells) {
    const SmallestKdf cheapKeys;
    const Database built = everyCodeEverywhere();
    ASSERT_LE(fileTextCount(built), 32767);
    // Only an encrypted file holds every code at every place.
    int unstorablePlain = 0;
    for (const Folder& f : built.folders) {
        unstorablePlain += !isStorableBytes(f.name, TextStorage::scrambled);
        for (int e = 1; e <= f.entryCount(); ++e) {
            for (int k = 1; k <= f.entries.columnCount(); ++k) {
                unstorablePlain += !isStorableBytes(f.entries.cell(e, k), TextStorage::scrambled);
            }
        }
    }
    ASSERT_GT(unstorablePlain, 0);
    test::TempDir dir;
    std::filesystem::create_directory(dir / "from");
    std::filesystem::create_directory(dir / "into");
    const Session from = throughEncryptedFile(built, dir / "from");
    const Database& original = from.db;
    ASSERT_EQ(original, built);
    PosixFileLayer files;
    writeExportFile(files, dir / "export.csv",
                    csvExportText(original, 0, FormulaCells::asStored, foldedOrder).bytes);

    // A database of the same columns, its one folder empty.
    Database target;
    target.columns = original.columns;
    target.folders.push_back(
        Folder{fitText("", kIdWidth), fitText("T1", kIdWidth), fitText("Target"), CellTable(3)});
    const CsvTable table = parseCsv(readCsvFile(dir / "export.csv"), CsvOptions{});
    const CsvMapping mapping = guessCsvMapping(table, target);
    ASSERT_EQ(mapping.source, CsvSource::korvo);
    const CsvTarget into{1, {}};
    const CsvPlan plan =
        planCsvImport(table, mapping, target, into, TextStorage::plain, CsvFit::skipRows);
    ASSERT_EQ(plan.block, CsvBlock::none) << plan.blockText();
    EXPECT_TRUE(plan.problems.empty());
    CellTable clipboard;
    FolderIdGenerator ids(3);
    const CsvImported done = applyCsvImport(target, clipboard, ids, table, mapping, into,
                                            TextStorage::plain, CsvFit::skipRows);
    EXPECT_EQ(done.rows, totalEntryCount(original));
    EXPECT_EQ(done.skipped, 0);
    // What is compared is what the target's own encrypted file gives back.
    target = throughEncryptedFile(target, dir / "into").db;

    int originalFolders = 0;
    int importedFolders = 0;
    const std::vector<ShownFolder> before = shownFolders(original, 0, originalFolders);
    const std::vector<ShownFolder> after = shownFolders(target, 1, importedFolders);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i], before[i]) << "folder " << i << " in the tree's order";
    }
    // No folder more than the paths name: the empty ones stay out, none is made twice.
    EXPECT_EQ(importedFolders, originalFolders);
    EXPECT_EQ(target.folderCount(), 1 + originalFolders);
}

} // namespace
} // namespace korvo
