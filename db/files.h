#pragma once

#include "db/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// A file open for reading from its start, piece by piece, so that a reader can put the bytes
// straight where they belong instead of holding the whole file beside what it makes of it.
class ReadFile {
public:
    virtual ~ReadFile() = default;
    // How many bytes the file holds, as far as it is read.
    virtual std::size_t size() const = 0;
    // Up to `n` bytes from where the last read ended; fewer only at the end.
    virtual std::size_t read(char* into, std::size_t n) = 0;
};

// Which file a name stands for now, and how it was last written: a file put in its place, or
// written again, has another.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Who may do what with a file, as far as a save needs to know.
struct FileAccess {
    unsigned mode = 0;      // the permission bits, set-id and sticky bits included
    bool ownedByUs = false; // the file belongs to the user the program runs as
};

// What a name stands for, a symbolic link not followed.
enum class FileKind { missing, regular, symbolicLink, folder, other };

// What writeNewFile throws for a failure after it created the file: the part it wrote is the
// caller's to remove. Any other failure of writeNewFile created nothing, and what a later look
// finds at the name is not the caller's.
class PartWritten : public DbError {
public:
    using DbError::DbError;
};

// The file operations a save and a load need, so tests can make any step fail.
// Every failure throws DbError carrying errno and its text.
//
// A synced or shared folder can be written by others: the reads, and the making private, take
// only a regular file, never follow a symbolic link and never wait on a FIFO or device; anything
// else throws DbError kErrNotAFile.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    // False only when there is no such file; any other failure to look throws.
    virtual bool exists(const std::filesystem::path& p) = 0;
    // Of `p` itself, by lstat; any failure to look other than there being no such file throws.
    virtual FileKind kindOf(const std::filesystem::path& p) = 0;
    // The whole file, which holds no more than kMostEncryptedFileBytes; a longer one throws.
    virtual std::string readAll(const std::filesystem::path& p) = 0;
    // Reads at most `n` bytes from the start.
    virtual std::string readPrefix(const std::filesystem::path& p, std::size_t n) = 0;
    // Reads no more than the first `limit` bytes.
    virtual std::unique_ptr<ReadFile> openForReading(const std::filesystem::path& p,
                                                     std::size_t limit) = 0;
    // Creates `p` exclusively with owner-only permissions whatever the umask, writes `data`,
    // flushes and syncs it.
    // A failure once `p` was created throws PartWritten.
    virtual void writeNewFile(const std::filesystem::path& p, std::string_view data) = 0;
    virtual void remove(const std::filesystem::path& p) = 0;
    // Removes the folder `p`, which must be empty.
    virtual void removeFolder(const std::filesystem::path& p) = 0;
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Swaps the files `a` and `b` name, both at once, so that a file another program puts at `b`
    // is not lost but comes out at `a`. False, with nothing done, where the file system cannot
    // swap two names; any other failure throws. Both names must exist.
    virtual bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
    // A second name for an existing file (a hard link); `to` must not exist.
    virtual void link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void syncDirectory(const std::filesystem::path& dir) = 0;
    // When the file was last written, in seconds since 1970 (UTC).
    virtual std::int64_t modifiedAt(const std::filesystem::path& p) = 0;
    // Of `p` itself: a symbolic link is not followed.
    virtual FileAccess accessOf(const std::filesystem::path& p) = 0;
    // Leaves the regular file `p` readable and writable by its owner alone.
    virtual void restrictToOwner(const std::filesystem::path& p) = 0;
    // What the symbolic link `p` holds; nothing when `p` is no symbolic link or is missing.
    virtual std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& p) = 0;
    // The identity of the regular file `p` names, a link not followed; nothing where that cannot
    // be told (then a caller compares what the file holds).
    virtual std::optional<FileIdentity> identityOf(const std::filesystem::path& p) {
        (void)p;
        return std::nullopt;
    }
};

class PosixFileLayer : public FileLayer {
public:
    bool exists(const std::filesystem::path& p) override;
    FileKind kindOf(const std::filesystem::path& p) override;
    std::string readAll(const std::filesystem::path& p) override;
    std::string readPrefix(const std::filesystem::path& p, std::size_t n) override;
    std::unique_ptr<ReadFile> openForReading(const std::filesystem::path& p,
                                             std::size_t limit) override;
    void writeNewFile(const std::filesystem::path& p, std::string_view data) override;
    void remove(const std::filesystem::path& p) override;
    void removeFolder(const std::filesystem::path& p) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;
    void link(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void syncDirectory(const std::filesystem::path& dir) override;
    std::int64_t modifiedAt(const std::filesystem::path& p) override;
    FileAccess accessOf(const std::filesystem::path& p) override;
    void restrictToOwner(const std::filesystem::path& p) override;
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& p) override;
    std::optional<FileIdentity> identityOf(const std::filesystem::path& p) override;
};

[[noreturn]] void throwErrno(int err, const std::string& what);
// The same as a PartWritten.
[[noreturn]] void throwPartWritten(int err, const std::string& what);

// Whether `p` is this user's and open to its owner alone, its mode set so where only the mode was
// wrong. False for a file of another owner, whose mode and owner this user cannot change.
bool makePrivate(FileLayer& files, const std::filesystem::path& p);

// Gives `from` the second name `to`; where the file system keeps no second names for a file, or
// `from` is not private to this user (a second name shares its mode and owner), `to` becomes a
// copy, written and synced like a new file.
void linkOrCopy(FileLayer& files, const std::filesystem::path& from,
                const std::filesystem::path& to);

} // namespace korvo
