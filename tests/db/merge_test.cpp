/*
 * Checks the merging of two edited databases, with the base they came from or without one. Most
 * cases are written as short text sketches: build() turns them into databases, the merge runs, and
 * view() turns the result back into a sketch to compare with the expected one, while describe()
 * does the same for the report. Settings and file limits have no place in a sketch, so those cases
 * change built databases through functions instead. expectSound() then checks that a merged
 * database still encodes and keeps its folder rules. At the end, random databases check properties
 * that must hold whatever the changes were.
 */
#include "db/build3.h"
#include "db/columns.h"
#include "db/error.h"
#include "db/folders.h"
#include "db/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace korvo {
namespace {

// A database in a few words: columns "Site|User|Pass" and folders by identifier, each with its
// parent's identifier (empty at the top), its name and its entries as "cell|cell|cell".
struct FolderSketch {
    std::string id;
    std::string parent;
    std::string name;
    std::vector<std::string> entries;
    // Compares folders and entries in order, so an expected sketch also fixes where the merge puts
    // things.
    bool operator==(const FolderSketch&) const = default;
};
struct Sketch {
    std::string columns = "Site|User|Pass";
    std::vector<FolderSketch> folders;
    bool operator==(const Sketch&) const = default;
};

// Cuts a row or title list at each '|', keeping empty parts: "m1|u|" gives "m1", "u" and "". An
// empty string gives no parts at all.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, '|');) {
        parts.push_back(part);
    }
    // getline ends without a last part when nothing follows the final '|', so that empty cell is
    // added here. Without it "m1|u|p1||" would give four cells instead of five.
    if (!s.empty() && s.back() == '|') {
        parts.emplace_back();
    }
    return parts;
}

Database build(const Sketch& sketch) {
    Database db;
    db.ownerName = fitText("owner");
    db.ownerPassword = fitText("secret");
    for (const auto& title : split(sketch.columns)) {
        db.columns.push_back({fitText(title), 30});
    }
    for (const auto& fs : sketch.folders) {
        Folder f;
        f.folderID = fitText(fs.id, kIdWidth);
        f.parentID = fitText(fs.parent, kIdWidth);
        f.name = fitText(fs.name);
        // The table takes its width from the columns, which must therefore be filled in before the
        // first folder is built.
        f.entries = CellTable(db.columnCount());
        for (const auto& e : fs.entries) {
            // Entries and cells count from 1, while the parts of the split row count from 0. A row
            // with fewer parts than there are columns leaves its last cells unset, and view()
            // shows them as empty: "m2|u|p2" under four columns comes back as "m2|u|p2|".
            const int at = f.entries.appendEntries(1);
            const auto cells = split(e);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                f.entries.setCell(at, static_cast<int>(c) + 1, cells[c]);
            }
        }
        db.folders.push_back(std::move(f));
    }
    return db;
}

// The database as a sketch again, every text trimmed; a folder the merge made is "*".
Sketch view(const Database& db, const std::vector<std::string>& known) {
    Sketch s;
    // A new Sketch starts with the default titles; without clearing them the real ones would be
    // appended behind "Site|User|Pass".
    s.columns.clear();
    for (const auto& c : db.columns) {
        // The separator is left out just before the first column. Testing for an empty string
        // alone would lose the '|' after a first column whose title is blank.
        s.columns += (s.columns.empty() && &c == &db.columns.front() ? "" : "|") +
                     std::string(trimBlanks(c.title));
    }
    for (const auto& f : db.folders) {
        FolderSketch fs;
        const std::string id(trimBlanks(f.folderID));
        // Identifiers the merge makes up come from its generator and cannot be written into an
        // expected sketch. An identifier found in none of the input sketches therefore becomes
        // "*"; the parent's identifier below is shown as it is.
        fs.id = std::find(known.begin(), known.end(), id) == known.end() ? "*" : id;
        fs.parent = std::string(trimBlanks(f.parentID));
        fs.name = std::string(trimBlanks(f.name));
        for (int e = 1; e <= f.entryCount(); ++e) {
            std::string row;
            for (int c = 1; c <= f.entries.columnCount(); ++c) {
                row += (c > 1 ? "|" : "") + std::string(trimBlanks(f.entries.cell(e, c)));
            }
            fs.entries.push_back(row);
        }
        s.folders.push_back(fs);
    }
    return s;
}

// Gathers the identifiers view() shall show as they are. The same one may come from several
// sketches; view() just searches the list, so repeats do no harm.
std::vector<std::string> idsOf(std::initializer_list<const Sketch*> sketches) {
    std::vector<std::string> ids;
    for (const Sketch* s : sketches) {
        for (const auto& f : s->folders) {
            ids.push_back(f.id);
        }
    }
    return ids;
}

// The number of the kind is the index into the names, so they must stand in the order of
// MergeKind's enumerators. A kind inserted there needs its name at the same place here, or the
// reports are described with the wrong words.
const char* kindName(MergeKind k) {
    static constexpr const char* kNames[] = {
        "cameIn",        "went",          "conflict",    "check",        "folderCameIn",
        "folderWent",    "folderRenamed", "folderMoved", "folderKept",   "folderBoth",
        "intoSubfolder", "setting",       "settingBoth", "columnCameIn", "columnWent",
        "columnRenamed", "columnKept",    "columnBoth",  "deletionsBack"};
    return kNames[static_cast<int>(k)];
}

// Each item as "KIND PATH#ENTRY:FIRST-CELL SUBJECT", in report order.
std::vector<std::string> describe(const MergeReport& r) {
    std::vector<std::string> out;
    for (const auto& i : r.items) {
        std::string line = kindName(i.kind);
        std::string path;
        for (const auto& p : i.folderPath) {
            path += (path.empty() ? "" : "/") + p;
        }
        if (!path.empty()) {
            line += " " + path;
        }
        // Items without a position in the merged folder carry no number: an entry that went reads
        // "went Mail:m1", one that came in "cameIn Mail#4:m4".
        if (i.entry > 0) {
            line += "#" + std::to_string(i.entry);
        }
        if (!i.cells.empty()) {
            line += ":" + std::string(trimBlanks(i.cell(1)));
        }
        if (!i.subject.empty()) {
            line += " " + i.subject;
        }
        out.push_back(line);
    }
    return out;
}

// Takes a copy, so that both the described and the expected report can be sorted and compared
// whatever their order. An item reported twice still makes a difference.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// GoogleTest finds this through the namespace of Sketch when a comparison fails, and prints the
// folders readably instead of as raw bytes. The other PrintTo functions here work the same way for
// the parameters of their suites.
void PrintTo(const Sketch& s, std::ostream* os) {
    *os << "[" << s.columns << "]";
    for (const auto& f : s.folders) {
        *os << " {" << f.id << "<" << f.parent << " " << f.name << ":";
        for (const auto& e : f.entries) {
            *os << " " << e;
        }
        *os << "}";
    }
}

// The model's rules the merged database must keep: it encodes (counts, texts), its folders form
// a tree in table order, and no folder holds both entries and subfolders.
void expectSound(const Database& db, TextStorage storage = TextStorage::scrambled) {
    // The storage must be the one the merge was given: a text such as "\xFC\xFC" encodes in a
    // plain file but not in a scrambled one. The bytes themselves do not matter, just that
    // encoding does not throw.
    EXPECT_NO_THROW((void)encodeBuild3(db, storage));
    EXPECT_NO_THROW((void)checkFolderOrder(db));
    for (int i = 1; i <= db.folderCount(); ++i) {
        EXPECT_FALSE(db.folder(i).entryCount() > 0 && hasSubfolders(db, i))
            << "folder " << i << " holds entries and subfolders";
    }
}

// The base every three-way row starts from: two folders of entries, a parent with a child.
Sketch baseSketch() {
    // Empty has neither entries nor subfolders, so a case can give it either one, and Work holds
    // none but a subfolder. Many cases rely on this order, because new or returning folders are
    // expected behind the ones listed here.
    return {"Site|User|Pass",
            {{"MAIL", "", "Mail", {"m1|u|p1", "m2|u|p2"}},
             {"BANK", "", "Bank", {"b1|u|p"}},
             {"WORK", "", "Work", {}},
             {"SRV", "WORK", "Servers", {"s1|root|x"}},
             {"EMPTY", "", "Empty", {}}}};
}

// A copy of the base changed by `change`.
template <typename F> Sketch changed(F change) {
    // Each call starts from a fresh base, so a case lists just its differences and the sides
    // cannot influence each other.
    Sketch s = baseSketch();
    change(s);
    return s;
}
FolderSketch& folder(Sketch& s, const std::string& id) {
    // The identifier must exist in the sketch, as the search result is used unchecked. The
    // reference holds until the folder list changes; cases that move a folder therefore copy it
    // before they drop it.
    return *std::find_if(s.folders.begin(), s.folders.end(),
                         [&](const FolderSketch& f) { return f.id == id; });
}
void drop(Sketch& s, const std::string& id) {
    // Takes out this one folder and leaves its subfolders, so a case that drops a parent must drop
    // the children too. An unknown identifier changes nothing.
    std::erase_if(s.folders, [&](const FolderSketch& f) { return f.id == id; });
}

struct ThreeWayCase {
    const char* what;
    Sketch ours;
    Sketch theirs;
    // The expected result, in which a folder made by the merge has the identifier "*".
    Sketch merged;
    std::vector<std::string> report; // any order
};
void PrintTo(const ThreeWayCase& c, std::ostream* os) {
    *os << c.what;
}

class ThreeWay : public ::testing::TestWithParam<ThreeWayCase> {};

TEST_P(ThreeWay, mergesAsTheRulesSay) {
    const auto& c = GetParam();
    const Sketch base = baseSketch();
    // The number starts the generator of new folder identifiers. No expectation depends on it,
    // since view() replaces the made identifiers.
    FolderIdGenerator ids(7);
    const MergeResult r =
        mergeThreeWay(build(base), build(c.ours), build(c.theirs), TextStorage::scrambled, ids);
    // Has to stop the test when there is no result, because the lines below dereference it.
    ASSERT_TRUE(r.merged.has_value()) << r.whyNotMerged;
    // Identifiers of the base and of both sides count as known, so a folder that one side deleted
    // is still shown under its own identifier when it comes back.
    EXPECT_EQ(view(*r.merged, idsOf({&base, &c.ours, &c.theirs})), c.merged);
    EXPECT_EQ(sorted(describe(r.report)), sorted(c.report));
    expectSound(*r.merged);
}

// Each row gives ours, theirs, the merged sketch and the report. The report tells what the merge
// does to ours: a change of ours that nothing of theirs touches is not listed, while a change
// coming from theirs is. Report paths use the folder names of the merged database.
const ThreeWayCase kThreeWayCases[] = {
    {"nothing changed", baseSketch(), baseSketch(), baseSketch(), {}},
    {"an entry added on each side: ours, then theirs",
     changed([](Sketch& s) { folder(s, "MAIL").entries.push_back("m3|u|o"); }),
     changed([](Sketch& s) { folder(s, "MAIL").entries.push_back("m4|u|t"); }),
     changed([](Sketch& s) {
         // Ours' new entry takes position 3 and theirs' position 4, which is the number in the
         // report.
         folder(s, "MAIL").entries.push_back("m3|u|o");
         folder(s, "MAIL").entries.push_back("m4|u|t");
     }),
     {"cameIn Mail#4:m4"}},
    {"removed on theirs goes, removed on ours stays gone",
     changed([](Sketch& s) { folder(s, "MAIL").entries = {"m1|u|p1"}; }),
     changed([](Sketch& s) { folder(s, "MAIL").entries = {"m2|u|p2"}; }),
     changed([](Sketch& s) { folder(s, "MAIL").entries = {}; }),
     {"went Mail:m1"}},
    {"edits of different entries on the two sides",
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|new1", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         // Ours left m2 alone, so theirs' edit takes its place at position 2. An edit is reported
         // as the old version going and the new one coming in.
         folder(s, "MAIL").entries = {"m1|u|p1", "m2|u|new2"};
     }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|new1", "m2|u|new2"};
     }),
     {"went Mail:m2", "cameIn Mail#2:m2"}},
    {"one entry edited differently on both: both kept, ours above theirs",
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|ours", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         // Theirs also has its entries in another order. The result keeps ours' order and puts
         // theirs' version directly below the version it conflicts with, not where theirs had it.
         folder(s, "MAIL").entries = {"m2|u|p2", "m1|u|theirs"};
     }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|ours", "m1|u|theirs", "m2|u|p2"};
     }),
     {"conflict Mail#1:m1", "conflict Mail#2:m1"}},
    {"the same edit on both sides is made once",
     changed([](Sketch& s) {
         // Seen as entries, both sides remove "m1|u|p1" and add "m1|u|same". Equal removals and
         // equal additions count once, so there is neither a second copy nor anything to report.
         folder(s, "MAIL").entries = {"m1|u|same", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|same", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|same", "m2|u|p2"};
     }),
     {}},
    {"edited on theirs, removed on ours: theirs' version",
     changed([](Sketch& s) { folder(s, "MAIL").entries = {"m2|u|p2"}; }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|edit", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         // Ours has no version of m1 left to put the edit next to, so it goes to the end of the
         // folder: position 2, although it stood first on theirs.
         folder(s, "MAIL").entries = {"m2|u|p2", "m1|u|edit"};
     }),
     {"cameIn Mail#2:m1"}},
    {"entries are a multiset: two equal entries, one removed on each side, one removed",
     changed([](Sketch& s) { folder(s, "BANK").entries = {"b1|u|p"}; }),
     changed([](Sketch& s) {
         // The base and ours hold b1 once, theirs twice. One more than the base is one addition,
         // so the result holds two, and the second comes in at position 2.
         folder(s, "BANK").entries = {"b1|u|p", "b1|u|p"};
     }),
     changed([](Sketch& s) {
         folder(s, "BANK").entries = {"b1|u|p", "b1|u|p"};
     }),
     {"cameIn Bank#2:b1"}},
    {"a folder renamed on theirs, another moved on ours",
     changed([](Sketch& s) { folder(s, "EMPTY").parent = "WORK"; }),
     changed([](Sketch& s) { folder(s, "BANK").name = "Money"; }),
     changed([](Sketch& s) {
         folder(s, "BANK").name = "Money";
         // Moving a folder changes its parent, not its place in the table. Empty may stay last,
         // because Work already stands before it.
         folder(s, "EMPTY").parent = "WORK";
     }),
     {"folderRenamed Money"}},
    {"renamed differently on both sides: theirs",
     changed([](Sketch& s) { folder(s, "BANK").name = "Ours"; }),
     changed([](Sketch& s) { folder(s, "BANK").name = "Theirs"; }),
     changed([](Sketch& s) { folder(s, "BANK").name = "Theirs"; }),
     {"folderBoth Theirs name"}},
    {"moved into each other on the two sides: one goes to the top",
     changed([](Sketch& s) { folder(s, "EMPTY").parent = "WORK"; }),
     changed([](Sketch& s) {
         // Work leaves the top for Empty, Servers going along.
         const FolderSketch empty = folder(s, "EMPTY");
         drop(s, "EMPTY");
         // Position 2 is where Work stands after Mail and Bank, so Empty lands right before it and
         // the table reads Mail, Bank, Empty, Work, Servers. A parent must stand before its
         // children.
         s.folders.insert(s.folders.begin() + 2, empty);
         folder(s, "WORK").parent = "EMPTY";
     }),
     changed([](Sketch& s) {
         // Every parent before its children.
         const FolderSketch empty = folder(s, "EMPTY");
         drop(s, "EMPTY");
         s.folders.insert(s.folders.begin() + 2, empty);
         // Taking both moves would put Empty below Work and Work below Empty, a ring without a
         // top. Theirs' move of Work is kept and Empty returns to the top, which the report lists
         // as a place changed on both sides.
         folder(s, "WORK").parent = "EMPTY";
     }),
     {"folderMoved Empty/Work", "folderBoth Empty place"}},
    {"a new folder of theirs comes with its entries",
     baseSketch(),
     changed([](Sketch& s) {
         s.folders.push_back({"NEW", "WORK", "Home", {"h|u|p"}});
     }),
     changed([](Sketch& s) {
         // The folder keeps the identifier theirs gave it, and stands behind ours' folders even
         // though its parent comes earlier in the table.
         s.folders.push_back({"NEW", "WORK", "Home", {"h|u|p"}});
     }),
     {"folderCameIn Work/Home", "cameIn Work/Home#1:h"}},
    {"a folder deleted on theirs, unchanged on ours, goes",
     baseSketch(),
     changed([](Sketch& s) { drop(s, "BANK"); }),
     changed([](Sketch& s) { drop(s, "BANK"); }),
     {"folderWent Bank"}},
    {"deleted on theirs but changed on ours: kept",
     changed([](Sketch& s) { folder(s, "BANK").entries.push_back("b2|u|p"); }),
     changed([](Sketch& s) { drop(s, "BANK"); }),
     changed([](Sketch& s) { folder(s, "BANK").entries.push_back("b2|u|p"); }),
     {"folderKept Bank"}},
    {"deleted on ours but changed on theirs: back with theirs' change",
     changed([](Sketch& s) { drop(s, "BANK"); }),
     changed([](Sketch& s) { folder(s, "BANK").entries = {"b1|u|new"}; }),
     changed([](Sketch& s) {
         // Back after ours' folders.
         FolderSketch bank = folder(s, "BANK");
         // The folder comes back at the end with theirs' entries. Its changed entry is still
         // reported as an edit against the base: the old b1 went, the new one came in at position
         // 1.
         bank.entries = {"b1|u|new"};
         drop(s, "BANK");
         s.folders.push_back(bank);
     }),
     {"folderKept Bank", "went Bank:b1", "cameIn Bank#1:b1"}},
    {"deleted with its subfolder on theirs, a subfolder added on ours: the parent stays",
     changed([](Sketch& s) {
         s.folders.push_back({"OPS", "WORK", "Ops", {}});
     }),
     changed([](Sketch& s) {
         // Both have to be dropped here, since drop() leaves subfolders alone.
         drop(s, "SRV");
         drop(s, "WORK");
     }),
     changed([](Sketch& s) {
         // Servers was unchanged on ours, so its deletion goes through. Work was deleted as well
         // but must stay, because Ops would otherwise lose its parent.
         drop(s, "SRV");
         s.folders.push_back({"OPS", "WORK", "Ops", {}});
     }),
     {"folderKept Work", "folderWent Work/Servers"}},
    {"entries on ours, a subfolder on theirs: the entries go into a subfolder",
     changed([](Sketch& s) {
         folder(s, "EMPTY").entries = {"e1|u|p", "e2|u|p"};
     }),
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {}});
     }),
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {}});
         // Empty would now hold entries and the subfolder Sub, which the model forbids. The merge
         // moves the entries into a folder of its own making, named after the old one, and the
         // report gives the new path followed by the name of the folder they came from.
         s.folders.push_back({"*", "EMPTY", "Empty (entries)", {"e1|u|p", "e2|u|p"}});
     }),
     {"folderCameIn Empty/Sub", "intoSubfolder Empty/Empty (entries) Empty"}},
    {"entries of theirs into a folder ours gave a subfolder: listed where they went",
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {}});
     }),
     changed([](Sketch& s) { folder(s, "EMPTY").entries = {"e1|u|p"}; }),
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {}});
         // The same collision with the sides exchanged. The entry is new to ours, so it is
         // reported too, under the path of the made folder, where a reader will find it.
         s.folders.push_back({"*", "EMPTY", "Empty (entries)", {"e1|u|p"}});
     }),
     {"cameIn Empty/Empty (entries)#1:e1", "intoSubfolder Empty/Empty (entries) Empty"}},
    {"a column added on theirs: appended, its cells kept",
     baseSketch(),
     changed([](Sketch& s) {
         s.columns += "|Note";
         // The second row has three cells under four columns, so its note stays empty.
         folder(s, "MAIL").entries = {"m1|u|p1|n1", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         // Every row now has four cells, hence the trailing '|' where no note is given. Filling
         // the new cell of an entry that ours left alone is not reported as an edit; the new
         // column is the one item.
         folder(s, "MAIL").entries = {"m1|u|p1|n1", "m2|u|p2|"};
         folder(s, "BANK").entries = {"b1|u|p|"};
         folder(s, "SRV").entries = {"s1|root|x|"};
     }),
     {"columnCameIn Note"}},
    {"columns added on both: ours first, then theirs",
     changed([](Sketch& s) {
         s.columns += "|Url";
         folder(s, "BANK").entries = {"b1|u|p|bank.example"};
     }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "BANK").entries = {"b1|u|p|note"};
     }),
     changed([](Sketch& s) {
         s.columns += "|Url|Note";
         folder(s, "MAIL").entries = {"m1|u|p1||", "m2|u|p2||"};
         // Each side filled in just its own new column of b1, so the two rows join into one with
         // both cells. Nothing contradicts, and no conflict is reported.
         folder(s, "BANK").entries = {"b1|u|p|bank.example|note"};
         folder(s, "SRV").entries = {"s1|root|x||"};
     }),
     {"columnCameIn Note"}},
    {"a new column filled on theirs, the entry edited on ours: both versions",
     changed([](Sketch& s) { folder(s, "BANK").entries = {"b1|u|changed"}; }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "MAIL").entries = {"m1|u|p1|", "m2|u|p2|"};
         folder(s, "BANK").entries = {"b1|u|p|note"};
         folder(s, "SRV").entries = {"s1|root|x|"};
     }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "MAIL").entries = {"m1|u|p1|", "m2|u|p2|"};
         // Here ours changed an old cell while theirs filled the new one. The two are not combined
         // into one row that neither side wrote: both versions stay, ours first, and both are
         // reported as a conflict.
         folder(s, "BANK").entries = {"b1|u|changed|", "b1|u|p|note"};
         folder(s, "SRV").entries = {"s1|root|x|"};
     }),
     {"columnCameIn Note", "conflict Bank#1:b1", "conflict Bank#2:b1"}},
    {"a column removed on theirs and empty on ours: removed",
     changed([](Sketch& s) {
         // Each Pass cell is emptied on ours, in every folder with entries. One remaining text
         // would keep the column, as the next case shows.
         folder(s, "MAIL").entries = {"m1|u|", "m2|u|"};
         folder(s, "BANK").entries = {"b1|u|"};
         folder(s, "SRV").entries = {"s1|root|"};
     }),
     changed([](Sketch& s) {
         s.columns = "Site|User";
         folder(s, "MAIL").entries = {"m1|u", "m2|u"};
         folder(s, "BANK").entries = {"b1|u"};
         folder(s, "SRV").entries = {"s1|root"};
     }),
     changed([](Sketch& s) {
         s.columns = "Site|User";
         folder(s, "MAIL").entries = {"m1|u", "m2|u"};
         folder(s, "BANK").entries = {"b1|u"};
         folder(s, "SRV").entries = {"s1|root"};
     }),
     {"columnWent Pass"}},
    {"a column removed on theirs that ours holds texts in: kept",
     baseSketch(),
     changed([](Sketch& s) {
         // Ours still has p1, p2, p and x in this column. Removing it would lose them, so the
         // column stays with its texts and the report says so.
         s.columns = "Site|User";
         folder(s, "MAIL").entries = {"m1|u", "m2|u"};
         folder(s, "BANK").entries = {"b1|u"};
         folder(s, "SRV").entries = {"s1|root"};
     }),
     baseSketch(),
     {"columnKept Pass"}},
    {"a column removed on ours that theirs holds texts in: kept",
     changed([](Sketch& s) {
         // The mirror of the case before: ours dropped the column, but theirs still has texts in
         // it, so it comes back together with them.
         s.columns = "Site|User";
         folder(s, "MAIL").entries = {"m1|u", "m2|u"};
         folder(s, "BANK").entries = {"b1|u"};
         folder(s, "SRV").entries = {"s1|root"};
     }),
     baseSketch(),
     baseSketch(),
     {"columnKept Pass"}},
    {"a new column filled on ours, the entry edited on theirs: both versions",
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "BANK").entries = {"b1|u|p|note"};
     }),
     changed([](Sketch& s) { folder(s, "BANK").entries = {"b1|u|changed"}; }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "MAIL").entries = {"m1|u|p1|", "m2|u|p2|"};
         // As in the earlier case with the sides exchanged: ours' version stands first again,
         // whichever side filled the new column.
         folder(s, "BANK").entries = {"b1|u|p|note", "b1|u|changed|"};
         folder(s, "SRV").entries = {"s1|root|x|"};
     }),
     {"conflict Bank#1:b1", "conflict Bank#2:b1"}},
    {"columns swapped on ours: ours' order, theirs' new entry in it",
     changed([](Sketch& s) {
         s.columns = "User|Site|Pass";
         folder(s, "MAIL").entries = {"u|m1|p1", "u|m2|p2"};
         folder(s, "BANK").entries = {"u|b1|p"};
         folder(s, "SRV").entries = {"root|s1|x"};
     }),
     changed([](Sketch& s) { folder(s, "BANK").entries.push_back("b2|u2|q"); }),
     changed([](Sketch& s) {
         s.columns = "User|Site|Pass";
         folder(s, "MAIL").entries = {"u|m1|p1", "u|m2|p2"};
         // Theirs wrote the new entry as "b2|u2|q" under Site, User, Pass. Its cells are moved to
         // ours' order, so the first cell, which the report shows, is u2.
         folder(s, "BANK").entries = {"u|b1|p", "u2|b2|q"};
         folder(s, "SRV").entries = {"root|s1|x"};
     }),
     {"cameIn Bank#2:u2"}},
    {"a column renamed on ours, another on theirs: both new titles",
     changed([](Sketch& s) { s.columns = "Site|Login|Pass"; }),
     changed([](Sketch& s) { s.columns = "Site|User|Password"; }),
     changed([](Sketch& s) { s.columns = "Site|Login|Password"; }),
     {"columnRenamed Password"}},
    {"a column renamed differently on both: theirs",
     changed([](Sketch& s) { s.columns = "Site|Login|Pass"; }),
     changed([](Sketch& s) { s.columns = "Site|Account|Pass"; }),
     changed([](Sketch& s) { s.columns = "Site|Account|Pass"; }),
     {"columnBoth Account"}},
    {"a title changed only in case and blanks is the same column on both",
     changed([](Sketch& s) {
         s.columns = "Site| user |Pass";
         folder(s, "BANK").entries = {"b1|u|ours"};
     }),
     changed([](Sketch& s) { folder(s, "MAIL").entries.push_back("m3|u|p"); }),
     changed([](Sketch& s) {
         // Ours' spelling stays, and view() trims the blanks around it. Had the title been taken
         // for a new column, the result would have had a fourth one.
         s.columns = "Site|user|Pass";
         folder(s, "BANK").entries = {"b1|u|ours"};
         folder(s, "MAIL").entries.push_back("m3|u|p");
     }),
     {"cameIn Mail#3:m3"}},
};
INSTANTIATE_TEST_SUITE_P(Rules, ThreeWay, ::testing::ValuesIn(kThreeWayCases));

// Entries as multisets: equal entries counted on each side, each side's removals and additions
// applied, the same change on both sides once.
struct CountCase {
    // How often one equal entry occurs on each side and in the result. Changes in the same
    // direction count once, the larger one; opposite ones add up. For 1, 3, 2 the additions are 2
    // and 1, so 1 + 2 = 3; for 2, 0, 3 it is 2 - 2 + 1 = 1.
    int base, ours, theirs, merged;
};
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.base << " " << c.ours << " " << c.theirs;
}
class EqualEntries : public ::testing::TestWithParam<CountCase> {};

TEST_P(EqualEntries, countAsAMultiset) {
    const auto& c = GetParam();
    const auto with = [](int n) {
        Sketch s{"Site|User|Pass", {{"F", "", "F", {"other|u|p"}}}};
        // The cast picks the insert that takes a count and a value. With n = 0 nothing is inserted
        // and the folder holds just the other entry.
        s.folders[0].entries.insert(s.folders[0].entries.begin(), static_cast<std::size_t>(n),
                                    "same|u|p");
        return build(s);
    };
    FolderIdGenerator ids(1);
    const auto r =
        mergeThreeWay(with(c.base), with(c.ours), with(c.theirs), TextStorage::scrambled, ids);
    ASSERT_TRUE(r.merged.has_value());
    // The one more is "other|u|p", which stands in every version and must survive unchanged.
    EXPECT_EQ(r.merged->folder(1).entryCount(), c.merged + 1);
}

INSTANTIATE_TEST_SUITE_P(Rules, EqualEntries,
                         ::testing::Values(CountCase{2, 1, 1, 1}, // the same removal once
                                           CountCase{2, 1, 2, 1}, CountCase{2, 2, 0, 0},
                                           CountCase{1, 3, 2, 3}, // the larger addition
                                           CountCase{2, 0, 3, 1}, // one removed two, one added one
                                           CountCase{0, 1, 1, 1}));

// Settings: changed on one side, that side's; on both, theirs.
struct SettingCase {
    const char* what;
    std::function<void(Database&)> ours;
    std::function<void(Database&)> theirs;
    // Checks the merged database directly, since a sketch shows no passwords, locks or column
    // widths.
    std::function<bool(const Database&)> expected;
    std::vector<std::string> report;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.what;
}
class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, takeTheSideThatChangedThem) {
    const auto& c = GetParam();
    const Database base = build(baseSketch());
    // Both sides start as copies of one base, so a setting differs from it just where the case
    // changes it.
    Database ours = base;
    Database theirs = base;
    c.ours(ours);
    c.theirs(theirs);
    FolderIdGenerator ids(1);
    const MergeResult r = mergeThreeWay(base, ours, theirs, TextStorage::scrambled, ids);
    ASSERT_TRUE(r.merged.has_value()) << r.whyNotMerged;
    EXPECT_TRUE(c.expected(*r.merged));
    EXPECT_EQ(sorted(describe(r.report)), sorted(c.report));
}

// The report names a setting but does not give its value. Ours' own changes are not listed, and
// neither is a column that theirs has hidden, as the last row shows.
const SettingCase kSettingCases[] = {
    {"password changed on ours",
     [](Database& d) { d.ownerPassword = fitText("new"); },
     [](Database&) {},
     [](const Database& d) { return d.ownerPassword == fitText("new"); },
     {}},
    {"the same password on both: no question",
     [](Database& d) { d.ownerPassword = fitText("s"); },
     [](Database& d) { d.ownerPassword = fitText("s"); },
     [](const Database& d) { return d.ownerPassword == fitText("s"); },
     {}},
    {"password changed on both: theirs",
     [](Database& d) { d.ownerPassword = fitText("ours"); },
     [](Database& d) { d.ownerPassword = fitText("theirs"); },
     [](const Database& d) { return d.ownerPassword == fitText("theirs"); },
     {"settingBoth password"}},
    {"name on theirs, lock at start on ours",
     [](Database& d) { d.lockStartup = kTrue; },
     [](Database& d) { d.ownerName = fitText("T"); },
     [](const Database& d) { return d.ownerName == fitText("T") && d.lockStartup == kTrue; },
     {"setting owner name"}},
    {"the block's settings: one side each, and both",
     [](Database& d) {
         d.clearClipboardSeconds = 5;
         d.lockMinimized = kTrue;
     },
     [](Database& d) {
         d.lockAfterMinutes = 9;
         // Another value than ours' kTrue, so both sides have changed this setting in different
         // ways. Theirs wins and it is reported as changed on both, while the two settings changed
         // on one side are each taken over.
         d.lockMinimized = 3;
     },
     [](const Database& d) {
         return d.clearClipboardSeconds == 5 && d.lockAfterMinutes == 9 && d.lockMinimized == 3;
     },
     {"setting lock after", "settingBoth lock when minimised"}},
    {"a column hidden on ours, renamed on theirs: both",
     [](Database& d) { d.columns[0].hideTexts = true; },
     [](Database& d) { d.columns[0].rename("Where"); },
     [](const Database& d) {
         // Hiding and renaming are merged separately within one column, so neither side's change
         // pushes out the other's.
         return d.columns[0].textsHidden() && trimBlanks(d.columns[0].title) == "Where";
     },
     {"columnRenamed Where"}},
    {"hidden on theirs, widened on ours: both",
     [](Database& d) { d.columns[2].width = 50; },
     [](Database& d) { d.columns[2].hideTexts = true; },
     [](const Database& d) { return d.columns[2].textsHidden() && d.columns[2].width == 50; },
     {}},
};
INSTANTIATE_TEST_SUITE_P(Rules, Settings, ::testing::ValuesIn(kSettingCases));

// Two-way: every entry of both, nothing deleted, ours' settings.
struct TwoWayCase {
    const char* what;
    Sketch ours;
    Sketch theirs;
    Sketch merged;
    std::vector<std::string> report;
};
void PrintTo(const TwoWayCase& c, std::ostream* os) {
    *os << c.what;
}
class TwoWay : public ::testing::TestWithParam<TwoWayCase> {};

TEST_P(TwoWay, keepsEverythingOfBoth) {
    const auto& c = GetParam();
    FolderIdGenerator ids(3);
    const MergeResult r = mergeTwoWay(build(c.ours), build(c.theirs), TextStorage::scrambled, ids);
    ASSERT_TRUE(r.merged.has_value()) << r.whyNotMerged;
    EXPECT_EQ(view(*r.merged, idsOf({&c.ours, &c.theirs})), c.merged);
    auto expected = c.report;
    // Without a base the merge cannot tell an entry deleted on one side from one added on the
    // other. Every two-way report therefore carries this warning, even for two equal databases,
    // and the rows leave it out.
    expected.push_back("deletionsBack");
    EXPECT_EQ(sorted(describe(r.report)), sorted(expected));
    expectSound(*r.merged);
}

const TwoWayCase kTwoWayCases[] = {
    {"the same database: nothing new", baseSketch(), baseSketch(), baseSketch(), {}},
    {"deleted on one side: back",
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m2|u|p2"};
         drop(s, "BANK");
     }),
     baseSketch(),
     changed([](Sketch& s) {
         // m1 exists just on theirs and comes in behind ours' m2, at position 2, though it stood
         // first on theirs.
         folder(s, "MAIL").entries = {"m2|u|p2", "m1|u|p1"};
         // Bank stands after the folders of ours.
         const FolderSketch bank = folder(s, "BANK");
         drop(s, "BANK");
         s.folders.push_back(bank);
     }),
     {"cameIn Mail#2:m1", "folderCameIn Bank", "cameIn Bank#1:b1"}},
    {"same first cell, other cells different: check these, one under the other",
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|ours", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         folder(s, "MAIL").entries = {"m1|u|theirs", "m2|u|p2"};
     }),
     changed([](Sketch& s) {
         // With no base, nothing shows which version is the newer. Both are kept next to each
         // other and marked for checking instead of as a conflict.
         folder(s, "MAIL").entries = {"m1|u|ours", "m1|u|theirs", "m2|u|p2"};
     }),
     {"check Mail#1:m1", "check Mail#2:m1"}},
    {"columns matched by title, wherever they stand; ours' names stay",
     changed([](Sketch& s) { folder(s, "BANK").name = "Ours"; }),
     changed([](Sketch& s) {
         s.columns = "PASS|Site|User";
         folder(s, "BANK").name = "Theirs";
         // Put into ours' column order, "p|b1|u" is "b1|u|p", which ours already has. Only
         // "q|b2|u" is new and comes in as "b2|u|q". PASS matches Pass, as titles are compared
         // without regard to case.
         folder(s, "BANK").entries = {"p|b1|u", "q|b2|u"};
         folder(s, "MAIL").entries = {"p1|m1|u", "p2|m2|u"};
         folder(s, "SRV").entries = {"x|s1|root"};
     }),
     changed([](Sketch& s) {
         folder(s, "BANK").name = "Ours";
         folder(s, "BANK").entries = {"b1|u|p", "b2|u|q"};
     }),
     {"cameIn Ours#2:b2"}},
    {"a column only theirs has: appended",
     baseSketch(),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "BANK").entries = {"b1|u|p|n"};
     }),
     changed([](Sketch& s) {
         s.columns += "|Note";
         folder(s, "MAIL").entries = {"m1|u|p1|", "m2|u|p2|"};
         // Theirs' b1 differs from ours' only in a column ours does not have. The note is added to
         // the same row, so there is no second version to check.
         folder(s, "BANK").entries = {"b1|u|p|n"};
         folder(s, "SRV").entries = {"s1|root|x|"};
     }),
     {"columnCameIn Note"}},
    {"entries in a folder the other side gave subfolders: into a subfolder",
     changed([](Sketch& s) { folder(s, "EMPTY").entries = {"e|u|p"}; }),
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {"x|y|z"}});
     }),
     changed([](Sketch& s) {
         s.folders.push_back({"SUB", "EMPTY", "Sub", {"x|y|z"}});
         // The collision rule works without a base too: Empty keeps Sub, and its own entry moves
         // into the made subfolder.
         s.folders.push_back({"*", "EMPTY", "Empty (entries)", {"e|u|p"}});
     }),
     {"folderCameIn Empty/Sub", "cameIn Empty/Sub#1:x",
      "intoSubfolder Empty/Empty (entries) Empty"}},
};
INSTANTIATE_TEST_SUITE_P(Rules, TwoWay, ::testing::ValuesIn(kTwoWayCases));

// A two-way merge cannot see who changed a setting, so where the three-way merge would take over
// theirs' change, here ours' value must stay.
TEST(TwoWaySettings, stayOursThePasswordAmongThem) {
    Database ours = build(baseSketch());
    Database theirs = ours;
    theirs.ownerPassword = fitText("theirs");
    theirs.ownerName = fitText("them");
    theirs.clearClipboardSeconds = 3;
    FolderIdGenerator ids(3);
    const MergeResult r = mergeTwoWay(ours, theirs, TextStorage::scrambled, ids);
    ASSERT_TRUE(r.merged.has_value());
    EXPECT_EQ(r.merged->ownerPassword, ours.ownerPassword);
    EXPECT_EQ(r.merged->ownerName, ours.ownerName);
    EXPECT_EQ(r.merged->clearClipboardSeconds, ours.clearClipboardSeconds);
}

// What does not fit the file is not merged at all, and the answer says why without a text.
struct NoFitCase {
    const char* what;
    std::function<void(Database& ours, Database& theirs)> change;
    TextStorage storage;
    // A part of the message to look for, so the counts before it can change without changing the
    // row.
    const char* why; // nullptr: it merges
};
void PrintTo(const NoFitCase& c, std::ostream* os) {
    *os << c.what;
}
class DoesNotFit : public ::testing::TestWithParam<NoFitCase> {};

// The base holds 32 texts; 5,460 entries of 3 cells are 16,380 more on one side, 32,760 more for
// both sides together.
void addEntries(Database& db, const char* prefix, int count) {
    CellTable& t = db.folders.front().entries;
    for (int i = 0; i < count; ++i) {
        // Each side uses its own prefix, so the entries differ. Equal ones would be merged into
        // one and the count would stay below the limit.
        t.appendEntry({prefix + std::to_string(i), "u", "p"});
    }
}

TEST_P(DoesNotFit, mergesNothingAndSaysWhy) {
    const auto& c = GetParam();
    const Database base = build(baseSketch());
    Database ours = base;
    Database theirs = base;
    c.change(ours, theirs);
    FolderIdGenerator ids(5);
    const MergeResult r = mergeThreeWay(base, ours, theirs, c.storage, ids);
    if (c.why == nullptr) {
        ASSERT_TRUE(r.merged.has_value()) << r.whyNotMerged;
        expectSound(*r.merged, c.storage);
        return;
    }
    EXPECT_FALSE(r.merged.has_value());
    EXPECT_TRUE(r.report.items.empty());
    // A refused merge gives neither a database nor a partial report, just this message.
    EXPECT_NE(r.whyNotMerged.find(c.why), std::string::npos) << r.whyNotMerged;
    // This byte occurs in the row whose text a scrambled file cannot store. There it shows that
    // the message does not quote the text, which might be a password.
    EXPECT_EQ(r.whyNotMerged.find("\xFC"), std::string::npos) << "a text of the database";
}

// 252 - 1 is the highest code a scrambled file stores at the first place; 0xFC is above it.
const NoFitCase kNoFitCases[] = {
    {"more texts than the file holds",
     [](Database& o, Database& t) {
         // Each side alone has 32 + 16,380 = 16,412 texts and fits. Together they come to 32 +
         // 32,760 = 32,792, which is 25 above the 32,767 allowed.
         addEntries(o, "o", 5460);
         addEntries(t, "t", 5460);
     },
     TextStorage::scrambled, "texts; the file holds at most 32767"},
    {"more entries in one folder than the file holds",
     [](Database& o, Database& t) {
         for (Database* d : {&o, &t}) {
             CellTable clipboard;
             // Removes the last column until one is left. With three columns, 16,384 entries would
             // already be 49,152 texts on one side, over the limit before anything is merged.
             while (d->columnCount() > 1) {
                 ASSERT_EQ(removeColumn(*d, clipboard, d->columnCount()), ColumnChange::done);
             }
         }
         // Only the first column is left, so 16,384 entries a side fit the file alone.
         for (int i = 0; i < 16384; ++i) {
             // Mail already holds two entries, so a side has 16,386 and the merge would have
             // 32,770, three above the limit. That is also too many texts, so the row checks as
             // well that the message names the entries.
             o.folders.front().entries.appendEntry({"o" + std::to_string(i)});
             t.folders.front().entries.appendEntry({"t" + std::to_string(i)});
         }
     },
     TextStorage::scrambled, "entries; the file holds at most 32767 in a folder"},
    {"each side's entries alone fit", [](Database& o, Database&) { addEntries(o, "o", 5460); },
     TextStorage::scrambled, nullptr},
    {"more columns than the file holds",
     [](Database& o, Database& t) {
         CellTable clipboard;
         for (int i = 0; i < 130; ++i) {
             // The prefixes keep the titles apart, so none match as the same column. Each side has
             // 3 + 130 = 133 columns, which fits; together 3 + 260 = 263 is more than 255. A
             // failed check here leaves this function, not the whole test.
             ASSERT_EQ(insertColumn(o, clipboard, "o" + std::to_string(i)), ColumnChange::done);
             ASSERT_EQ(insertColumn(t, clipboard, "t" + std::to_string(i)), ColumnChange::done);
         }
     },
     TextStorage::scrambled, "columns; the file holds at most 255"},
    {"a text a scrambled file cannot store",
     [](Database&, Database& t) { t.folders.front().entries.setCell(1, 3, "\xFC\xFC"); },
     TextStorage::scrambled, "cannot be stored in the file"},
    {"the same text in a plain file",
     [](Database&, Database& t) { t.folders.front().entries.setCell(1, 3, "\xFC\xFC"); },
     TextStorage::plain, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rules, DoesNotFit, ::testing::ValuesIn(kNoFitCases));

// Random small databases: a side that stayed the base gives the other side, and every result
// keeps the model's rules.
Database randomDatabase(std::mt19937& random, const Database* from) {
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    Database db = from ? *from : build({"A|B", {}});
    if (!from) {
        // At least one folder is needed, because each change below picks one. None of the changes
        // removes a folder, so there is always one to pick.
        const int folders = pick(1, 4);
        for (int i = 0; i < folders; ++i) {
            Folder f;
            f.folderID = fitText("R" + std::to_string(i), kIdWidth);
            f.name = fitText("f" + std::to_string(i));
            f.entries = CellTable(2);
            db.folders.push_back(std::move(f));
        }
    }
    // A few random changes: entries added, removed, edited; a folder renamed or added.
    const int changes = pick(0, 5);
    for (int k = 0; k < changes; ++k) {
        // This reference points into the folder list and becomes invalid when a folder is added.
        // The branch that adds one reads it before that and not afterwards.
        Folder& f = db.folders[static_cast<std::size_t>(pick(0, db.folderCount() - 1))];
        // Four letters and three digits allow just twelve different new entries, so equal entries
        // and edits of the same entry on both sides come up often.
        const std::string cell = std::string(1, static_cast<char>('a' + pick(0, 3)));
        switch (pick(0, 4)) {
        case 0:
        case 1:
            // The folder's place is worked out from its address and counted from 1. Entries go
            // only into a folder without subfolders, since a folder must not hold both.
            if (!hasSubfolders(db, static_cast<int>(&f - db.folders.data()) + 1)) {
                f.entries.appendEntry({cell, std::to_string(pick(0, 2))});
            }
            break;
        case 2:
            if (f.entryCount() > 0) {
                // One mark for each entry, counted from 0 here, although the entries themselves
                // count from 1.
                std::vector<bool> marked(static_cast<std::size_t>(f.entryCount()), false);
                marked[static_cast<std::size_t>(pick(0, f.entryCount() - 1))] = true;
                f.entries.removeMarked(marked);
            }
            break;
        case 3:
            if (f.entryCount() > 0) {
                f.entries.setCell(pick(1, f.entryCount()), 2, std::to_string(pick(0, 2)));
            }
            break;
        default:
            // A subfolder goes only into a folder without entries, and the total stops at eight
            // folders. Otherwise the folder is renamed instead.
            if (f.entryCount() == 0 && db.folderCount() < 8) {
                Folder sub;
                // The letter keeps these identifiers apart from the R ones of the starting
                // folders, and the wide range makes it unlikely that two added folders get the
                // same one.
                sub.folderID = fitText("S" + std::to_string(pick(0, 1 << 20)), kIdWidth);
                sub.parentID = f.folderID;
                sub.name = fitText(cell);
                sub.entries = CellTable(2);
                // Appended at the end, the new folder stands behind its parent, as the table order
                // demands.
                db.folders.push_back(std::move(sub));
            } else {
                f.name = fitText(cell);
            }
        }
    }
    return db;
}

// Two-way, a copy merged with itself is the copy.
TEST(MergeProperty, aSideThatStayedTheBaseGivesTheOtherAndEveryResultIsSound) {
    // A fixed seed, so that a failing round comes up again in the next run with the same standard
    // library.
    std::mt19937 random(2027);
    for (int round = 0; round < 300; ++round) {
        const Database base = randomDatabase(random, nullptr);
        // Both sides change the same base independently, so a round can contain conflicts, equal
        // changes and folders changed on just one side.
        const Database ours = randomDatabase(random, &base);
        const Database theirs = randomDatabase(random, &base);
        FolderIdGenerator ids(static_cast<std::uint64_t>(round));
        const auto sameAsBase = mergeThreeWay(base, ours, base, TextStorage::scrambled, ids);
        ASSERT_TRUE(sameAsBase.merged.has_value());
        // Compares the whole database, not a count: where theirs is the base, the merge must not
        // alter anything of ours.
        EXPECT_EQ(*sameAsBase.merged, ours) << "round " << round;
        const auto oursIsBase = mergeThreeWay(base, base, theirs, TextStorage::scrambled, ids);
        ASSERT_TRUE(oursIsBase.merged.has_value());
        // The mirror: where ours is the base, all of theirs' changes have to arrive, and the
        // result must equal theirs.
        EXPECT_EQ(*oursIsBase.merged, theirs) << "round " << round;
        const auto both = mergeThreeWay(base, ours, theirs, TextStorage::scrambled, ids);
        ASSERT_TRUE(both.merged.has_value());
        expectSound(*both.merged);
        // Nothing of a side is lost without a removal on the other: every entry of ours that
        // theirs kept as the base had it is in the result.
        const auto same = mergeTwoWay(ours, ours, TextStorage::scrambled, ids);
        ASSERT_TRUE(same.merged.has_value());
        EXPECT_EQ(*same.merged, ours) << "round " << round;
        const auto two = mergeTwoWay(ours, theirs, TextStorage::scrambled, ids);
        ASSERT_TRUE(two.merged.has_value());
        expectSound(*two.merged);
        // Not the sum of both, because entries equal on the two sides count once. As nothing is
        // deleted, the result cannot have fewer entries than the fuller side.
        EXPECT_GE(totalEntryCount(*two.merged),
                  std::max(totalEntryCount(ours), totalEntryCount(theirs)));
        // Stops after the first round that fails, so the output shows one round's failures and not
        // those of up to 300.
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
} // namespace korvo
