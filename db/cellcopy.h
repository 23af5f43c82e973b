#pragma once

// Wide copies behind the reshaping of a cell table, for db/cells.cpp (and its tests) only.

namespace korvo {

// The entries a wide copy wrote: [first, first + count). The caller writes the others.
struct WideRows {
    int first = 0;
    int count = 0;
};

// Whether this processor and build have the wide copies, and the most columns they serve.
bool wideCellCopies();
inline constexpr int kWideCopyColumns = 6;

// Copies the entries of `columns` cells each from `from` to `to`, every one with a blank cell
// appended, for as many entries as the wide copy serves: none where the processor or the compiler
// has no 32-byte stores, or where it holds no plan for that many columns. The blocks must not
// overlap.
WideRows appendBlankCellWide(char* to, const char* from, int entries, int columns);

// Copies the entries of `columns` cells each from `from` to `to` with cells `a` and `b` swapped,
// for as many entries as the wide copy serves. The blocks must not overlap.
WideRows swapCellsWide(char* to, const char* from, int entries, int columns, int a, int b);

// Removing cell `at` from every entry of `columns` cells in place in `block`: the entries the
// wide copy serves, without touching the block, and then the removal from those entries. Every
// entry before them must be in its new place first, since their old cells lie where these go.
WideRows plannedRemoval(const char* block, int entries, int columns, int at);
void removeCellWide(char* block, WideRows rows, int columns, int at);

} // namespace korvo
