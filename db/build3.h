#pragma once

#include "db/files.h"
#include "db/model.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvo {

inline constexpr int kCodecAddend = 1;  // A
inline constexpr int kCodecModulus = 3; // M
inline constexpr int kMaxTexts = 32767;

inline constexpr const char* kDataFile = "korvo.dat";
inline constexpr const char* kBackupFile = "korvo.bak";

// The bytes of a build-3 file. Checks the whole database first (every text storable at its place,
// counts within their widths, at most 32,767 texts) and throws DbError when anything cannot be
// stored.
std::string encodeBuild3(const Database& db);

// Reads a build-3 file held in memory. A file that ends before its counts are met, a negative
// count, no columns or folders, too many texts, or a byte that decodes below 0 throw DbError.
// Bytes after the last field are ignored.
Database decodeBuild3(std::string_view bytes);

// Reads a build-3 file from an open file, the fields `pieceBytes` at a time (at least 30) and the
// cells straight into their tables, exactly as decodeBuild3 reads the same bytes in memory.
inline constexpr std::size_t kReadPieceBytes = 64 * 1024;
Database readBuild3(ReadFile& file, std::size_t pieceBytes = kReadPieceBytes);

// 0 when korvo.dat is missing or empty, otherwise its first byte.
std::uint8_t probeDatabaseBuild(FileLayer& files, const std::filesystem::path& dir);

// Writes the database as korvo.dat, keeping the previous file as korvo.bak. korvo.dat holds
// either the previous or the new database, complete, whatever fails.
void saveDatabase(const Database& db, FileLayer& files, const std::filesystem::path& dir);

Database loadDatabase(FileLayer& files, const std::filesystem::path& dir);

} // namespace korvo
