/*
 * Merges two versions of a database, with or without the base both came from, into one database
 * and a list of what was done. A ColumnPlan first says which column of each side stands behind
 * each merged column. FolderMerge reads the sides through that plan, has an EntryMerge join the
 * entries of each folder, and then repairs the tree; both hold the plan by reference, so it must
 * outlive them. Items carry folder identifiers on the way, and their places are filled in last,
 * once the merged order is known.
 */
#include "db/merge.h"

#include "db/build3.h"
#include "db/cellblock.h"
#include "db/error.h"
#include "db/folders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvo {

namespace {
MergeItem itemOf(MergeKind kind) {
    MergeItem item;
    item.kind = kind;
    return item;
}
} // namespace

// Columns count from 1 and each takes kTextWidth bytes, so column 3 starts at 2 * kTextWidth. An
// item without cells, or a column past the last, gives an empty view.
std::string_view MergeItem::cell(int column) const {
    // For column 0 this wraps round to a huge unsigned number; the column < 1 test below turns it
    // away before it is used.
    const auto at = static_cast<std::size_t>(column - 1) * kTextWidth;
    if (column < 1 || at >= cells.size()) {
        return {};
    }
    return std::string_view(cells).substr(at, kTextWidth);
}

int MergeReport::count(MergeKind kind) const {
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [&](const MergeItem& i) { return i.kind == kind; }));
}

// The name is cut to leave room for the suffix, so a long name loses its own end and not the ten
// characters that tell the new folder from the old one.
std::string entriesFolderName(std::string_view folderName) {
    static constexpr std::string_view kSuffix = " (entries)";
    std::string_view name = trimBlanks(folderName);
    name = name.substr(0, std::min(name.size(), kTextWidth - kSuffix.size()));
    return fitText(std::string(name) + std::string(kSuffix));
}

namespace {

// The three versions, in the order every per-side array keeps them.
constexpr int kBase = 0;
constexpr int kOurs = 1;
constexpr int kTheirs = 2;

// Only ASCII letters are folded, so "Login" equals "LOGIN", while bytes outside A to Z must agree
// exactly. The trim comes first because titles may carry blanks that would make the sizes differ.
bool sameTitle(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

bool blank(std::string_view cell) {
    return trimBlanks(cell).empty();
}

// One value changed on one side takes that side's; changed on both to different values, theirs.
template <typename V> struct Pick {
    // The value taken, with how it came about: both flags are false when ours' value stands,
    // whether ours changed it, nobody did, or both made the same change.
    V value;
    bool fromTheirs = false; // differs from ours: theirs changed it
    bool both = false;       // both changed it, differently
};
// Needs nothing of V but equality and copying. With base 1: ours 1 and theirs 2 give 2, from
// theirs; ours 2 and theirs 1 give 2; ours 2 and theirs 2 give 2 with no flag; ours 2 and theirs 3
// give 3 with both flags set.
template <typename V> Pick<V> pick3(const V& base, const V& ours, const V& theirs) {
    if (ours == base || ours == theirs) {
        return {theirs, !(theirs == ours), false};
    }
    if (theirs == base) {
        return {ours, false, false};
    }
    return {theirs, true, true};
}

// For each column of `side`, the base column it is, or -1 for one the side added.
std::vector<int> matchColumns(const std::vector<Column>& base, const std::vector<Column>& side,
                              bool byPlace) {
    // Three passes, from the surest match to the weakest, with taken keeping the match one to one.
    // For a base of A, B, C and a side of B, A, X, matched by place: no title agrees at its own
    // place, then B finds 1 and A finds 0 by title, and X, left at place 2, is taken for a renamed
    // C. The result is 1, 0, 2.
    std::vector<int> toBase(side.size(), -1);
    std::vector<bool> taken(base.size(), false);
    const auto match = [&](std::size_t s, std::size_t b) {
        toBase[s] = static_cast<int>(b);
        taken[b] = true;
    };
    // Equal titles at equal places go first, so that of two columns with the same title each keeps
    // its own partner instead of the second one being given to the first.
    if (byPlace) {
        for (std::size_t i = 0; i < std::min(base.size(), side.size()); ++i) {
            if (sameTitle(base[i].title, side[i].title)) {
                match(i, i);
            }
        }
    }
    // A column that was moved is found by its title wherever it stands. The inner loop ends at the
    // first match, as toBase[s] is then no longer negative.
    for (std::size_t s = 0; s < side.size(); ++s) {
        for (std::size_t b = 0; toBase[s] < 0 && b < base.size(); ++b) {
            if (!taken[b] && sameTitle(base[b].title, side[s].title)) {
                match(s, b);
            }
        }
    }
    if (byPlace) {
        // What is left at the same place is the same column under a new title.
        for (std::size_t i = 0; i < std::min(base.size(), side.size()); ++i) {
            if (toBase[i] < 0 && !taken[i]) {
                match(i, i);
            }
        }
    }
    return toBase;
}

// The column counts from 0, as in a ColumnPlan, while the table counts columns and entries from 1.
// One text that is not blank in any folder is enough to make the column count as used.
bool columnEmpty(const Database& db, int column) {
    for (const auto& f : db.folders) {
        for (int e = 1; e <= f.entryCount(); ++e) {
            if (!blank(f.entries.cell(e, column + 1))) {
                return false;
            }
        }
    }
    return true;
}

// hideTexts is set only where the wish differs from what the title gives by itself, so a column
// with the usual setting is left to follow its title. The comparison must read c.title, because
// title has been moved from by then.
Column makeColumn(std::string title, std::uint8_t width, bool hidden) {
    Column c(std::move(title), width);
    if (hidden != hiddenByDefault(c.title)) {
        c.hideTexts = hidden;
    }
    return c;
}

// What each merged column is made of. The three source lists run parallel to columns, so that
// source[s][c] is where side s keeps merged column c; whoever adds or reorders columns must change
// all four together.
struct ColumnPlan {
    std::vector<Column> columns;
    // Per side, for each merged column, the side's column (from 0), or -1 where it has none.
    std::array<std::vector<int>, 3> source;
    // Holds indexes into columns, so it can be filled only once the order of the columns is final.
    std::vector<int> key; // the merged columns every side has: what tells entries apart
    std::vector<MergeItem> items;

    // Appends to the columns and to all three source lists in one step, which keeps them equally
    // long. The arguments b, o and t are column indexes from 0, or -1.
    void add(Column c, int b, int o, int t) {
        columns.push_back(std::move(c));
        source[kBase].push_back(b);
        source[kOurs].push_back(o);
        source[kTheirs].push_back(t);
    }
};

MergeItem columnItem(MergeKind kind, MergeSide side, std::string_view title) {
    MergeItem item = itemOf(kind);
    item.side = side;
    item.subject = std::string(trimBlanks(title));
    return item;
}

// The base's columns stand as the side that moved them has them, theirs where both did.
void keepMovedOrder(ColumnPlan& plan) {
    // Runs while the plan holds nothing but columns of the base, which stand in the base's order.
    // With a base of A, B, C and theirs as C, A, B, the source list of theirs is 1, 2, 0; sorting
    // the plan by it gives C, A, B.
    const std::size_t n = plan.columns.size();
    // A side that lacks one of them has no order for all of them.
    const auto movedOn = [&](int s) {
        const auto& at = plan.source[static_cast<std::size_t>(s)];
        return std::none_of(at.begin(), at.end(), [](int c) { return c < 0; }) &&
               !std::is_sorted(at.begin(), at.end());
    };
    // Only one side's order can be followed, so theirs is asked first and ours only when theirs
    // moved nothing or lacks a column. With neither, the base's order stands.
    const int side = movedOn(kTheirs) ? kTheirs : movedOn(kOurs) ? kOurs : -1;
    if (side < 0) {
        return;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    const auto& at = plan.source[static_cast<std::size_t>(side)];
    // A side's column is matched to one base column at most, so no two values in this list are
    // equal and the order is fully settled.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });
    ColumnPlan sorted;
    for (const std::size_t i : order) {
        sorted.add(plan.columns[i], plan.source[kBase][i], plan.source[kOurs][i],
                   plan.source[kTheirs][i]);
    }
    // The items are carried over by hand, since sorted starts out empty. The key is not, which is
    // why planColumns3 fills it after this call.
    sorted.items = std::move(plan.items);
    plan = std::move(sorted);
}

// Works in four steps whose order matters: the base's columns, their rearrangement, the columns
// each side added, and last the key. A base column that neither side has any more meets none of
// the branches and is left out without an item.
ColumnPlan planColumns3(const Database& base, const Database& ours, const Database& theirs) {
    ColumnPlan plan;
    const auto oursToBase = matchColumns(base.columns, ours.columns, true);
    const auto theirsToBase = matchColumns(base.columns, theirs.columns, true);
    // The matches turned round: for each base column, where a side keeps it, or -1 if that side
    // removed it.
    std::vector<int> inOurs(base.columns.size(), -1);
    std::vector<int> inTheirs(base.columns.size(), -1);
    for (std::size_t i = 0; i < oursToBase.size(); ++i) {
        if (oursToBase[i] >= 0) {
            inOurs[static_cast<std::size_t>(oursToBase[i])] = static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < theirsToBase.size(); ++i) {
        if (theirsToBase[i] >= 0) {
            inTheirs[static_cast<std::size_t>(theirsToBase[i])] = static_cast<int>(i);
        }
    }
    for (std::size_t k = 0; k < base.columns.size(); ++k) {
        const int o = inOurs[k];
        const int t = inTheirs[k];
        const int b = static_cast<int>(k);
        const Column& bc = base.columns[k];
        if (o >= 0 && t >= 0) {
            const Column& oc = ours.columns[static_cast<std::size_t>(o)];
            const Column& tc = theirs.columns[static_cast<std::size_t>(t)];
            // Title, width and hiding are picked apart from one another, so a rename on one side
            // and a new width on the other both come through.
            const auto title = pick3(bc.title, oc.title, tc.title);
            const auto width = pick3(bc.width, oc.width, tc.width);
            const auto hidden = pick3(bc.textsHidden(), oc.textsHidden(), tc.textsHidden());
            // One item per column at most: a clash over title or hiding outweighs a plain rename.
            // A change of width, or hiding changed by theirs alone, goes into the merged column
            // without an item.
            if (title.both || hidden.both) {
                plan.items.push_back(
                    columnItem(MergeKind::columnBothChanged, MergeSide::both, title.value));
            } else if (title.fromTheirs) {
                plan.items.push_back(
                    columnItem(MergeKind::columnRenamed, MergeSide::theirs, title.value));
            }
            plan.add(makeColumn(title.value, width.value, hidden.value), b, o, t);
        } else if (t >= 0) {
            // Removed on ours: what theirs keeps in it stays.
            if (!columnEmpty(theirs, t)) {
                // The side named in the item is the one that removed the column, not the one whose
                // texts are kept. Had theirs held no text in it, the removal on ours would simply
                // stand, with nothing to tell.
                plan.items.push_back(
                    columnItem(MergeKind::columnKept, MergeSide::ours, theirs.columns[t].title));
                plan.add(theirs.columns[static_cast<std::size_t>(t)], b, -1, t);
            }
        } else if (o >= 0) {
            // The reverse case: theirs removed the column. Here a removal that takes effect is
            // told too, since the column disappears from what ours had.
            if (columnEmpty(ours, o)) {
                plan.items.push_back(
                    columnItem(MergeKind::columnWent, MergeSide::theirs, bc.title));
            } else {
                plan.items.push_back(
                    columnItem(MergeKind::columnKept, MergeSide::theirs, ours.columns[o].title));
                plan.add(ours.columns[static_cast<std::size_t>(o)], b, o, -1);
            }
        }
    }
    // Must come before the added columns. Each of those is missing from the base, and a column
    // that ours alone added would be -1 in theirs' list, which would make keepMovedOrder take
    // theirs for a side without a full order.
    keepMovedOrder(plan);
    const std::size_t firstAdded = plan.columns.size();
    for (std::size_t i = 0; i < oursToBase.size(); ++i) {
        if (oursToBase[i] < 0) {
            plan.add(ours.columns[i], -1, static_cast<int>(i), -1);
        }
    }
    for (std::size_t j = 0; j < theirsToBase.size(); ++j) {
        if (theirsToBase[j] >= 0) {
            continue;
        }
        // The same new column made on both sides is one column.
        bool paired = false;
        // Looks only at columns added by ours and not yet paired, so a column of theirs cannot
        // land on one from the base, and two new columns of theirs cannot share one of ours.
        for (std::size_t c = firstAdded; c < plan.columns.size() && !paired; ++c) {
            if (plan.source[kTheirs][c] < 0 && plan.source[kOurs][c] >= 0 &&
                sameTitle(plan.columns[c].title, theirs.columns[j].title)) {
                // Only the source is noted; title, width and hiding of the merged column stay as
                // ours has them.
                plan.source[kTheirs][c] = static_cast<int>(j);
                paired = true;
            }
        }
        if (!paired) {
            plan.items.push_back(
                columnItem(MergeKind::columnCameIn, MergeSide::theirs, theirs.columns[j].title));
            plan.add(theirs.columns[j], -1, -1, static_cast<int>(j));
        }
    }
    // A column that some side lacks cannot tell entries apart, as that side has no text to
    // compare. It stays out of the key and its cells are settled later, by cellOf.
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
        if (plan.source[kBase][c] >= 0 && plan.source[kOurs][c] >= 0 &&
            plan.source[kTheirs][c] >= 0) {
            plan.key.push_back(static_cast<int>(c));
        }
    }
    return plan;
}

// Without a base every column of ours stays at its own place, so merged column i is ours' column
// i, and what only theirs has follows at the end. The base's source list holds -1 throughout.
// Columns are matched by title alone: with no common origin, equal places say nothing about a
// rename.
ColumnPlan planColumns2(const Database& ours, const Database& theirs) {
    ColumnPlan plan;
    const auto theirsToOurs = matchColumns(ours.columns, theirs.columns, false);
    std::vector<int> inTheirs(ours.columns.size(), -1);
    for (std::size_t j = 0; j < theirsToOurs.size(); ++j) {
        if (theirsToOurs[j] >= 0) {
            inTheirs[static_cast<std::size_t>(theirsToOurs[j])] = static_cast<int>(j);
        }
    }
    for (std::size_t i = 0; i < ours.columns.size(); ++i) {
        plan.add(ours.columns[i], -1, static_cast<int>(i), inTheirs[i]);
        if (inTheirs[i] >= 0) {
            plan.key.push_back(static_cast<int>(i));
        }
    }
    for (std::size_t j = 0; j < theirsToOurs.size(); ++j) {
        if (theirsToOurs[j] < 0) {
            plan.items.push_back(
                columnItem(MergeKind::columnCameIn, MergeSide::theirs, theirs.columns[j].title));
            plan.add(theirs.columns[j], -1, -1, static_cast<int>(j));
        }
    }
    return plan;
}

// One side's entries of a folder, read through that side's columns.
struct Side {
    // Neither pointer is owned; the table and the plan's source list must live as long as the
    // EntryMerge that reads them.
    const CellTable* table = nullptr;
    const std::vector<int>* columns = nullptr; // per merged column, the table's column or -1
    int count() const { return table->entryCount(); }
};

// Serves only to spread keys over the slots of EntryMerge::index, which compares the keys
// themselves as well, so two keys with the same hash cost a further probe and never a wrong match.
// The value depends on the machine's byte order and is not for storing.
std::uint64_t hashKey(std::string_view key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        // Copied rather than read through a cast pointer, since the bytes of a key need not be
        // aligned for a 64-bit read.
        std::uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < key.size(); ++i) {
        h = (h ^ static_cast<unsigned char>(key[i])) * 0x100000001B3ull;
    }
    // The slot is taken from the low bits alone, so the high ones are folded into them at the end.
    return h ^ (h >> 32);
}

// The key texts of one side's entries, one after the other, each `width` bytes.
struct Keys {
    std::string own; // when the key columns are not the table's row as it stands
    std::string_view all;
    std::size_t width = 0;
    // Entries count from 0 here, one less than in a CellTable.
    std::string_view of(int e) const {
        return {all.data() + static_cast<std::size_t>(e) * width, width};
    }
    // Whether entry `e` here has the key of entry `f` of `other`, as wide: most entries compare
    // equal, so the whole width is read word by word without a call.
    bool same(int e, const Keys& other, int f) const {
        const char* a = all.data() + static_cast<std::size_t>(e) * width;
        const char* b = other.all.data() + static_cast<std::size_t>(f) * width;
        std::size_t i = 0;
        for (; i + 8 <= width; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                return false;
            }
        }
        for (; i < width; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
};

// Puts the key cells of each entry side by side, so that two entries compare as one stretch of
// bytes and whole blocks of entries can be compared in a single call.
Keys keysOf(const Side& side, const std::vector<int>& key) {
    Keys k;
    k.width = key.size() * kTextWidth;
    const int n = side.count();
    // When the key is exactly the table's columns in the table's order, a row already is its key
    // and the table's cells are used as they lie, without a copy.
    bool wholeRow = static_cast<int>(key.size()) == side.table->columnCount();
    for (std::size_t i = 0; wholeRow && i < key.size(); ++i) {
        wholeRow = (*side.columns)[static_cast<std::size_t>(key[i])] == static_cast<int>(i);
    }
    // The way out for an empty table is also needed for a merge without a base: its source list
    // holds -1 even for key columns, and the copying below must not read a cell through that.
    if (wholeRow || n == 0) {
        k.all = side.table->allCells();
        return k;
    }
    k.own.resize(static_cast<std::size_t>(n) * k.width);
    char* out = k.own.data();
    for (int e = 1; e <= n; ++e) {
        for (const int c : key) {
            const auto cell = side.table->cell(e, (*side.columns)[static_cast<std::size_t>(c)] + 1);
            std::memcpy(out, cell.data(), kTextWidth);
            out += kTextWidth;
        }
    }
    k.all = k.own;
    return k;
}

// The entries of one key on every side.
struct Group {
    // A view of the bytes that keys_ refers to, so the keys must stay in place for as long as
    // groups are used.
    std::string_view key;
    std::array<int, 3> count{0, 0, 0};
    // Head and tail of a chain through Place::next: the entries with this key on each side, in the
    // order of that side. -1 means the side has none.
    std::array<int, 3> first{-1, -1, -1};
    std::array<int, 3> last{-1, -1, -1};
    // How many the merged folder holds: each side's removals and additions, the same change made
    // on both sides counted once.
    int merged() const {
        // With 3 in the base, 2 in ours and 5 in theirs, one was removed and two were added: 3 - 1
        // + 2 = 4. With 2, 1 and 1 the same removal counts once and 1 is left. Without a base the
        // larger of the two counts is the result. It cannot fall below 0, as no side can remove
        // more than the base held.
        const int b = count[kBase];
        const int removed = std::max({0, b - count[kOurs], b - count[kTheirs]});
        const int added = std::max({0, count[kOurs] - b, count[kTheirs] - b});
        return b - removed + added;
    }
};

// What EntryMerge gives back for one folder. The changed flags do more than report: they decide
// the order of the entries in write() and whether a folder deleted on the other side is kept.
struct FolderEntries {
    CellTable table;
    std::array<bool, 3> changed{false, false, false}; // ours, theirs: differs from the base
    std::vector<MergeItem> items;                     // entry and folder not yet filled in
};

// Merges the entries of one folder. Entries have no identifier and are known by their key texts
// alone, so an edited entry shows as one key removed and another added. The steps build on each
// other: index() groups the entries by key, choose() decides which stay, pair() puts rival
// versions together and write() fills the table. An object is good for one run, as the steps add
// to its members.
class EntryMerge {
public:
    EntryMerge(const std::array<Side, 3>& sides, const ColumnPlan& plan, bool threeWay)
        : sides_(sides), plan_(plan), threeWay_(threeWay) {}

    FolderEntries run() {
        // An unchanged entry of ours is ours' row where the merged columns are ours': every cell
        // the key leaves out is then one only ours has.
        const int columns = static_cast<int>(plan_.columns.size());
        oursRows_ = sides_[kOurs].table->columnCount() == columns;
        for (int c = 0; oursRows_ && c < columns; ++c) {
            oursRows_ = (*sides_[kOurs].columns)[static_cast<std::size_t>(c)] == c;
        }
        index();
        FolderEntries out;
        // An entry removed or added on a side shows as a count that differs from the base's. This
        // has to be seen here, because a removed entry gets no pick for noteChanges to look at.
        // Without a base, a single entry is enough to make its side count as changed.
        for (const Group& g : groups_) {
            for (const int s : {kOurs, kTheirs}) {
                if (g.count[s] != g.count[kBase]) {
                    out.changed[static_cast<std::size_t>(s)] = true;
                }
            }
        }
        choose(out);
        pair();
        write(out);
        return out;
    }

private:
    // One entry of the merged folder, or a run of unchanged ones. Picks refer to each other by
    // their index in picks_, which stays right while the vector grows.
    struct Choice {
        int side = kOurs;              // kOurs or kTheirs: whose entry it is
        std::array<int, 3> instance{}; // per side the entry (from 0) it merges, or -1
        int group = 0;
        MergeKind kind = MergeKind::entryCameIn;
        bool listed = false;
        // The versions placed under an entry form a chain: after leads to the first of them, and
        // nextUnder from each to the next, with -1 at the end.
        int after = -1;         // the first pick of theirs placed right under this one
        int nextUnder = -1;     // the next pick placed under the same one
        bool placed = false;    // under another pick
        bool revived = false;   // see filledNewColumn
        bool unchanged = false; // equal on every side, see lineUpUnchanged
        int run = 1;            // unchanged: how many from `instance` on, on every side
    };

    // Entries equal on all three sides at places that line up are unchanged, which is most of
    // them: they are taken as they stand and only the rest is counted by key. Taking one equal
    // entry from each side changes no count of what is removed or added.
    void lineUpUnchanged() {
        // Ours and theirs are each lined up with the base, and only a base entry found on both
        // counts as unchanged. One that just a single side still has goes through the groups with
        // the rest.
        const auto oursOf =
            lineUp(keys_[kBase], sides_[kBase].count(), keys_[kOurs], sides_[kOurs].count());
        const auto theirsOf =
            lineUp(keys_[kBase], sides_[kBase].count(), keys_[kTheirs], sides_[kTheirs].count());
        for (int s = 0; s < 3; ++s) {
            places_[s].assign(static_cast<std::size_t>(sides_[s].count()), Place{});
            leftOver_ += sides_[s].count();
        }
        for (std::size_t b = 0; b < oursOf.size(); ++b) {
            if (oursOf[b] >= 0 && theirsOf[b] >= 0) {
                // The number kept differs by side: the base's place points to ours' entry, while
                // the places of ours and theirs point back to the base's. choose() relies on the
                // latter.
                places_[kBase][b].unchanged = oursOf[b];
                places_[kOurs][static_cast<std::size_t>(oursOf[b])].unchanged = static_cast<int>(b);
                places_[kTheirs][static_cast<std::size_t>(theirsOf[b])].unchanged =
                    static_cast<int>(b);
                // One entry of each side is dealt with. What is left over is the number of entries
                // index() has to find slots for.
                leftOver_ -= 3;
            }
        }
        theirsOfBase_ = theirsOf;
    }

    // For each entry of `a`, the equal entry of `b` it lines up with, or -1: both are walked
    // together, and where they differ a few entries ahead on either side are looked at for an
    // insertion or a removal.
    static std::vector<int> lineUp(const Keys& a, int na, const Keys& b, int nb) {
        // A longer insertion or removal than this is not bridged. That costs speed and not
        // correctness: entries left without a partner are counted by key like any others.
        static constexpr int kLookAhead = 16;
        std::vector<int> match(static_cast<std::size_t>(na), -1);
        int i = 0;
        int j = 0;
        int singleUntil = 0;
        while (i < na && j < nb) {
            // Long stretches are equal: whole blocks of entries compare at once.
            const int block = i < singleUntil ? 0 : std::min({16, na - i, nb - j});
            if (block > 1 && std::memcmp(a.all.data() + static_cast<std::size_t>(i) * a.width,
                                         b.all.data() + static_cast<std::size_t>(j) * b.width,
                                         static_cast<std::size_t>(block) * a.width) == 0) {
                for (int k = 0; k < block; ++k) {
                    match[static_cast<std::size_t>(i++)] = j++;
                }
                continue;
            }
            // A difference lies within the block: entry by entry until past it.
            singleUntil = std::max(singleUntil, i + block);
            if (a.same(i, b, j)) {
                match[static_cast<std::size_t>(i++)] = j++;
                continue;
            }
            int skipB = 0;
            int skipA = 0;
            // The nearest match wins, and at equal distance an insertion in b is tried first. For
            // a = A, C, D and b = A, B, C, D: A matches A, C is not B but equals the entry one
            // further on, so B is skipped, and the result is 0, 2, 3.
            for (int d = 1; d <= kLookAhead && skipB == 0 && skipA == 0; ++d) {
                if (j + d < nb && a.same(i, b, j + d)) {
                    skipB = d;
                } else if (i + d < na && a.same(i + d, b, j)) {
                    skipA = d;
                }
            }
            // No match nearby: both entries are passed over and a[i] keeps its -1. Moving on both
            // sides makes sure that the loop ends.
            if (skipB == 0 && skipA == 0) {
                ++i;
                ++j;
            }
            i += skipA;
            j += skipB;
        }
        return match;
    }

    // Builds an open-addressed hash table from key to group. The sides go in the order base, ours,
    // theirs, and each side's entries in their own order, so that occurrence numbers and chains
    // follow that order.
    void index() {
        for (int s = 0; s < 3; ++s) {
            keys_[s] = keysOf(sides_[s], plan_.key);
        }
        lineUpUnchanged();
        const int total = leftOver_;
        // A power of two, so that masking replaces a division, and at least twice the entries, so
        // that a free slot remains and each probe ends. With 20 entries left over it doubles from
        // 16 to 32 and stops at 64.
        std::size_t slots = 16;
        while (slots < 2 * static_cast<std::size_t>(total)) {
            slots *= 2;
        }
        slots_.assign(slots, -1);
        groups_.reserve(static_cast<std::size_t>(total));
        for (int s = 0; s < 3; ++s) {
            const int n = sides_[s].count();
            for (int e = 0; e < n; ++e) {
                Place& place = places_[s][static_cast<std::size_t>(e)];
                if (place.unchanged >= 0) {
                    continue;
                }
                const auto key = keys_[s].of(e);
                std::size_t slot = hashKey(key) & (slots - 1);
                // Goes on to the next slot, round the end if need be, until it meets this key or a
                // free slot. The keys are compared in full, not their hashes.
                while (slots_[slot] >= 0 &&
                       groups_[static_cast<std::size_t>(slots_[slot])].key != key) {
                    slot = (slot + 1) & (slots - 1);
                }
                if (slots_[slot] < 0) {
                    slots_[slot] = static_cast<int>(groups_.size());
                    groups_.push_back(Group{key});
                }
                const int gi = slots_[slot];
                Group& g = groups_[static_cast<std::size_t>(gi)];
                place.group = gi;
                // The occurrence is the count before it is raised, so the first entry of a key on
                // a side is number 0.
                place.occurrence = g.count[static_cast<std::size_t>(s)]++;
                if (g.last[static_cast<std::size_t>(s)] >= 0) {
                    places_[s][static_cast<std::size_t>(g.last[static_cast<std::size_t>(s)])].next =
                        e;
                } else {
                    g.first[static_cast<std::size_t>(s)] = e;
                }
                g.last[static_cast<std::size_t>(s)] = e;
            }
        }
    }

    int unchangedTheirs(int base) const { return theirsOfBase_[static_cast<std::size_t>(base)]; }

    // The `n`th entry (from 0) of group `g` on side `s`, or -1.
    int nth(int s, int g, int n) const {
        int e = groups_[static_cast<std::size_t>(g)].first[static_cast<std::size_t>(s)];
        for (; e >= 0 && n > 0; --n) {
            e = places_[s][static_cast<std::size_t>(e)].next;
        }
        return e;
    }

    // Goes through ours' entries first and theirs' second, so that picks_ falls into two parts
    // with oursPicks_ as the border. An entry that ours and theirs both have is picked in the
    // first part and passed over in the second.
    void choose(FolderEntries& out) {
        for (int e = 0; e < sides_[kOurs].count(); ++e) {
            const int g = places_[kOurs][static_cast<std::size_t>(e)].group;
            if (g < 0) {
                const int b = places_[kOurs][static_cast<std::size_t>(e)].unchanged;
                const std::array<int, 3> at{b, e, unchangedTheirs(b)};
                // Unchanged entries standing together on every side are taken as one run, where
                // ours' rows are the merged rows.
                if (oursRows_ && !picks_.empty()) {
                    // The new entry must follow the run directly on all three sides. If it
                    // followed on ours alone, theirsOrder could not treat the run as one stretch
                    // of theirs.
                    Choice& last = picks_.back();
                    if (last.unchanged && last.instance[kBase] + last.run == at[kBase] &&
                        last.instance[kOurs] + last.run == at[kOurs] &&
                        last.instance[kTheirs] + last.run == at[kTheirs]) {
                        ++last.run;
                        continue;
                    }
                }
                Choice p;
                p.side = kOurs;
                // An unchanged pick belongs to no group, so code that looks up the group of a pick
                // has to test unchanged first.
                p.group = -1;
                p.unchanged = true;
                p.instance = at;
                picks_.push_back(p);
                continue;
            }
            const int occ = places_[kOurs][static_cast<std::size_t>(e)].occurrence;
            Choice p;
            p.side = kOurs;
            p.group = g;
            p.instance = {nth(kBase, g, occ), e, nth(kTheirs, g, occ)};
            // The first merged() entries of a key stay. With 3 in the base, 3 in ours and 2 in
            // theirs, merged() is 2, so ours' occurrences 0 and 1 are picked and 2 goes.
            if (occ < groups_[static_cast<std::size_t>(g)].merged()) {
                picks_.push_back(std::move(p));
            } else if (filledNewColumn(kOurs, e)) {
                revive(std::move(p));
            } else {
                MergeItem item = itemOf(MergeKind::entryWent);
                item.side = MergeSide::theirs;
                // The texts are kept in the item because the entry will not stand in the merged
                // table, where they could otherwise be looked up.
                item.cells = cellsOf(p.instance);
                out.items.push_back(std::move(item));
            }
        }
        oursPicks_ = static_cast<int>(picks_.size());
        for (int e = 0; e < sides_[kTheirs].count(); ++e) {
            // Unchanged entries were already picked together with ours.
            const int g = places_[kTheirs][static_cast<std::size_t>(e)].group;
            if (g < 0) {
                continue;
            }
            const int occ = places_[kTheirs][static_cast<std::size_t>(e)].occurrence;
            const Group& group = groups_[static_cast<std::size_t>(g)];
            // Ours' picks cover the occurrences up to ours' count; theirs supplies what is missing
            // up to merged(). With 1 in the base, 1 in ours and 3 in theirs, occurrence 0 is
            // already covered and 1 and 2 come in.
            if (occ >= group.count[kOurs] && occ < group.merged()) {
                Choice p;
                p.side = kTheirs;
                p.group = g;
                p.instance = {nth(kBase, g, occ), -1, e};
                p.listed = true;
                picks_.push_back(std::move(p));
            } else if (occ >= group.merged() && filledNewColumn(kTheirs, e)) {
                // Theirs still has an entry that ours removed, and wrote into a new column of it.
                // Without such a text the entry is left out and no item tells of it, since the
                // removal is ours' own.
                Choice p;
                p.side = kTheirs;
                p.group = g;
                p.instance = {nth(kBase, g, occ), -1, e};
                p.listed = true;
                revive(std::move(p));
            }
        }
    }

    // Filling a column the base lacks is an edit too: the other side's removal or edit of the
    // entry leaves this version standing, as a conflict where the other side has one of its own.
    bool filledNewColumn(int s, int e) const {
        for (std::size_t c = 0; c < plan_.columns.size(); ++c) {
            const int col = (*sides_[s].columns)[c];
            if (plan_.source[kBase][c] < 0 && col >= 0 &&
                !blank(sides_[s].table->cell(e + 1, col + 1))) {
                return true;
            }
        }
        return false;
    }

    void revive(Choice p) {
        p.revived = true;
        // Cut loose from the base entry, so that cellOf and noteChanges treat it as a new one. Its
        // first cell is noted because pair() cannot always learn from the counts that this entry
        // has a rival version.
        p.instance[kBase] = -1;
        revivedFirst_.insert(firstCell(groups_[static_cast<std::size_t>(p.group)].key));
        picks_.push_back(std::move(p));
    }

    // The text in the first key column, by which two entries are taken for versions of the same
    // one. An edit that changes this very text is therefore not recognised and gives two separate
    // entries.
    static std::string_view firstCell(std::string_view key) { return key.substr(0, kTextWidth); }

    // An entry of theirs that looks like another version of one of ours goes right under it.
    void pair() {
        // Without a key there is no first cell to compare, and without a pick of theirs there is
        // nothing to place.
        if (plan_.key.empty() || oursPicks_ == static_cast<int>(picks_.size())) {
            return;
        }
        const MergeKind kind = threeWay_ ? MergeKind::entryConflict : MergeKind::entryCheck;
        std::unordered_map<std::string_view, int> oursByFirst;
        if (threeWay_) {
            // Versions of one base entry that both sides removed.
            std::unordered_set<std::string_view> removedOnBoth = revivedFirst_;
            for (const Group& g : groups_) {
                if (g.count[kOurs] < g.count[kBase] && g.count[kTheirs] < g.count[kBase]) {
                    removedOnBoth.insert(firstCell(g.key));
                }
            }
            if (removedOnBoth.empty()) {
                return;
            }
            for (int p = 0; p < oursPicks_; ++p) {
                const Choice& pick = picks_[static_cast<std::size_t>(p)];
                if (pick.unchanged) {
                    continue;
                }
                const auto key = groups_[static_cast<std::size_t>(pick.group)].key;
                // Only what ours added or had revived can be its version of a lost entry; one that
                // still matches a base entry is left alone.
                if ((pick.instance[kBase] < 0 || pick.revived) &&
                    removedOnBoth.contains(firstCell(key))) {
                    // Of several candidates with the same first cell the last one is kept here,
                    // whereas the merge without a base below keeps the first.
                    oursByFirst[firstCell(key)] = p;
                }
            }
        } else {
            for (int p = 0; p < oursPicks_; ++p) {
                if (picks_[static_cast<std::size_t>(p)].unchanged) {
                    continue;
                }
                const auto key = groups_[static_cast<std::size_t>(picks_[p].group)].key;
                oursByFirst.try_emplace(firstCell(key), p);
            }
        }
        for (std::size_t p = static_cast<std::size_t>(oursPicks_); p < picks_.size(); ++p) {
            Choice& theirs = picks_[p];
            const auto key = groups_[static_cast<std::size_t>(theirs.group)].key;
            const auto found = oursByFirst.find(firstCell(key));
            // Entries of one group have the same key, so they are repeats of an entry and not
            // rival versions of it.
            if (found == oursByFirst.end() ||
                picks_[static_cast<std::size_t>(found->second)].group == theirs.group) {
                continue;
            }
            Choice& ours = picks_[static_cast<std::size_t>(found->second)];
            ours.kind = kind;
            ours.listed = true;
            // Goes to the end of the chain, so that several versions of theirs stay in theirs'
            // order. The pointer leads into picks_, to which nothing may be added before it is
            // written through.
            int* tail = &ours.after;
            while (*tail >= 0) {
                tail = &picks_[static_cast<std::size_t>(*tail)].nextUnder;
            }
            *tail = static_cast<int>(p);
            theirs.kind = kind;
            theirs.placed = true;
        }
    }

    // One merged cell: theirs where theirs changed it, else ours where ours did, else the base's.
    std::string_view cellOf(const std::array<int, 3>& instance, std::size_t c) const {
        std::array<std::string_view, 3> v;
        std::array<bool, 3> has{};
        for (int s = 0; s < 3; ++s) {
            const int col = (*sides_[s].columns)[c];
            // A side has no say in a cell when it lacks the entry or the column. The instance
            // counts from 0 and is raised by one for the table.
            if (instance[static_cast<std::size_t>(s)] >= 0 && col >= 0) {
                v[s] = sides_[s].table->cell(instance[static_cast<std::size_t>(s)] + 1, col + 1);
                has[s] = true;
            }
        }
        // The entries joined here have the same key, so a column that all three sides have holds
        // the same text on each. A cell can differ from the base's only in a column that one side
        // lacks, and then only on the other side, so no clash can arise here.
        if (has[kBase]) {
            if (has[kTheirs] && v[kTheirs] != v[kBase]) {
                return v[kTheirs];
            }
            if (has[kOurs] && v[kOurs] != v[kBase]) {
                return v[kOurs];
            }
            return v[kBase];
        }
        if (has[kOurs]) {
            return v[kOurs];
        }
        return has[kTheirs] ? v[kTheirs] : std::string_view();
    }

    // Each cell is filled up with blanks to kTextWidth, also where no side has a text, because
    // MergeItem::cell finds a column by its position alone.
    std::string cellsOf(const std::array<int, 3>& instance) const {
        std::string cells;
        cells.reserve(plan_.columns.size() * kTextWidth);
        for (std::size_t c = 0; c < plan_.columns.size(); ++c) {
            const auto cell = cellOf(instance, c);
            const std::size_t n = std::min(cell.size(), kTextWidth);
            cells.append(cell.substr(0, n));
            cells.append(kTextWidth - n, ' ');
        }
        return cells;
    }

    // Whether a side's entry differs from the base's: a cell changed, or one filled in a column
    // the base lacks.
    void noteChanges(const Choice& p, FolderEntries& out) const {
        for (const int s : {kOurs, kTheirs}) {
            const int e = p.instance[static_cast<std::size_t>(s)];
            if (e < 0) {
                continue;
            }
            for (std::size_t c = 0; c < plan_.columns.size(); ++c) {
                const int col = (*sides_[s].columns)[c];
                const int baseCol = (*sides_[kBase].columns)[c];
                if (col < 0) {
                    continue;
                }
                const auto v = sides_[s].table->cell(e + 1, col + 1);
                // Against a base cell any difference counts. Where the base has no such entry or
                // column, only a text that is not blank does, so that an empty new column does not
                // make a folder look edited.
                const bool changed =
                    p.instance[kBase] >= 0 && baseCol >= 0
                        ? v != sides_[kBase].table->cell(p.instance[kBase] + 1, baseCol + 1)
                        : !blank(v);
                if (changed) {
                    out.changed[static_cast<std::size_t>(s)] = true;
                    // One changed cell settles the question for this side; the outer loop goes on
                    // to the other.
                    break;
                }
            }
        }
    }

    // Ours' entries in ours' order, each followed by the versions of theirs paired with it; then
    // theirs' other additions.
    std::vector<int> oursOrder() const {
        std::vector<int> order;
        order.reserve(picks_.size());
        for (int p = 0; p < oursPicks_; ++p) {
            order.push_back(p);
            for (int a = picks_[static_cast<std::size_t>(p)].after; a >= 0;
                 a = picks_[static_cast<std::size_t>(a)].nextUnder) {
                order.push_back(a);
            }
        }
        // Versions already placed under one of ours are skipped, or they would be written twice.
        for (std::size_t p = static_cast<std::size_t>(oursPicks_); p < picks_.size(); ++p) {
            if (!picks_[p].placed) {
                order.push_back(static_cast<int>(p));
            }
        }
        return order;
    }

    // Where ours changed nothing in the folder, theirs' order: an entry edited there stays where
    // theirs has it.
    std::vector<int> theirsOrder() const {
        // Says for each entry of theirs which pick holds it. A run that starts at theirs' entry 4
        // and is 3 long fills places 4 to 6 with the same pick, and taken then lets it through
        // once.
        std::vector<int> ofTheirs(static_cast<std::size_t>(sides_[kTheirs].count()), -1);
        for (std::size_t p = 0; p < picks_.size(); ++p) {
            const int e = picks_[p].instance[kTheirs];
            for (int k = 0; e >= 0 && k < picks_[p].run; ++k) {
                ofTheirs[static_cast<std::size_t>(e + k)] = static_cast<int>(p);
            }
        }
        std::vector<int> order;
        std::vector<bool> taken(picks_.size(), false);
        for (const int p : ofTheirs) {
            if (p >= 0 && !taken[static_cast<std::size_t>(p)]) {
                order.push_back(p);
                taken[static_cast<std::size_t>(p)] = true;
            }
        }
        // Picks without an entry of theirs have no place in theirs' order and follow at the end,
        // so that none is lost.
        for (std::size_t p = 0; p < picks_.size(); ++p) {
            if (!taken[p]) {
                order.push_back(static_cast<int>(p));
            }
        }
        return order;
    }

    void write(FolderEntries& out) {
        // Must be finished before the order is chosen, which depends on whether ours changed
        // anything.
        for (const Choice& p : picks_) {
            if (!p.unchanged) {
                noteChanges(p, out);
            }
        }
        const std::vector<int> order = out.changed[kOurs] ? oursOrder() : theirsOrder();
        const int columns = static_cast<int>(plan_.columns.size());
        const CellTable& ours = *sides_[kOurs].table;
        // Every cell of the merged folder is written once, as a codec writes a table it reads.
        const std::size_t rowBytes = static_cast<std::size_t>(columns) * kTextWidth;
        // A pick can stand for a whole run, so the number of entries is the sum of the runs and
        // not the number of picks.
        int entries = 0;
        for (const int p : order) {
            entries += picks_[static_cast<std::size_t>(p)].run;
        }
        char* cells = CellBlock::overwrite(out.table, entries, columns);
        int entry = 0;
        for (const int at : order) {
            const Choice& p = picks_[static_cast<std::size_t>(at)];
            char* row = cells + static_cast<std::size_t>(entry) * rowBytes;
            // Copies the run in one piece. This holds only with oursRows_, where a row of ours is
            // as wide as a merged one and has its columns in the same order.
            if (p.unchanged && oursRows_) {
                std::memcpy(row,
                            CellBlock::bytes(ours) +
                                static_cast<std::size_t>(p.instance[kOurs]) * rowBytes,
                            rowBytes * static_cast<std::size_t>(p.run));
                entry += p.run;
                continue;
            }
            // Raised after the row's address was taken from it, so the same number serves from 0
            // for the row and from 1 for the item below.
            ++entry;
            for (int c = 0; c < columns; ++c) {
                const auto cell = cellOf(p.instance, static_cast<std::size_t>(c));
                char* to = row + static_cast<std::size_t>(c) * kTextWidth;
                const std::size_t n = std::min(cell.size(), kTextWidth);
                // A cell that no side has is a view without data, and memcpy may not be given a
                // null pointer even for zero bytes.
                if (n > 0) {
                    std::memcpy(to, cell.data(), n);
                }
                std::memset(to + n, ' ', kTextWidth - n);
            }
            if (p.listed) {
                MergeItem item = itemOf(p.kind);
                item.side = p.kind == MergeKind::entryCameIn ? MergeSide::theirs
                            : p.side == kOurs                ? MergeSide::ours
                                                             : MergeSide::theirs;
                // Stays right to the end: later steps may move the table to another folder, but as
                // a whole and without reordering it.
                item.entry = entry;
                item.cells = cellsOf(p.instance);
                out.items.push_back(std::move(item));
            }
        }
    }

    std::array<Side, 3> sides_;
    const ColumnPlan& plan_;
    bool threeWay_;
    std::array<Keys, 3> keys_;
    std::vector<int> slots_;
    std::vector<Group> groups_;
    // Per side and entry: its group (-1 when unchanged), its occurrence among the group's entries
    // of that side, the next of them, and the base entry it is unchanged from (or -1).
    struct Place {
        int group = -1;
        int occurrence = 0;
        int next = -1;
        int unchanged = -1;
    };
    std::array<std::vector<Place>, 3> places_;
    int leftOver_ = 0;
    std::vector<int> theirsOfBase_;
    bool oursRows_ = false;
    std::vector<Choice> picks_;
    std::unordered_set<std::string_view> revivedFirst_;
    int oursPicks_ = 0;
};

// A folder of the merged database while it is put together.
struct Row {
    explicit Row(std::string id) : id(std::move(id)) {}
    std::string id;
    std::array<int, 3> at{0, 0, 0}; // per side its index, 0 where the side does not have it
    bool kept = false;
    std::string name;
    std::string parent;
    FolderEntries entries;
};

// Walks from the folder up to the top level and puts each name in front, so the outermost comes
// first. The count of steps ends the walk even if the parents lead round in a circle.
std::vector<std::string> pathOf(const Database& db, const FolderIdIndex& index, int folder) {
    std::vector<std::string> path;
    for (int i = folder, steps = 0; i > 0 && steps <= db.folderCount(); ++steps) {
        const Folder& f = db.folder(i);
        path.insert(path.begin(), std::string(trimBlanks(f.name)));
        i = f.isTopLevel() ? 0 : index.find(f.parentID);
    }
    return path;
}

std::string blankId() {
    return fitText("", kIdWidth);
}

// Merges the folder trees. Folders are the same when their identifiers are, whatever their names
// or places. Each one is first merged by itself, which can leave a tree with missing parents,
// circles, or folders holding both entries and subfolders; the later steps of run() put these
// right one after the other.
class FolderMerge {
public:
    FolderMerge(const Database* base, const Database& ours, const Database& theirs,
                const ColumnPlan& plan, FolderIdGenerator& ids)
        : db_{base, &ours, &theirs}, plan_(plan),
          ids_(ids), index_{base ? checkFolderOrder(*base) : FolderIdIndex(0),
                            checkFolderOrder(ours), checkFolderOrder(theirs)},
          rows_(0) {}

    std::vector<Folder> run(std::vector<MergeItem>& items) {
        // All rows must exist before the first is merged, since pending_ keeps pointers into
        // rowList_. The list does not grow again until separateEntries, when keepParents has
        // finished with them.
        collect();
        for (Row& row : rowList_) {
            mergeRow(row, items);
        }
        keepParents(items);
        // The parents must be final before separateEntries asks which folders have subfolders, and
        // free of circles before ordered() puts parents first.
        breakCycles(items);
        separateEntries(items);
        return ordered();
    }

private:
    bool threeWay() const { return db_[kBase] != nullptr; }

    const Folder& folderOf(const Row& row, int s) const {
        return db_[s]->folder(row.at[static_cast<std::size_t>(s)]);
    }

    void collect() {
        rows_ = FolderIdIndex(0);
        // This order becomes that of the result: ours' folders as they stand, then those only
        // theirs has, then those only the base had.
        for (const int s : {kOurs, kTheirs, kBase}) {
            if (db_[s] == nullptr) {
                continue;
            }
            for (int i = 1; i <= db_[s]->folderCount(); ++i) {
                const std::string& id = db_[s]->folder(i).folderID;
                // Row numbers count from 1, as 0 means not found, while rowList_ counts from 0.
                int r = rows_.find(id);
                if (r == 0) {
                    rowList_.push_back(Row(id));
                    r = static_cast<int>(rowList_.size());
                    rows_.insert(id, r);
                }
                rowList_[static_cast<std::size_t>(r - 1)].at[static_cast<std::size_t>(s)] = i;
            }
        }
    }

    void mergeRow(Row& row, std::vector<MergeItem>& items) {
        const bool b = row.at[kBase] > 0;
        const bool o = row.at[kOurs] > 0;
        const bool t = row.at[kTheirs] > 0;
        // An empty table that outlives the call, because a Side only points to its table.
        static const CellTable kNone;
        std::array<Side, 3> sides;
        const auto sideOf = [&](int s, int stand) -> Side {
            // A side that deleted the folder counts as having left it as it was.
            if (row.at[static_cast<std::size_t>(s)] > 0) {
                return {&folderOf(row, s).entries, &plan_.source[static_cast<std::size_t>(s)]};
            }
            if (stand >= 0 && row.at[static_cast<std::size_t>(stand)] > 0) {
                return {&folderOf(row, stand).entries,
                        &plan_.source[static_cast<std::size_t>(stand)]};
            }
            return {&kNone, &plan_.source[static_cast<std::size_t>(s)]};
        };
        sides[kBase] = sideOf(kBase, -1);
        // If ours deleted the folder, the base's entries stand in for ours'. Otherwise each of
        // them would count as removed by ours, and a folder kept for one edit of theirs would come
        // out nearly empty.
        sides[kOurs] = sideOf(kOurs, b && t ? kBase : -1);
        sides[kTheirs] = sideOf(kTheirs, b && o ? kBase : -1);
        row.entries = EntryMerge(sides, plan_, threeWay()).run();

        // What a side that does not have it says: as the base had it, or as ours has it.
        const auto value = [&](int s, const std::string Folder::*field, int stand) {
            if (row.at[static_cast<std::size_t>(s)] > 0) {
                return folderOf(row, s).*field;
            }
            return folderOf(row, stand).*field;
        };
        // The version the names and places are measured against. For a folder the base lacks but
        // both sides have, that is ours, so pick3 takes theirs wherever it differs; without any
        // base the lines below put ours back.
        const int reference = b ? kBase : (o ? kOurs : kTheirs);
        const std::string baseName = value(reference, &Folder::name, reference);
        const std::string baseParent = value(reference, &Folder::parentID, reference);
        const auto name = pick3(baseName, value(kOurs, &Folder::name, reference),
                                value(kTheirs, &Folder::name, reference));
        const auto parent = pick3(baseParent, value(kOurs, &Folder::parentID, reference),
                                  value(kTheirs, &Folder::parentID, reference));
        row.name = name.value;
        row.parent = parent.value;
        if (!threeWay() && o) {
            // Two-way: ours' names and places.
            row.name = folderOf(row, kOurs).name;
            row.parent = folderOf(row, kOurs).parentID;
        }
        if (b && !o && !t) {
            row.kept = false; // unless a folder that stays names it as its parent
            return;
        }
        if (b && o != t) {
            const int survivor = o ? kOurs : kTheirs;
            // The deletion stands only if the other side left the folder alone: the same entries,
            // name and parent as in the base.
            row.kept = row.entries.changed[static_cast<std::size_t>(survivor)] ||
                       folderOf(row, survivor).name != baseName ||
                       folderOf(row, survivor).parentID != baseParent;
            if (row.kept) {
                // The side named is the one that deleted the folder. If ours deleted it and theirs
                // left it as it was, no item is made, since nothing changes for ours.
                items.push_back(folderItem(MergeKind::folderKept,
                                           o ? MergeSide::theirs : MergeSide::ours, row.id));
            } else if (o) {
                items.push_back(folderItem(MergeKind::folderWent, MergeSide::theirs, row.id));
            }
            // Its entry items are held back, because keepParents may still decide to keep the
            // folder for the sake of a subfolder.
            pending_.push_back(&row);
            return;
        }
        row.kept = true;
        if (!o) {
            items.push_back(folderItem(MergeKind::folderCameIn, MergeSide::theirs, row.id));
        }
        if (threeWay() && o && t) {
            // Name and place can clash independently, so a folder may get two items, told apart by
            // their subject.
            for (const auto& [both, what] :
                 {std::pair{name.both, "name"}, {parent.both, "place"}}) {
                if (both) {
                    MergeItem item =
                        folderItem(MergeKind::folderBothChanged, MergeSide::both, row.id);
                    item.subject = what;
                    items.push_back(std::move(item));
                }
            }
            if (name.fromTheirs && !name.both) {
                items.push_back(folderItem(MergeKind::folderRenamed, MergeSide::theirs, row.id));
            }
            if (parent.fromTheirs && !parent.both) {
                items.push_back(folderItem(MergeKind::folderMoved, MergeSide::theirs, row.id));
            }
        }
        flush(row, items);
    }

    void flush(Row& row, std::vector<MergeItem>& items) {
        for (MergeItem& item : row.entries.items) {
            item.folderID = row.id;
            items.push_back(std::move(item));
        }
        // The items have been moved from; clearing the list means that a second flush would add
        // nothing.
        row.entries.items.clear();
    }

    static MergeItem folderItem(MergeKind kind, MergeSide side, const std::string& id) {
        MergeItem item = itemOf(kind);
        item.side = side;
        item.folderID = id;
        return item;
    }

    // The pointer is good only until a row is added to rowList_.
    Row* rowOf(std::string_view id) {
        const int r = rows_.find(id);
        return r == 0 ? nullptr : &rowList_[static_cast<std::size_t>(r - 1)];
    }

    // A folder that stays needs its parent to stay, even one a side deleted unchanged.
    void keepParents(std::vector<MergeItem>& items) {
        // A parent kept now may stand earlier in the list and have a parent of its own that must
        // stay, so the rows are gone through until a pass keeps nothing new. It ends because kept
        // is only ever set here.
        bool grew = true;
        while (grew) {
            grew = false;
            for (Row& row : rowList_) {
                if (!row.kept || trimBlanks(row.parent).empty()) {
                    continue;
                }
                Row* parent = rowOf(row.parent);
                if (parent == nullptr) {
                    // The parent is known to no side, so the folder goes to the top level.
                    row.parent = blankId();
                } else if (!parent->kept) {
                    parent->kept = true;
                    grew = true;
                    // It was told as gone; it stays for what it holds.
                    std::erase_if(items, [&](const MergeItem& i) {
                        return i.kind == MergeKind::folderWent && i.folderID == parent->id;
                    });
                    items.push_back(folderItem(
                        MergeKind::folderKept,
                        parent->at[kOurs] > 0 ? MergeSide::theirs : MergeSide::ours, parent->id));
                }
            }
        }
        // Only now is it settled which of the half-deleted folders stay, so their entry items are
        // either passed on or dropped.
        for (Row* row : pending_) {
            if (row->kept) {
                flush(*row, items);
            } else if (row->at[kOurs] > 0) {
                row->entries.items.clear(); // the folder went as a whole
            }
        }
    }

    // Moved into each other on the two sides: the folder that closes the circle goes to the top.
    void breakCycles(std::vector<MergeItem>& items) {
        // If ours moved A into B and theirs moved B into A, each is the other's parent. From A the
        // walk reaches B and then A again: B, the last on the path, goes to the top level and A
        // stays in it. Later walks no longer meet this circle.
        for (Row& start : rowList_) {
            if (!start.kept) {
                continue;
            }
            std::vector<Row*> path{&start};
            for (Row* r = &start; !trimBlanks(r->parent).empty();) {
                r = rowOf(r->parent);
                if (r == nullptr) {
                    break;
                }
                if (std::find(path.begin(), path.end(), r) != path.end()) {
                    path.back()->parent = blankId();
                    MergeItem item =
                        folderItem(MergeKind::folderBothChanged, MergeSide::both, path.back()->id);
                    item.subject = "place";
                    items.push_back(std::move(item));
                    break;
                }
                path.push_back(r);
            }
        }
    }

    std::string freshId() {
        for (;;) {
            std::string id = newFolderID(ids_);
            // Also avoids the identifiers of folders that do not stay, since rows_ knows those
            // too.
            if (rows_.find(id) == 0) {
                return id;
            }
        }
    }

    // A folder holds entries or subfolders, never both: its entries go into a new subfolder.
    void separateEntries(std::vector<MergeItem>& items) {
        std::unordered_set<std::string> parents;
        for (const Row& row : rowList_) {
            if (row.kept && !trimBlanks(row.parent).empty()) {
                parents.insert(row.parent);
            }
        }
        // Taken before the loop, so that the subfolders appended in it are not visited themselves.
        const std::size_t count = rowList_.size();
        for (std::size_t r = 0; r < count; ++r) {
            Row& row = rowList_[r];
            if (!row.kept || row.entries.table.entryCount() == 0 || !parents.contains(row.id)) {
                continue;
            }
            Row moved(freshId());
            moved.kept = true;
            moved.name = entriesFolderName(row.name);
            moved.parent = row.id;
            moved.entries.table = std::move(row.entries.table);
            row.entries.table = CellTable();
            for (MergeItem& item : items) {
                // Items of entries in the merged table follow the table into the subfolder. An
                // item for an entry that went has no entry number and stays with the folder it
                // went from.
                if (item.folderID == row.id && item.entry > 0) {
                    item.folderID = moved.id;
                }
            }
            MergeItem item = folderItem(MergeKind::entriesIntoSubfolder, MergeSide::both, moved.id);
            item.subject = std::string(trimBlanks(row.name));
            items.push_back(std::move(item));
            // May move every Row to new memory, so the reference row must not be used from here
            // on.
            rowList_.push_back(std::move(moved));
            rows_.insert(rowList_.back().id, static_cast<int>(rowList_.size()));
        }
    }

    // Every parent before its children, otherwise in the order collected.
    std::vector<Folder> ordered() {
        std::vector<Folder> out;
        std::vector<bool> done(rowList_.size(), false);
        const auto emit = [&](std::size_t r) {
            // Climbs from the folder until it meets one already written or the top level, then
            // writes the climb backwards. If X stands first but its parent is Y, the chain X, Y is
            // written as Y, X, and Y's own turn later finds it done.
            std::vector<std::size_t> chain;
            for (std::size_t i = r; !done[i];) {
                chain.push_back(i);
                done[i] = true;
                const Row& row = rowList_[i];
                if (trimBlanks(row.parent).empty()) {
                    break;
                }
                // Relies on keepParents, which has cleared parents nobody knows and kept the
                // others; a parent not found would give an index far outside the list here.
                i = static_cast<std::size_t>(rows_.find(row.parent) - 1);
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                Row& row = rowList_[*it];
                Folder f;
                f.folderID = row.id;
                f.parentID = row.parent;
                f.name = row.name;
                // The tables are moved out, so the rows are used up and ordered() can be called
                // just once.
                f.entries = std::move(row.entries.table);
                out.push_back(std::move(f));
            }
        };
        for (std::size_t r = 0; r < rowList_.size(); ++r) {
            if (rowList_[r].kept) {
                emit(r);
            }
        }
        return out;
    }

    std::array<const Database*, 3> db_;
    const ColumnPlan& plan_;
    FolderIdGenerator& ids_;
    // Each side must be a tree in table order: checkFolderOrder throws DbError for one that is not.
    std::array<FolderIdIndex, 3> index_;
    FolderIdIndex rows_;
    std::vector<Row> rowList_;
    std::vector<Row*> pending_;
};

MergeItem settingItem(MergeKind kind, MergeSide side, const char* name) {
    MergeItem item = itemOf(kind);
    item.side = side;
    item.subject = name;
    return item;
}

template <typename V>
V mergeSetting(const V& b, const V& o, const V& t, const char* name,
               std::vector<MergeItem>& items) {
    // The item gets the name of the setting and not its value, which matters for the password.
    const auto p = pick3(b, o, t);
    if (p.both) {
        items.push_back(settingItem(MergeKind::settingBothChanged, MergeSide::both, name));
    } else if (p.fromTheirs) {
        items.push_back(settingItem(MergeKind::settingChanged, MergeSide::theirs, name));
    }
    return p.value;
}

// Why the merged database cannot be saved in a file of `storage`, or nothing.
std::optional<std::string> whyItDoesNotFit(const Database& db, TextStorage storage) {
    const auto most = [](const char* what, long count, long limit) {
        return "The merged database would hold " + std::to_string(count) + " " + what +
               "; the file holds at most " + std::to_string(limit) + ".";
    };
    // The plain limits are checked before the trial encoding, so that a database that is too large
    // gets a message with the count and the limit.
    if (db.columnCount() > kMaxColumns) {
        return most("columns", db.columnCount(), kMaxColumns);
    }
    if (db.folderCount() > kMaxFolders) {
        return most("folders", db.folderCount(), kMaxFolders);
    }
    for (const Folder& f : db.folders) {
        if (f.entryCount() > kMaxEntries) {
            return "The folder \"" + std::string(trimBlanks(f.name)) + "\" would hold " +
                   std::to_string(f.entryCount()) + " entries; the file holds at most " +
                   std::to_string(kMaxEntries) + " in a folder.";
        }
    }
    if (const long texts = fileTextCount(db); texts > kMaxTexts) {
        return most("texts", texts, kMaxTexts);
    }
    // A trial run whose output is thrown away: the codec itself finds what the counts above cannot
    // show. Only a DbError becomes a reason; any other exception goes on to the caller.
    try {
        (void)encodeBuild3(db, storage);
    } catch (const DbError& e) {
        // The codec names the text by its number, never by what it holds.
        return "The merged database cannot be saved: " + e.description();
    }
    return std::nullopt;
}

// Fills in where each item stands in the merged database, or in ours for what went.
void locate(std::vector<MergeItem>& items, const Database& merged, const Database& ours) {
    // Throws DbError if a folder stands before its parent, so it depends on the order made by
    // FolderMerge::ordered.
    const FolderIdIndex inMerged = checkFolderOrder(merged);
    const FolderIdIndex inOurs = checkFolderOrder(ours);
    for (MergeItem& item : items) {
        // Items about columns and settings belong to no folder and have no place to fill in.
        if (item.folderID.empty()) {
            continue;
        }
        // Stays 0 for a folder that is not in the merged database; such an item gets its path from
        // ours, where the folder still stands.
        item.folder = inMerged.find(item.folderID);
        if (item.folder > 0) {
            item.folderPath = pathOf(merged, inMerged, item.folder);
        } else if (const int o = inOurs.find(item.folderID); o > 0) {
            item.folderPath = pathOf(ours, inOurs, o);
        }
    }
}

MergeResult finish(Database merged, std::vector<MergeItem> items, const Database& ours,
                   TextStorage storage) {
    MergeResult result;
    // Then the result holds nothing but the reason: neither a report nor a part of a merged
    // database.
    if (const auto why = whyItDoesNotFit(merged, storage)) {
        result.whyNotMerged = *why;
        return result;
    }
    // Reads the merged database and so has to come before it is moved into the result.
    locate(items, merged, ours);
    result.report.items = std::move(items);
    result.merged = std::move(merged);
    return result;
}

} // namespace

// The report lists settings first, then columns, then folders and their entries, in the order the
// steps run. A setting changed differently on both sides takes theirs' value and gets an item that
// says so.
MergeResult mergeThreeWay(const Database& base, const Database& ours, const Database& theirs,
                          TextStorage storage, FolderIdGenerator& ids) {
    std::vector<MergeItem> items;
    Database merged;
    merged.ownerName =
        mergeSetting(base.ownerName, ours.ownerName, theirs.ownerName, "owner name", items);
    merged.ownerPassword = mergeSetting(base.ownerPassword, ours.ownerPassword,
                                        theirs.ownerPassword, "password", items);
    merged.lockStartup = mergeSetting(base.lockStartup, ours.lockStartup, theirs.lockStartup,
                                      "lock at start", items);
    merged.lockMinimized = mergeSetting(base.lockMinimized, ours.lockMinimized,
                                        theirs.lockMinimized, "lock when minimised", items);
    merged.clearClipboardSeconds =
        mergeSetting(base.clearClipboardSeconds, ours.clearClipboardSeconds,
                     theirs.clearClipboardSeconds, "clear the clipboard after", items);
    merged.lockAfterMinutes = mergeSetting(base.lockAfterMinutes, ours.lockAfterMinutes,
                                           theirs.lockAfterMinutes, "lock after", items);
    ColumnPlan plan = planColumns3(base, ours, theirs);
    items.insert(items.end(), plan.items.begin(), plan.items.end());
    // Copied and not moved: FolderMerge still counts the plan's columns while it merges the
    // entries.
    merged.columns = plan.columns;
    merged.folders = FolderMerge(&base, ours, theirs, plan, ids).run(items);
    return finish(std::move(merged), std::move(items), ours, storage);
}

// Without a base nothing shows whether an entry that one side lacks was deleted there or added on
// the other, so what either side has stays. Ours decides on settings, folder names and places.
MergeResult mergeTwoWay(const Database& ours, const Database& theirs, TextStorage storage,
                        FolderIdGenerator& ids) {
    std::vector<MergeItem> items;
    // Ours' settings, the password among them.
    Database merged;
    merged.ownerName = ours.ownerName;
    merged.ownerPassword = ours.ownerPassword;
    merged.lockStartup = ours.lockStartup;
    merged.lockMinimized = ours.lockMinimized;
    merged.clearClipboardSeconds = ours.clearClipboardSeconds;
    merged.lockAfterMinutes = ours.lockAfterMinutes;
    ColumnPlan plan = planColumns2(ours, theirs);
    items.insert(items.end(), plan.items.begin(), plan.items.end());
    merged.columns = plan.columns;
    // The null base is what makes FolderMerge and EntryMerge work two-way: similar entries are
    // then marked to be checked instead of as conflicts.
    merged.folders = FolderMerge(nullptr, ours, theirs, plan, ids).run(items);
    // Added whether or not anything came back, since that cannot be told here. An entry deleted on
    // ours but still present in theirs looks just like a new one.
    items.push_back(settingItem(MergeKind::deletionsComeBack, MergeSide::both, ""));
    return finish(std::move(merged), std::move(items), ours, storage);
}

} // namespace korvo
