#include "db/cellblock.h"
#include "db/model.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace korvo {

namespace {
// The text may be a cell of the same table, even this one.
void fitInto(char* cell, std::string_view text) {
    const std::size_t n = std::min(text.size(), kTextWidth);
    // An empty text may have no characters at all to point at, and memmove takes none.
    if (n > 0) {
        std::memmove(cell, text.data(), n);
    }
    std::memset(cell + n, ' ', kTextWidth - n);
}
} // namespace

void CellTable::wipe() {
    if (bytes_) {
        sodium_memzero(bytes_.get(), capacity_);
    }
    entries_ = 0;
}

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

namespace {
// Whole cells are moved with a copy of constant size, which the compiler turns into a few
// instructions in place: a call per cell, or per part of a row, would cost more than the bytes.
void copyCell(char* to, const char* from) {
    std::memcpy(to, from, kTextWidth);
}
constexpr char kBlankCell[kTextWidth + 1] = "                              ";

// Two cells exchanged through registers: both are read, in pieces that do not overlap, before
// either is written. Through a cell on the stack, or in overlapping pieces, each read would wait
// for the writes before it; the exchange then takes three times as long.
void swapCells(char* a, char* b) {
    static_assert(kTextWidth == 30);
    std::uint64_t a0, a1, a2, b0, b1, b2;
    std::uint32_t a3, b3;
    std::uint16_t a4, b4;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + 8, 8);
    std::memcpy(&a2, a + 16, 8);
    std::memcpy(&a3, a + 24, 4);
    std::memcpy(&a4, a + 28, 2);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + 8, 8);
    std::memcpy(&b2, b + 16, 8);
    std::memcpy(&b3, b + 24, 4);
    std::memcpy(&b4, b + 28, 2);
    std::memcpy(a, &b0, 8);
    std::memcpy(a + 8, &b1, 8);
    std::memcpy(a + 16, &b2, 8);
    std::memcpy(a + 24, &b3, 4);
    std::memcpy(a + 28, &b4, 2);
    std::memcpy(b, &a0, 8);
    std::memcpy(b + 8, &a1, 8);
    std::memcpy(b + 16, &a2, 8);
    std::memcpy(b + 24, &a3, 4);
    std::memcpy(b + 28, &a4, 2);
}
} // namespace

void CellTable::insertColumn(int at) {
    if (at < 1 || at > columns_ + 1) {
        throw std::out_of_range("no place " + std::to_string(at) + " for a new column among " +
                                std::to_string(columns_));
    }
    const std::size_t size = static_cast<std::size_t>(entries_) * (rowBytes() + kTextWidth);
    std::unique_ptr<char[]> reshaped(size > 0 ? new char[size] : nullptr);
    const char* from = bytes_.get();
    char* to = reshaped.get();
    for (int e = 0; e < entries_; ++e) {
        for (int k = 1; k <= columns_ + 1; ++k, to += kTextWidth) {
            if (k == at) {
                copyCell(to, kBlankCell);
            } else {
                copyCell(to, from);
                from += kTextWidth;
            }
        }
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
    // In place: every cell moves towards the front by a whole number of cells, onto a cell
    // already moved or removed, so a moved cell never overlaps the place it goes to.
    char* block = bytes_.get();
    std::size_t read = 0;
    std::size_t write = 0;
    for (int e = 0; e < entries_; ++e) {
        for (int k = 1; k <= columns_; ++k, read += kTextWidth) {
            if (k == at) {
                continue;
            }
            if (write != read) {
                copyCell(block + write, block + read);
            }
            write += kTextWidth;
        }
    }
    --columns_;
}

void CellTable::swapColumns(int a, int b) {
    if (a < 1 || a > columns_ || b < 1 || b > columns_) {
        throw std::out_of_range("no columns " + std::to_string(a) + " and " + std::to_string(b) +
                                " to swap among " + std::to_string(columns_));
    }
    if (a == b || entries_ == 0) {
        return;
    }
    char* first = bytes_.get() + static_cast<std::size_t>(a - 1) * kTextWidth;
    char* second = bytes_.get() + static_cast<std::size_t>(b - 1) * kTextWidth;
    const std::size_t row = rowBytes();
    for (int e = 0; e < entries_; ++e, first += row, second += row) {
        swapCells(first, second);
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
