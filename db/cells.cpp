#include "db/cellblock.h"
#include "db/model.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace korvo {

namespace {
// The text may be a cell of the same table, even this one.
void fitInto(char* cell, std::string_view text) {
    const std::size_t n = std::min(text.size(), kTextWidth);
    std::memmove(cell, text.data(), n);
    std::memset(cell + n, ' ', kTextWidth - n);
}
} // namespace

CellTable::CellTable(int columns, int entries) {
    if (columns < 0 || entries < 0) {
        throw std::invalid_argument("a cell table cannot have a negative size");
    }
    columns_ = columns;
    appendEntries(entries);
}

CellTable::CellTable(const CellTable& other) : entries_(other.entries_), columns_(other.columns_) {
    capacity_ = usedBytes();
    if (capacity_ > 0) {
        bytes_.reset(new char[capacity_]);
        std::memcpy(bytes_.get(), other.bytes_.get(), capacity_);
    }
}

CellTable& CellTable::operator=(const CellTable& other) {
    if (this != &other) {
        CellTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CellTable::CellTable(CellTable&& other) noexcept
    : bytes_(std::move(other.bytes_)), capacity_(std::exchange(other.capacity_, 0)),
      entries_(std::exchange(other.entries_, 0)), columns_(std::exchange(other.columns_, 0)) {}

CellTable& CellTable::operator=(CellTable&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    capacity_ = std::exchange(other.capacity_, 0);
    entries_ = std::exchange(other.entries_, 0);
    columns_ = std::exchange(other.columns_, 0);
    return *this;
}

std::size_t CellTable::offsetOf(int entry, int column) const {
    if (entry < 1 || entry > entries_ || column < 1 || column > columns_) {
        throw std::out_of_range("no cell " + std::to_string(column) + " of entry " +
                                std::to_string(entry) + " in a table of " +
                                std::to_string(entries_) + " x " + std::to_string(columns_));
    }
    return static_cast<std::size_t>(entry - 1) * rowBytes() +
           static_cast<std::size_t>(column - 1) * kTextWidth;
}

std::string_view CellTable::cell(int entry, int column) const {
    return {bytes_.get() + offsetOf(entry, column), kTextWidth};
}

void CellTable::setCell(int entry, int column, std::string_view text) {
    fitInto(bytes_.get() + offsetOf(entry, column), text);
}

void CellTable::reserveEntries(std::size_t entries) {
    const std::size_t needed = entries * rowBytes();
    if (needed <= capacity_) {
        return;
    }
    const std::size_t grown = std::max(needed, capacity_ * 2);
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (usedBytes() > 0) {
        std::memcpy(bigger.get(), bytes_.get(), usedBytes());
    }
    bytes_ = std::move(bigger);
    capacity_ = grown;
}

void CellTable::matchWidth(int columns) {
    if (entries_ == 0) {
        columns_ = columns;
    } else if (columns != columns_) {
        throw std::invalid_argument("an entry of " + std::to_string(columns) +
                                    " cells cannot join entries of " + std::to_string(columns_));
    }
}

int CellTable::appendEntries(int count) {
    if (count < 0) {
        throw std::invalid_argument("a negative number of entries");
    }
    const int first = entries_ + 1;
    reserveEntries(static_cast<std::size_t>(entries_) + static_cast<std::size_t>(count));
    if (count > 0 && columns_ > 0) {
        std::memset(bytes_.get() + usedBytes(), ' ', static_cast<std::size_t>(count) * rowBytes());
    }
    entries_ += count;
    return first;
}

bool CellTable::holds(std::string_view text) const {
    if (!bytes_ || text.empty()) {
        return false;
    }
    // std::less orders pointers into different objects too, where < does not.
    const std::less<const char*> before;
    const char* begin = bytes_.get();
    return !before(text.data(), begin) && before(text.data(), begin + capacity_);
}

void CellTable::appendEntry(std::initializer_list<std::string_view> cells) {
    for (const std::string_view text : cells) {
        if (holds(text)) {
            // The reservation below may free the block the cells are read from.
            CellTable one;
            one.appendEntry(cells);
            appendEntries(one);
            return;
        }
    }
    matchWidth(static_cast<int>(cells.size()));
    reserveEntries(static_cast<std::size_t>(entries_) + 1);
    char* out = bytes_.get() + usedBytes();
    for (const std::string_view text : cells) {
        fitInto(out, text);
        out += kTextWidth;
    }
    ++entries_;
}

void CellTable::appendEntries(const CellTable& from) {
    if (from.entries_ == 0) {
        return;
    }
    matchWidth(from.columns_);
    // `from` may be this table: its block is read only after the reservation may have moved it,
    // and the copy lands behind what it copies.
    reserveEntries(static_cast<std::size_t>(entries_) + static_cast<std::size_t>(from.entries_));
    if (from.usedBytes() > 0) {
        std::memcpy(bytes_.get() + usedBytes(), from.bytes_.get(), from.usedBytes());
    }
    entries_ += from.entries_;
}

void CellTable::appendEntry(const CellTable& from, int entry) {
    if (entry < 1 || entry > from.entries_) {
        throw std::out_of_range("no entry " + std::to_string(entry) + " to copy");
    }
    matchWidth(from.columns_);
    reserveEntries(static_cast<std::size_t>(entries_) + 1); // before reading `from`, as above
    if (rowBytes() > 0) {
        std::memcpy(bytes_.get() + usedBytes(),
                    from.bytes_.get() + static_cast<std::size_t>(entry - 1) * rowBytes(),
                    rowBytes());
    }
    ++entries_;
}

void CellTable::removeMarked(const std::vector<bool>& marked) {
    if (marked.size() != static_cast<std::size_t>(entries_)) {
        throw std::invalid_argument("one mark per entry is needed");
    }
    const std::size_t row = rowBytes();
    int kept = 0;
    for (int e = 0; e < entries_; ++e) {
        if (marked[static_cast<std::size_t>(e)]) {
            continue;
        }
        if (kept != e && row > 0) {
            // Kept entries only move towards the front, never past one not yet looked at.
            std::memmove(bytes_.get() + static_cast<std::size_t>(kept) * row,
                         bytes_.get() + static_cast<std::size_t>(e) * row, row);
        }
        ++kept;
    }
    entries_ = kept;
}

void CellTable::insertColumn(int at) {
    if (at < 1 || at > columns_ + 1) {
        throw std::out_of_range("no place " + std::to_string(at) + " for a new column among " +
                                std::to_string(columns_));
    }
    const std::size_t before = static_cast<std::size_t>(at - 1) * kTextWidth;
    const std::size_t oldRow = rowBytes();
    const std::size_t newRow = oldRow + kTextWidth;
    const std::size_t size = static_cast<std::size_t>(entries_) * newRow;
    std::unique_ptr<char[]> reshaped(size > 0 ? new char[size] : nullptr);
    for (std::size_t e = 0; e < static_cast<std::size_t>(entries_); ++e) {
        const char* from = bytes_.get() + e * oldRow;
        char* to = reshaped.get() + e * newRow;
        std::memcpy(to, from, before);
        std::memset(to + before, ' ', kTextWidth);
        std::memcpy(to + before + kTextWidth, from + before, oldRow - before);
    }
    bytes_ = std::move(reshaped);
    capacity_ = size;
    ++columns_;
}

void CellTable::removeColumn(int at) {
    if (at < 1 || at > columns_) {
        throw std::out_of_range("no column " + std::to_string(at) + " to remove among " +
                                std::to_string(columns_));
    }
    const std::size_t before = static_cast<std::size_t>(at - 1) * kTextWidth;
    const std::size_t oldRow = rowBytes();
    const std::size_t newRow = oldRow - kTextWidth;
    const std::size_t after = oldRow - before - kTextWidth;
    // In place: every part moves towards the front, onto bytes already moved or removed.
    char* block = bytes_.get();
    for (std::size_t e = 0; e < static_cast<std::size_t>(entries_); ++e) {
        std::memmove(block + e * newRow, block + e * oldRow, before);
        std::memmove(block + e * newRow + before, block + e * oldRow + before + kTextWidth, after);
    }
    --columns_;
}

void CellTable::swapColumns(int a, int b) {
    if (a < 1 || a > columns_ || b < 1 || b > columns_) {
        throw std::out_of_range("no columns " + std::to_string(a) + " and " + std::to_string(b) +
                                " to swap among " + std::to_string(columns_));
    }
    if (a == b) {
        return;
    }
    for (int e = 1; e <= entries_; ++e) {
        char* first = bytes_.get() + offsetOf(e, a);
        std::swap_ranges(first, first + kTextWidth, bytes_.get() + offsetOf(e, b));
    }
}

bool operator==(const CellTable& a, const CellTable& b) {
    if (a.entries_ != b.entries_) {
        return false;
    }
    if (a.entries_ == 0) {
        return true;
    }
    return a.columns_ == b.columns_ &&
           (a.usedBytes() == 0 || std::memcmp(a.bytes_.get(), b.bytes_.get(), a.usedBytes()) == 0);
}

char* CellBlock::overwrite(CellTable& table, int entries, int columns) {
    if (entries < 0 || columns < 0) {
        throw std::invalid_argument("a cell table cannot have a negative size");
    }
    CellTable fresh;
    fresh.columns_ = columns;
    fresh.capacity_ = static_cast<std::size_t>(entries) * fresh.rowBytes();
    if (fresh.capacity_ > 0) {
        // Left unset: the decoder writes every byte, and setting them first would cost a pass.
        fresh.bytes_.reset(new char[fresh.capacity_]);
    }
    fresh.entries_ = entries;
    table = std::move(fresh);
    return table.bytes_.get();
}

} // namespace korvo
