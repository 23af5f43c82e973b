#pragma once

#include "db/files.h"
#include "db/model.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo {

inline constexpr std::string_view kBuild2Key = "31415926535897932384";
inline constexpr std::size_t kBuild2TextWidth = 20;

// Throws DbError when a code would fall below 0.
std::string unscrambleBuild2(std::string_view text20);

// The identifier kept from an unscrambled build-2 identifier field, as a 10-character FolderID.
std::string extractBuild2Id(std::string_view unscrambled20);

// Reads a build-2 file held in memory into a build-3 database with fresh folder identifiers.
Database decodeBuild2(std::string_view bytes, FolderIdGenerator& ids);

Database importBuild2(FileLayer& files, const std::filesystem::path& dir, FolderIdGenerator& ids);

} // namespace korvo
