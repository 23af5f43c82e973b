#pragma once

#include "db/model.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::test {

// A cell table's cells, entry by entry, as stored (30 characters each).
using Rows = std::vector<std::vector<std::string>>;
Rows contents(const CellTable& t);
// The rows as a table stores them: every cell fitted to 30 characters.
Rows fitted(Rows rows);

// A fresh directory of its own under the system's temporary directory, removed with everything in
// it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The views' order of sibling texts as far as db/ can tell it: letter case ignored, equal texts
// keeping their places (a SiblingOrder).
std::vector<std::size_t> foldedOrder(const std::vector<std::string_view>& texts);

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view bytes);

// For a death test's child: lets the address space grow by only 256 KiB more, runs `f` and exits
// with 0 when it throws DbError `expectedError`; 1 for another DbError, 2 when memory ran out, 3
// when nothing was thrown. A reader that sized its arrays from a damaged count before checking
// that the bytes exist runs out of memory here.
[[noreturn]] void runWithLittleMemory(const std::function<void()>& f, int expectedError);

} // namespace korvo::test
