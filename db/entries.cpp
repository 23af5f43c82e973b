#include "db/entries.h"

#include "db/build3.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace korvo {

EntryRoom roomForEntries(const Database& db, int folder, int count) {
    if (db.folder(folder).entryCount() + static_cast<long>(count) > kMaxEntries) {
        return EntryRoom::folderFull;
    }
    if (fileTextCount(db) + static_cast<long>(db.columnCount()) * count > kMaxTexts) {
        return EntryRoom::fileFull;
    }
    return EntryRoom::fits;
}

EntryMarks markEntries(int entryCount, const std::vector<int>& numbers) {
    EntryMarks marks(static_cast<std::size_t>(std::max(entryCount, 0)), false);
    for (const int n : numbers) {
        if (n >= 1 && n <= entryCount) {
            marks[static_cast<std::size_t>(n - 1)] = true;
        }
    }
    return marks;
}

namespace {
// A table without entries may carry any width; the entries to come get the database's.
void matchColumns(CellTable& entries, int columns) {
    if (entries.entryCount() == 0 && entries.columnCount() != columns) {
        entries = CellTable(columns);
    }
}
} // namespace

int appendNewEntry(Database& db, int folder, std::string_view firstCell) {
    CellTable& entries = db.folder(folder).entries;
    matchColumns(entries, db.columnCount());
    const int e = entries.appendEntries(1);
    entries.setCell(e, 1, firstCell);
    return e;
}

bool replaceEntryCells(Folder& folder, int entry, const CellTable& cells) {
    CellTable& entries = folder.entries;
    if (entry < 1 || entry > entries.entryCount()) {
        throw std::out_of_range("No such entry to replace.");
    }
    if (cells.entryCount() != 1) {
        throw std::invalid_argument("An entry is replaced by exactly one entry.");
    }
    const int columns = std::min(entries.columnCount(), cells.columnCount());
    bool changed = false;
    for (int k = 1; k <= columns; ++k) {
        const std::string_view cell = cells.cell(1, k);
        if (entries.cell(entry, k) != cell) {
            entries.setCell(entry, k, cell);
            changed = true;
        }
    }
    return changed;
}

void removeMarkedEntries(Folder& folder, const EntryMarks& marked) {
    folder.entries.removeMarked(marked);
}

CellTable copyMarkedEntries(const CellTable& entries, const EntryMarks& marked) {
    if (marked.size() != static_cast<std::size_t>(entries.entryCount())) {
        throw std::invalid_argument("one mark per entry is needed");
    }
    CellTable copy(entries.columnCount());
    // Room for every copied entry at once, blank; each shown text then goes to the front of its
    // cell, and the blanks after it are the cell's own padding already.
    int to = copy.appendEntries(static_cast<int>(std::count(marked.begin(), marked.end(), true)));
    for (int e = 1; e <= entries.entryCount(); ++e) {
        if (!marked[static_cast<std::size_t>(e - 1)]) {
            continue;
        }
        for (int k = 1; k <= entries.columnCount(); ++k) {
            const std::string_view cell = entries.cell(e, k);
            const std::size_t lead = cell.find_first_not_of(' ');
            if (lead != std::string_view::npos) {
                copy.setCell(to, k, cell.substr(lead));
            }
        }
        ++to;
    }
    return copy;
}

EntryRoom pasteEntries(Database& db, int folder, const CellTable& clipboard) {
    const EntryRoom room = roomForEntries(db, folder, clipboard.entryCount());
    if (room != EntryRoom::fits || clipboard.entryCount() == 0) {
        return room;
    }
    CellTable& entries = db.folder(folder).entries;
    const int columns = db.columnCount();
    matchColumns(entries, columns);
    if (clipboard.columnCount() == columns) {
        entries.appendEntries(clipboard);
        return room;
    }
    // Never reads a cell that a clipboard entry does not have.
    const int shared = std::min(columns, clipboard.columnCount());
    for (int c = 1; c <= clipboard.entryCount(); ++c) {
        const int e = entries.appendEntries(1);
        for (int k = 1; k <= shared; ++k) {
            entries.setCell(e, k, clipboard.cell(c, k));
        }
    }
    return room;
}

namespace {
// Every table that holds cells: the folders' and the clipboard's.
template <class Change> void reshapeAll(Database& db, CellTable& clipboard, Change change) {
    std::vector<CellTable*> tables;
    tables.reserve(db.folders.size() + 1);
    for (Folder& f : db.folders) {
        if (f.entryCount() > 0) {
            tables.push_back(&f.entries);
        }
    }
    if (clipboard.entryCount() > 0) {
        tables.push_back(&clipboard);
    }
    change(tables);
}

void checkPosition(const std::vector<CellTable*>& tables, int position, int extra) {
    for (const CellTable* t : tables) {
        if (position < 1 || position > t->columnCount() + extra) {
            throw std::out_of_range("no column " + std::to_string(position) + " among the " +
                                    std::to_string(t->columnCount()) + " cells of an entry");
        }
    }
}
} // namespace

void insertEntryColumn(Database& db, CellTable& clipboard, int at) {
    reshapeAll(db, clipboard, [at](const std::vector<CellTable*>& tables) {
        checkPosition(tables, at, 1);
        for (CellTable* t : tables) {
            t->insertColumn(at);
        }
    });
}

void removeEntryColumn(Database& db, CellTable& clipboard, int at) {
    reshapeAll(db, clipboard, [at](const std::vector<CellTable*>& tables) {
        checkPosition(tables, at, 0);
        for (CellTable* t : tables) {
            t->removeColumn(at);
        }
    });
}

void swapEntryColumns(Database& db, CellTable& clipboard, int a, int b) {
    reshapeAll(db, clipboard, [a, b](const std::vector<CellTable*>& tables) {
        checkPosition(tables, a, 0);
        checkPosition(tables, b, 0);
        for (CellTable* t : tables) {
            t->swapColumns(a, b);
        }
    });
}

namespace {
constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
    }
    // The accented capitals, but for the multiplication sign among them.
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {
            table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
        }
    }
    table[0x8A] = 0x9A; // S with caron
    table[0x8C] = 0x9C; // OE
    table[0x8E] = 0x9E; // Z with caron
    table[0x9F] = 0xFF; // Y with diaeresis
    return table;
}
constexpr std::array<unsigned char, 256> kFold = makeFoldTable();
} // namespace

unsigned char foldCase(unsigned char code) {
    return kFold[code];
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    }
    return out;
}

bool containsFolded(std::string_view cell, std::string_view foldedText) {
    if (foldedText.empty() || foldedText.size() > cell.size()) {
        return false;
    }
    const std::size_t last = cell.size() - foldedText.size();
    const auto first = static_cast<unsigned char>(foldedText[0]);
    for (std::size_t i = 0; i <= last; ++i) {
        if (kFold[static_cast<unsigned char>(cell[i])] != first) {
            continue;
        }
        std::size_t j = 1;
        while (j < foldedText.size() && kFold[static_cast<unsigned char>(cell[i + j])] ==
                                            static_cast<unsigned char>(foldedText[j])) {
            ++j;
        }
        if (j == foldedText.size()) {
            return true;
        }
    }
    return false;
}

namespace {
// A folder's cells lie in one block, so the scan runs over the block rather than cell by cell
// (a match across two cells is refused afterwards). It looks at a run of places at a time for
// the first and the last character of the text, either case, in a loop without branches that the
// compiler turns into vector compares, and tests the text itself only in a run that holds both.
class FoldedFinder {
public:
    explicit FoldedFinder(std::string_view folded)
        : text_(folded), first_(static_cast<unsigned char>(folded.front())),
          last_(static_cast<unsigned char>(folded.back())), firstOther_(otherCase(first_)),
          lastOther_(otherCase(last_)) {}

    std::size_t size() const { return text_.size(); }

    // Where the text first lies wholly within [from, end) of `bytes`, or npos.
    std::size_t find(const char* bytes, std::size_t from, std::size_t end) const {
        const std::size_t m = text_.size();
        if (end < from + m) {
            return std::string_view::npos;
        }
        const std::size_t places = end - m + 1; // one past the last place the text can start
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        constexpr std::size_t kRun = 32;
        std::size_t at = from;
        for (; at + kRun <= places; at += kRun) {
            unsigned any = 0;
            for (std::size_t j = 0; j < kRun; ++j) {
                const unsigned char a = p[at + j];
                const unsigned char z = p[at + j + m - 1];
                any |= static_cast<unsigned>((a == first_) | (a == firstOther_)) &
                       static_cast<unsigned>((z == last_) | (z == lastOther_));
            }
            if (any == 0) {
                continue;
            }
            for (std::size_t j = 0; j < kRun; ++j) {
                if (startsAt(p + at + j)) {
                    return at + j;
                }
            }
        }
        for (; at < places; ++at) {
            if (startsAt(p + at)) {
                return at;
            }
        }
        return std::string_view::npos;
    }

private:
    // The one other code that folds to `folded`, or `folded` itself.
    static unsigned char otherCase(unsigned char folded) {
        for (std::size_t c = 0; c < kFold.size(); ++c) {
            if (kFold[c] == folded && c != folded) {
                return static_cast<unsigned char>(c);
            }
        }
        return folded;
    }

    bool startsAt(const unsigned char* p) const {
        for (std::size_t j = 0; j < text_.size(); ++j) {
            if (kFold[p[j]] != static_cast<unsigned char>(text_[j])) {
                return false;
            }
        }
        return true;
    }

    std::string_view text_;
    unsigned char first_;
    unsigned char last_;
    unsigned char firstOther_;
    unsigned char lastOther_;
};

// Whether characters [at, at + n) of a cell lie within its text without the blanks around it,
// which is where the cell-by-cell test looks.
bool withinTrimmed(std::string_view cell, std::size_t at, std::size_t n) {
    const std::size_t first = cell.find_first_not_of(' ');
    return first != std::string_view::npos && at >= first &&
           at + n <= cell.find_last_not_of(' ') + 1;
}

// The hits among the whole cells of [from, end) of a folder's block, which starts a cell.
void scanCells(const FoldedFinder& finder, std::string_view block, std::size_t from,
               std::size_t end, std::size_t rowBytes, int folder, std::vector<SearchHit>& hits) {
    std::size_t at = from;
    while (at < end) {
        const std::size_t found = finder.find(block.data(), at, end);
        if (found == std::string_view::npos) {
            return;
        }
        const std::size_t cellStart = from + (found - from) / kTextWidth * kTextWidth;
        if (found + finder.size() <= cellStart + kTextWidth &&
            withinTrimmed(block.substr(cellStart, kTextWidth), found - cellStart, finder.size())) {
            hits.push_back({folder, static_cast<int>(cellStart / rowBytes) + 1});
            at = cellStart + kTextWidth; // one hit per cell
        } else {
            at = found + 1;
        }
    }
}
} // namespace

std::vector<SearchHit> searchCells(const Database& db, std::string_view text, int column) {
    std::vector<SearchHit> hits;
    const std::string folded = foldCase(text);
    if (folded.empty() || folded.size() > kTextWidth) {
        return hits;
    }
    const FoldedFinder finder(folded);
    const int columns = db.columnCount();
    const int from = column == 0 ? 1 : column;
    const int to = column == 0 ? columns : std::min(column, columns);
    for (int i = 1; i <= db.folderCount(); ++i) {
        const CellTable& entries = db.folder(i).entries;
        const std::string_view block = entries.allCells();
        const int width = std::min(to, entries.columnCount());
        if (block.empty() || width < from) {
            continue;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(entries.columnCount()) * kTextWidth;
        if (from == 1 && width == entries.columnCount()) {
            scanCells(finder, block, 0, block.size(), rowBytes, i, hits);
            continue;
        }
        for (std::size_t row = 0; row < block.size(); row += rowBytes) {
            scanCells(finder, block, row + static_cast<std::size_t>(from - 1) * kTextWidth,
                      row + static_cast<std::size_t>(width) * kTextWidth, rowBytes, i, hits);
        }
    }
    return hits;
}

std::vector<SearchHit> findEntries(const Database& db,
                                   const std::vector<std::string>& foldedWords) {
    std::vector<SearchHit> hits;
    if (foldedWords.empty()) {
        return hits;
    }
    std::vector<int> shown;
    for (int k = 1; k <= db.columnCount(); ++k) {
        if (!db.columns[static_cast<std::size_t>(k - 1)].textsHidden()) {
            shown.push_back(k);
        }
    }
    for (int i = 1; i <= db.folderCount(); ++i) {
        const CellTable& entries = db.folder(i).entries;
        for (int e = 1; e <= entries.entryCount(); ++e) {
            // A word holds no blank, so it never meets a cell's blank fill: the whole cell is
            // looked in as it is stored.
            const bool all =
                std::all_of(foldedWords.begin(), foldedWords.end(), [&](const std::string& word) {
                    return std::any_of(shown.begin(), shown.end(), [&](int k) {
                        return k <= entries.columnCount() &&
                               containsFolded(entries.cell(e, k), word);
                    });
                });
            if (all) {
                hits.push_back({i, e});
            }
        }
    }
    return hits;
}

} // namespace korvo
