#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::test {

// The older layout, written only to make fixtures: texts are given unscrambled and up to 20
// characters long (padded with blanks); identifiers are the raw 20-character texts the old build
// stored, from which the reader extracts the 10 it keeps.
struct Build2Folder {
    std::string parentID;
    std::string folderID;
    std::string name;
    std::vector<std::array<std::string, 3>> entries; // Name, User, Password
};

struct Build2File {
    std::string ownerName;
    std::string ownerPassword;
    std::int16_t lockStartup = 0;
    std::int16_t lockMinimized = 0;
    std::vector<Build2Folder> folders;
};

// Pads to 20 and adds key digit i at position i; throws std::invalid_argument for a text longer
// than 20 or a code that would pass 255.
std::string scrambleBuild2(std::string_view text);

std::string writeBuild2(const Build2File& file);

// Offsets into what writeBuild2 produces, for damaging it on purpose.
inline constexpr std::size_t kBuild2FolderCountAt = 49;
inline constexpr std::size_t kBuild2FoldersAt = 51;
inline constexpr std::size_t kBuild2EntryCountInFolder = 60;

void putInt16(std::string& bytes, std::size_t at, std::int16_t value);

} // namespace korvo::test
