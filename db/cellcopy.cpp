#include "db/cellcopy.h"

#include "db/model.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <algorithm>
#include <array>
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
// writes whole aligned 32-byte chunks keeps its pace; measured, the insert's plain loop then ran at
// 2x a bare copy of the same cells and the planned chunks at 1.1-1.25x. Each chunk is one load of
// the source laid over blanks, with its offset and mask fixed when the program is compiled, one
// plan for each column count up to kWideCopyColumns. One load is enough: a 30-byte blank cell
// inside a 32-byte chunk with source bytes on both sides would have to start at an odd place.
constexpr int kWidth = static_cast<int>(kTextWidth);
constexpr int kChunk = 32;

// Chunk bytes [begin, end) are the source bytes from `offset + begin` on: one 32-byte load at
// `offset`, counted from the start of the period's source. The other bytes are blanks.
struct Chunk {
    bool source = false;
    int offset = 0;
    int begin = 0;
    int end = 0;
};

// One period of the output: the fewest whole entries that fill a whole number of chunks, so
// that every period starts where a chunk does.
template <int Columns> struct AppendPlan {
    static constexpr int rowIn = Columns * kWidth;
    static constexpr int rowOut = rowIn + kWidth;
    static constexpr int period = std::lcm(rowOut, kChunk);
    static constexpr int rows = period / rowOut;
    static constexpr int chunks = period / kChunk;

    struct Made {
        std::array<Chunk, chunks> chunk{};
        bool fits = true; // no chunk needs more than one load
        int lowest = 0;   // the lowest offset a load starts at
        int furthest = 0; // the furthest byte past the period's source that a load reads
    };

    static constexpr Made make() {
        Made m;
        for (int j = 0; j < chunks; ++j) {
            Chunk& c = m.chunk[static_cast<std::size_t>(j)];
            for (int i = 0; i < kChunk; ++i) {
                const int at = kChunk * j + i;
                const int row = at / rowOut;
                const int place = at % rowOut;
                if (place >= rowIn) {
                    continue;
                }
                if (!c.source) {
                    c = {true, row * rowIn + place - i, i, i + 1};
                } else if (c.end == i) {
                    ++c.end;
                } else {
                    m.fits = false;
                }
            }
            if (c.source) {
                m.lowest = std::min(m.lowest, c.offset);
                m.furthest = std::max(m.furthest, c.offset + kChunk - rows * rowIn);
            }
        }
        return m;
    }

    static constexpr Made made = make();
    static_assert(made.fits, "a chunk that needs more than one load");
    static_assert(made.lowest >= 0, "a load before the period's source");
    // Entries that must follow the last period, so that its loads stay within the source.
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

template <int Begin, int End>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i laidOver(__m256i under,
                                                                    const char* load) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(load));
    if constexpr (Begin == 0 && End == kChunk) {
        return bytes;
    } else {
        const __m256i mask =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kMask<Begin, End>.data()));
        return _mm256_blendv_epi8(under, bytes, mask);
    }
}

template <int Columns, int J>
[[gnu::always_inline, gnu::target("avx2")]] inline void writeChunk(char* to, const char* from,
                                                                   __m256i blanks) {
    constexpr Chunk c = AppendPlan<Columns>::made.chunk[J];
    __m256i out = blanks;
    if constexpr (c.source) {
        out = laidOver<c.begin, c.end>(out, from + c.offset);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + kChunk * J), out);
}

template <int Columns, int... J>
[[gnu::always_inline, gnu::target("avx2")]] inline void
writePeriod(char* to, const char* from, __m256i blanks,
            std::integer_sequence<int, J...> /*chunks*/) {
    (writeChunk<Columns, J>(to, from, blanks), ...);
}

template <int Columns>
[[gnu::target("avx2")]] WideRows appendPlanned(char* to, const char* from, int entries) {
    using Plan = AppendPlan<Columns>;
    // The first entry whose output starts on a chunk boundary: the starts of `rows` entries in a
    // row take every place the block's alignment leaves them.
    int first = 0;
    while (first < Plan::rows &&
           reinterpret_cast<std::uintptr_t>(to + first * Plan::rowOut) % kChunk != 0) {
        ++first;
    }
    const int periods = (entries - first - Plan::slackRows) / Plan::rows;
    if (first == Plan::rows || periods <= 0) {
        return {};
    }
    to += first * Plan::rowOut;
    from += first * Plan::rowIn;
    const __m256i blanks = _mm256_set1_epi8(' ');
    for (int p = 0; p < periods; ++p, to += Plan::period, from += Plan::rows * Plan::rowIn) {
        writePeriod<Columns>(to, from, blanks, std::make_integer_sequence<int, Plan::chunks>{});
    }
    return {first, periods * Plan::rows};
}

using Planned = WideRows (*)(char*, const char*, int);

template <int... C>
constexpr std::array<Planned, sizeof...(C)> plansFor(std::integer_sequence<int, C...> /*c*/) {
    return {&appendPlanned<C + 1>...};
}

} // namespace

bool wideCellCopies() {
    return __builtin_cpu_supports("avx2");
}

WideRows appendBlankCellWide(char* to, const char* from, int entries, int columns) {
    if (columns < 1 || columns > kWideCopyColumns || !wideCellCopies()) {
        return {};
    }
    static constexpr std::array<Planned, kWideCopyColumns> plans =
        plansFor(std::make_integer_sequence<int, kWideCopyColumns>{});
    return plans[static_cast<std::size_t>(columns - 1)](to, from, entries);
}

#else

bool wideCellCopies() {
    return false;
}

WideRows appendBlankCellWide(char* /*to*/, const char* /*from*/, int /*entries*/, int /*columns*/) {
    return {};
}

#endif

} // namespace korvo
