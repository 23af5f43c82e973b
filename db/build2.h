#pragma once

#include "db/files.h"
#include "db/model.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo {

// The digits the old build scrambled with. A build setting rather than a literal in the code, so
// that a build for files written with other digits needs no change to the source.
#ifndef KORVO_BUILD2_KEY
#define KORVO_BUILD2_KEY "31415926535897932384"
#endif
inline constexpr std::string_view kBuild2Key = KORVO_BUILD2_KEY;

constexpr bool isBuild2Key(std::string_view key) {
    if (key.size() != 20) {
        return false;
    }
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}
static_assert(isBuild2Key(kBuild2Key), "KORVO_BUILD2_KEY must be 20 decimal digits");
inline constexpr std::size_t kBuild2TextWidth = 20;

// Throws DbError when a code would fall below 0.
std::string unscrambleBuild2(std::string_view text20);

// The identifier kept from an unscrambled build-2 identifier field, as a 10-character FolderID.
std::string extractBuild2Id(std::string_view unscrambled20);

// Reads a build-2 file held in memory into a build-3 database with fresh folder identifiers.
Database decodeBuild2(std::string_view bytes, FolderIdGenerator& ids);

Database importBuild2(FileLayer& files, const std::filesystem::path& dir, FolderIdGenerator& ids);

} // namespace korvo
