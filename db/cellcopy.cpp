#include "db/cellcopy.h"

#include "db/model.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#define KORVO_WIDE_CELL_COPY 1
#endif

namespace korvo {

#ifdef KORVO_WIDE_CELL_COPY
namespace {

// Why whole planned chunks: cells are 30 bytes, so a store per cell crosses a cache line every
// other time. On a shared machine such stores at times take twice as long, while a copy that
// writes whole aligned 32-byte chunks keeps its pace. Measured on one folder of 8,189 entries of
// three columns, the cell-by-cell loops then ran at up to 2x a bare copy of the same cells; the
// planned chunks stayed at 1.2x (insert), 0.7x (remove) and 1.1x (swap). Each chunk is one or
// two loads of the source laid over blanks, with offsets and masks fixed when the program is
// compiled: one plan for each shape of entry, so their number grows with the square (removals)
// and the cube (swaps) of the columns served, and kWideCopyColumns stops at six to keep the build
// quick. Wider tables take the cell-by-cell loops.
constexpr int kWidth = static_cast<int>(kTextWidth);
constexpr int kChunk = 32;

// Chunk bytes [begin, end) are the source bytes from `offset + begin` on: one 32-byte load at
// `offset`, counted from the start of the period's source.
struct Run {
    int offset = 0;
    int begin = 0;
    int end = 0;
};

// Two runs are enough: a new run starts only where a cell starts, at an even place, and a third
// would need two such places 30 bytes apart inside one chunk, at 1 and 31.
struct Chunk {
    std::array<Run, 2> runs{};
    int runCount = 0;
};

// A shape says where in the old entry each byte of the new entry comes from, or -1 for a blank.
template <int Columns> struct Append {
    static constexpr int rowIn = Columns * kWidth;
    static constexpr int rowOut = rowIn + kWidth;
    static constexpr int sourceOf(int place) { return place < rowIn ? place : -1; }
};

template <int Columns, int At> struct Remove {
    static constexpr int rowIn = Columns * kWidth;
    static constexpr int rowOut = rowIn - kWidth;
    static constexpr int sourceOf(int place) {
        return place < (At - 1) * kWidth ? place : place + kWidth;
    }
};

template <int Columns, int A, int B> struct Swap {
    static constexpr int rowIn = Columns * kWidth;
    static constexpr int rowOut = rowIn;
    static constexpr int sourceOf(int place) {
        const int cell = place / kWidth;
        const int from = cell == A - 1 ? B - 1 : cell == B - 1 ? A - 1 : cell;
        return from * kWidth + place % kWidth;
    }
};

// One period of the output: the fewest whole entries that fill a whole number of chunks, so
// that every period starts where a chunk does.
template <class Shape> struct Plan {
    static constexpr int rowIn = Shape::rowIn;
    static constexpr int rowOut = Shape::rowOut;
    static constexpr int period = std::lcm(rowOut, kChunk);
    static constexpr int rows = period / rowOut;
    static constexpr int chunks = period / kChunk;

    struct Made {
        std::array<Chunk, chunks> chunk{};
        bool fits = true; // no chunk needs more than two loads
        int lowest = 0;   // the lowest offset a load starts at
        int furthest = 0; // the furthest byte past the period's source that a load reads
    };

    static constexpr Made make() {
        Made m;
        for (int j = 0; j < chunks; ++j) {
            Chunk& c = m.chunk[static_cast<std::size_t>(j)];
            for (int i = 0; i < kChunk; ++i) {
                const int at = kChunk * j + i;
                const int place = Shape::sourceOf(at % rowOut);
                if (place < 0) {
                    continue;
                }
                const int source = at / rowOut * rowIn + place;
                Run* last =
                    c.runCount > 0 ? &c.runs[static_cast<std::size_t>(c.runCount - 1)] : nullptr;
                if (last != nullptr && last->end == i && last->offset + i == source) {
                    ++last->end;
                } else if (c.runCount < 2) {
                    c.runs[static_cast<std::size_t>(c.runCount++)] = {source - i, i, i + 1};
                } else {
                    m.fits = false;
                }
            }
            for (int r = 0; r < c.runCount; ++r) {
                const Run& run = c.runs[static_cast<std::size_t>(r)];
                m.lowest = std::min(m.lowest, run.offset);
                m.furthest = std::max(m.furthest, run.offset + kChunk - rows * rowIn);
            }
        }
        return m;
    }

    static constexpr Made made = make();
    static_assert(made.fits, "a chunk that needs more than two loads");
    // Entries that must come before the first period and after the last, so that their loads
    // stay within the source.
    static constexpr int leadRows = made.lowest >= 0 ? 0 : (rowIn - 1 - made.lowest) / rowIn;
    static constexpr int slackRows = made.furthest <= 0 ? 0 : (made.furthest + rowIn - 1) / rowIn;
};

template <int Begin, int End> constexpr std::array<char, kChunk> maskOf() {
    std::array<char, kChunk> m{};
    for (int i = Begin; i < End; ++i) {
        m[static_cast<std::size_t>(i)] = static_cast<char>(0xFF);
    }
    return m;
}
template <int Begin, int End>
alignas(kChunk) inline constexpr std::array<char, kChunk> kMask = maskOf<Begin, End>();

template <Run R>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i laidOver(__m256i under,
                                                                    const char* from) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + R.offset));
    if constexpr (R.begin == 0 && R.end == kChunk) {
        return bytes;
    } else {
        const __m256i mask =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kMask<R.begin, R.end>.data()));
        return _mm256_blendv_epi8(under, bytes, mask);
    }
}

// Both loads come before the store, and in a removal a byte taken from the source never lies
// below the chunk it goes to (takesFromFurtherOn), so that it can write over its own source.
template <class P, int J>
[[gnu::always_inline, gnu::target("avx2")]] inline void writeChunk(char* to, const char* from,
                                                                   __m256i blanks) {
    constexpr Chunk c = P::made.chunk[J];
    __m256i out = blanks;
    if constexpr (c.runCount > 0) {
        out = laidOver<c.runs[0]>(out, from);
    }
    if constexpr (c.runCount > 1) {
        out = laidOver<c.runs[1]>(out, from);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + kChunk * J), out);
}

template <class P, int... J>
[[gnu::always_inline, gnu::target("avx2")]] inline void
writePeriod(char* to, const char* from, __m256i blanks,
            std::integer_sequence<int, J...> /*chunks*/) {
    (writeChunk<P, J>(to, from, blanks), ...);
}

template <class P>
[[gnu::target("avx2")]] void writePeriods(char* to, const char* from, int periods) {
    const __m256i blanks = _mm256_set1_epi8(' ');
    for (int p = 0; p < periods; ++p, to += P::period, from += P::rows * P::rowIn) {
        writePeriod<P>(to, from, blanks, std::make_integer_sequence<int, P::chunks>{});
    }
}

// The entries served: from the first whose output starts on a chunk boundary (the starts of
// `rows` entries in a row take every place the block's alignment leaves them) and whose loads
// find source before them, whole periods, and room after them for the last period's loads.
template <class P> WideRows servedRows(const char* to, int entries) {
    if (entries <= P::leadRows) {
        return {};
    }
    int first = P::leadRows;
    while (first < P::leadRows + P::rows &&
           reinterpret_cast<std::uintptr_t>(to + first * P::rowOut) % kChunk != 0) {
        ++first;
    }
    const int periods = (entries - first - P::slackRows) / P::rows;
    if (first == P::leadRows + P::rows || periods <= 0) {
        return {};
    }
    return {first, periods * P::rows};
}

template <class P> void writeServed(char* to, const char* from, WideRows rows) {
    writePeriods<P>(to + static_cast<std::ptrdiff_t>(rows.first) * P::rowOut,
                    from + static_cast<std::ptrdiff_t>(rows.first) * P::rowIn,
                    rows.count / P::rows);
}

template <class Shape> WideRows copyPlanned(char* to, const char* from, int entries) {
    using P = Plan<Shape>;
    const WideRows rows = servedRows<P>(to, entries);
    writeServed<P>(to, from, rows);
    return rows;
}

// A copy into a new block: the entries it wrote.
using CopyFn = WideRows (*)(char*, const char*, int);

template <int... C>
constexpr std::array<CopyFn, sizeof...(C)> appendPlans(std::integer_sequence<int, C...> /*c*/) {
    return {&copyPlanned<Append<C + 1>>...};
}

constexpr std::array<CopyFn, kWideCopyColumns> kAppendPlans =
    appendPlans(std::make_integer_sequence<int, kWideCopyColumns>{});

struct RemoveFns {
    WideRows (*served)(const char*, int) = nullptr;
    void (*write)(char*, WideRows) = nullptr;
};

// In place, every byte of an entry must come from its own place or one further on.
template <class Shape> constexpr bool takesFromFurtherOn() {
    for (int place = 0; place < Shape::rowOut; ++place) {
        if (Shape::sourceOf(place) < place) {
            return false;
        }
    }
    return Shape::rowIn >= Shape::rowOut;
}

template <class Shape> WideRows removalServed(const char* block, int entries) {
    return servedRows<Plan<Shape>>(block, entries);
}

template <class Shape> void removalWrite(char* block, WideRows rows) {
    static_assert(takesFromFurtherOn<Shape>(), "a removal that writes over cells not yet read");
    writeServed<Plan<Shape>>(block, block, rows);
}

constexpr int kShapes = kWideCopyColumns + 1;

// Indexed by columns * kShapes + at; none where there is no column `at` to remove, or where
// removing it leaves no cell.
template <int I> constexpr RemoveFns removeFnsAt() {
    constexpr int columns = I / kShapes;
    constexpr int at = I % kShapes;
    if constexpr (columns >= 2 && at >= 1 && at <= columns) {
        return {&removalServed<Remove<columns, at>>, &removalWrite<Remove<columns, at>>};
    } else {
        return {};
    }
}

template <int... I>
constexpr std::array<RemoveFns, sizeof...(I)> removePlans(std::integer_sequence<int, I...> /*i*/) {
    return {removeFnsAt<I>()...};
}

constexpr std::array<RemoveFns, kShapes* kShapes> kRemovePlans =
    removePlans(std::make_integer_sequence<int, kShapes * kShapes>{});

RemoveFns removeFnsFor(int columns, int at) {
    if (columns < 1 || columns > kWideCopyColumns || at < 1 || at > columns || !wideCellCopies()) {
        return {};
    }
    return kRemovePlans[static_cast<std::size_t>(columns * kShapes + at)];
}

// Indexed by (columns * kShapes + a) * kShapes + b; none but for 1 <= a < b <= columns.
template <int I> constexpr CopyFn swapFnAt() {
    constexpr int columns = I / (kShapes * kShapes);
    constexpr int a = I / kShapes % kShapes;
    constexpr int b = I % kShapes;
    if constexpr (a >= 1 && a < b && b <= columns) {
        return &copyPlanned<Swap<columns, a, b>>;
    } else {
        return nullptr;
    }
}

template <int... I>
constexpr std::array<CopyFn, sizeof...(I)> swapPlans(std::integer_sequence<int, I...> /*i*/) {
    return {swapFnAt<I>()...};
}

constexpr std::array<CopyFn, kShapes* kShapes* kShapes> kSwapPlans =
    swapPlans(std::make_integer_sequence<int, kShapes * kShapes * kShapes>{});

} // namespace

bool wideCellCopies() {
    return __builtin_cpu_supports("avx2");
}

WideRows appendBlankCellWide(char* to, const char* from, int entries, int columns) {
    if (columns < 1 || columns > kWideCopyColumns || entries <= 0 || !wideCellCopies()) {
        return {};
    }
    return kAppendPlans[static_cast<std::size_t>(columns - 1)](to, from, entries);
}

WideRows swapCellsWide(char* to, const char* from, int entries, int columns, int a, int b) {
    if (a > b) {
        std::swap(a, b);
    }
    if (columns < 1 || columns > kWideCopyColumns || a < 1 || a == b || b > columns ||
        entries <= 0 || !wideCellCopies()) {
        return {};
    }
    const CopyFn fn = kSwapPlans[static_cast<std::size_t>((columns * kShapes + a) * kShapes + b)];
    return fn(to, from, entries);
}

WideRows plannedRemoval(const char* block, int entries, int columns, int at) {
    const RemoveFns fns = removeFnsFor(columns, at);
    return fns.served == nullptr || entries <= 0 ? WideRows{} : fns.served(block, entries);
}

void removeCellWide(char* block, WideRows rows, int columns, int at) {
    const RemoveFns fns = removeFnsFor(columns, at);
    if (fns.write != nullptr && rows.count > 0) {
        fns.write(block, rows);
    }
}

#else

bool wideCellCopies() {
    return false;
}

WideRows appendBlankCellWide(char* /*to*/, const char* /*from*/, int /*entries*/, int /*columns*/) {
    return {};
}

WideRows plannedRemoval(const char* /*block*/, int /*entries*/, int /*columns*/, int /*at*/) {
    return {};
}

void removeCellWide(char* /*block*/, WideRows /*rows*/, int /*columns*/, int /*at*/) {}

WideRows swapCellsWide(char* /*to*/, const char* /*from*/, int /*entries*/, int /*columns*/,
                       int /*a*/, int /*b*/) {
    return {};
}

#endif

} // namespace korvo
