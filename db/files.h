#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvo {

// The file operations a save and a load need, so tests can make any step fail.
// Every failure throws DbError carrying errno and its text.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    // False only when there is no such file; any other failure to look throws.
    virtual bool exists(const std::filesystem::path& p) = 0;
    virtual std::string readAll(const std::filesystem::path& p) = 0;
    // Reads at most `n` bytes from the start.
    virtual std::string readPrefix(const std::filesystem::path& p, std::size_t n) = 0;
    // Creates `p` exclusively with owner-only permissions, writes `data`, flushes and syncs it.
    virtual void writeNewFile(const std::filesystem::path& p, std::string_view data) = 0;
    virtual void remove(const std::filesystem::path& p) = 0;
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // A second name for an existing file (a hard link); `to` must not exist.
    virtual void link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void syncDirectory(const std::filesystem::path& dir) = 0;
    // When the file was last written, in seconds since 1970 (UTC).
    virtual std::int64_t modifiedAt(const std::filesystem::path& p) = 0;
};

class PosixFileLayer : public FileLayer {
public:
    bool exists(const std::filesystem::path& p) override;
    std::string readAll(const std::filesystem::path& p) override;
    std::string readPrefix(const std::filesystem::path& p, std::size_t n) override;
    void writeNewFile(const std::filesystem::path& p, std::string_view data) override;
    void remove(const std::filesystem::path& p) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void link(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void syncDirectory(const std::filesystem::path& dir) override;
    std::int64_t modifiedAt(const std::filesystem::path& p) override;
};

[[noreturn]] void throwErrno(int err, const std::string& what);

// Gives `from` the second name `to`; where the file system keeps no second names for a file, `to`
// becomes a copy, written and synced like a new file.
void linkOrCopy(FileLayer& files, const std::filesystem::path& from,
                const std::filesystem::path& to);

} // namespace korvo
