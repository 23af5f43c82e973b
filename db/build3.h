#pragma once

#include "db/charset.h"
#include "db/files.h"
#include "db/model.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

inline constexpr int kCodecAddend = 1;  // A
inline constexpr int kCodecModulus = 3; // M
inline constexpr int kMaxTexts = 32767;

inline constexpr const char* kDataFile = "korvo.dat";
inline constexpr const char* kBackupFile = "korvo.bak";

// What a file said after its last folder. Older builds stop reading there, so the settings they
// do not know go into a block after the folders, which they leave alone.
enum class SettingsBlock {
    absent,  // nothing, or bytes that do not start with the block's magic: the defaults
    read,    // a whole block: the settings it holds
    damaged, // the magic, but a wrong version, length, checksum or value: the defaults
};

// The settings block: magic, version, the length of its records (32-bit little-endian), the
// records (tag, 16-bit little-endian length, value) and a CRC-32 of everything before it.
inline constexpr std::string_view kSettingsMagic = "KVEX";
inline constexpr std::uint8_t kSettingsVersion = 1;
inline constexpr std::size_t kSettingsHeaderBytes = 4 + 1 + 4;
inline constexpr std::size_t kSettingsMostRecordBytes = 64 * 1024;
enum SettingsTag : std::uint8_t {
    kTagClearClipboardSeconds = 1, // 16-bit little-endian, 0 to 999
    kTagLockAfterMinutes = 2,      // 16-bit little-endian, 0 to 999
    kTagColumnHidden = 3,          // column number 1 to C, then 1 hidden or 0 shown
};

// The bytes of a build-3 file, the settings block included where a setting differs from its
// default. Checks the whole database first (every text storable at its place,
// counts within their widths, at most 32,767 texts) and throws DbError when anything cannot be
// stored.
// Scrambled for korvo.dat written as it is; plain for the bytes an encrypted file seals, where
// every byte fits at every place.
std::string encodeBuild3(const Database& db, TextStorage storage);

// Reads a build-3 file held in memory. A file that ends before its counts are met, a negative
// count, no columns or folders, too many texts, or a byte that decodes below 0 throw DbError.
// Bytes after the last folder are a settings block when they start with its magic, and are
// otherwise ignored; a damaged block leaves the settings at their defaults and is told in `block`.
// A file whose first byte is an encrypted file's throws DbError kErrEncrypted. `storage` as for
// encodeBuild3: scrambled for a file read from disk, plain for what an encrypted file held.
Database decodeBuild3(std::string_view bytes, TextStorage storage, SettingsBlock* block = nullptr);

// Reads a build-3 file from an open file, the fields `pieceBytes` at a time (at least 30) and the
// cells straight into their tables, exactly as decodeBuild3 reads the same bytes in memory.
// Always scrambled: a file stored plain is an encrypted one, decrypted in memory and read with
// decodeBuild3.
inline constexpr std::size_t kReadPieceBytes = 64 * 1024;
Database readBuild3(ReadFile& file, std::size_t pieceBytes = kReadPieceBytes,
                    SettingsBlock* block = nullptr);

// The files that hold the database of a folder. Where korvo.dat is a symbolic link (into a synced
// folder, say), the database is the file the link leads to, and its backup and the new file of a
// save lie beside that file, named after it, so that the link stays and its target is updated.
struct DataFiles {
    std::filesystem::path data;        // korvo.dat, or the file its links lead to
    std::filesystem::path backup;      // korvo.bak: `data` with ".dat" made ".bak", or ".bak" added
    std::filesystem::path fresh;       // korvo.dat.new: `data` + ".new"
    std::filesystem::path freshBackup; // korvo.bak.new: `backup` + ".new"
    bool throughLink = false;
    std::filesystem::path folder() const { return data.parent_path(); }
};
DataFiles locateDataFiles(FileLayer& files, const std::filesystem::path& dir);

// Where korvo.dat is a link whose target does not exist (its folder is not mounted yet, say):
// that target. Nothing is to be written then, or a second, new database would appear.
std::optional<std::filesystem::path> missingLinkTarget(FileLayer& files,
                                                       const std::filesystem::path& dir);

// 0 when korvo.dat is missing or empty, otherwise its first byte. A korvo.dat link whose target
// is missing throws.
std::uint8_t probeDatabaseBuild(FileLayer& files, const std::filesystem::path& dir);

// Writes the database as korvo.dat, keeping the previous file as korvo.bak. korvo.dat holds
// either the previous or the new database, complete, whatever fails. Through a link whose target
// is missing it writes nothing and throws. The file is scrambled: a run that encrypts saves
// through its Session. Returns the links and special files it removed at korvo.bak and the names
// of its new files (see Session::removedAtSave).
std::vector<std::filesystem::path> saveDatabase(const Database& db, FileLayer& files,
                                                const std::filesystem::path& dir);

// Reads a scrambled korvo.dat; an encrypted one throws DbError kErrEncrypted.
Database loadDatabase(FileLayer& files, const std::filesystem::path& dir,
                      SettingsBlock* block = nullptr);

} // namespace korvo
