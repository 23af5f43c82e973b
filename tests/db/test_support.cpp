/*
 * Helpers shared by the database tests: they turn tables into plain rows for comparison, provide a
 * temporary folder and whole-file reading and writing, run code under a tight memory limit, and
 * give a reference order for sorting.
 */
#include "tests/db/test_support.h"

#include "db/entries.h"
#include "db/error.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <numeric>
#include <stdexcept>
#include <stdlib.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer an allocation refused by a memory limit would end the process with
// a report (and, with no memory left to write it, hang there); the code under test must see the
// refusal as it does in a plain build.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace korvo::test {

// Entries and columns are numbered from 1. The texts are copied, so the result stays as it was
// when the table changes later.
Rows contents(const CellTable& t) {
    Rows rows;
    for (int e = 1; e <= t.entryCount(); ++e) {
        std::vector<std::string> row;
        for (int k = 1; k <= t.columnCount(); ++k) {
            row.emplace_back(t.cell(e, k));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Brings rows written as short literals into the form fitText gives. The rows are taken by value,
// so the caller's own stay unchanged.
Rows fitted(Rows rows) {
    for (auto& row : rows) {
        for (auto& cell : row) {
            cell = fitText(cell);
        }
    }
    return rows;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the
    // real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error code overload is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + p.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
}

// Does not return normally, so call it in a child process. It exits with 0 for the expected
// DbError, 1 for another DbError, 2 for a bad_alloc that got through, 3 if f returned, and 4 if no
// limit could be set.
void runWithLittleMemory(const std::function<void()>& f, int expectedError) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    constexpr rlim_t kHeadroom = 256 * 1024;
    // The first number in statm is the address space in pages. With 10000 pages of 4096 bytes the
    // limit is 40960000 + 262144 = 41222144 bytes, so small allocations may pass and a large one
    // is refused.
    const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                           kHeadroom,
                       RLIM_INFINITY};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::_Exit(4);
    }
    try {
        f();
    } catch (const DbError& e) {
        std::_Exit(e.number() == expectedError ? 0 : 1);
    } catch (const std::bad_alloc&) {
        std::_Exit(2);
    }
    std::_Exit(3);
}

std::vector<std::size_t> foldedOrder(const std::vector<std::string_view>& texts) {
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indexes, not texts, and leaves texts that fold alike in their given order: b, A, a
    // gives 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return foldCase(texts[a]) < foldCase(texts[b]);
    });
    return order;
}

} // namespace korvo::test
