#include "db/files.h"

#include "db/envelope.h"
#include "db/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo {

// The system's words come first and the failed step after them in brackets, as in "No such file or
// directory (opening x)". The number stays the bare errno, which linkOrCopy relies on to tell
// failures apart.
void throwErrno(int err, const std::string& what) {
    throw DbError(err, std::string(std::strerror(err)) + " (" + what + ")");
}

void throwPartWritten(int err, const std::string& what) {
    throw PartWritten(err, std::string(std::strerror(err)) + " (" + what + ")");
}

namespace {
// Sole owner of a descriptor; -1 means it owns nothing, which also covers a failed open. Copying
// is deleted because a second owner would close the same number again, perhaps after another file
// had been given it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to another owner.
    void disown() { fd_ = -1; }
    // Close reports write-back errors that some file systems hold back until then.
    int release() {
        const int rc = ::close(fd_);
        // Cleared whatever close returned: Linux frees the descriptor even when close fails, so
        // the destructor must not try again.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};
} // namespace

bool PosixFileLayer::exists(const std::filesystem::path& p) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing here;
    // linkTarget still sees the link itself.
    if (::stat(p.c_str(), &st) == 0) {
        return true;
    }
    // A file that cannot be looked at may well be there: taking it for missing would skip the
    // backup of a database that exists.
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    throwErrno(errno, "looking for " + p.filename().string());
}

FileKind PosixFileLayer::kindOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileKind::missing;
        }
        throwErrno(errno, "looking for " + p.filename().string());
    }
    if (S_ISREG(st.st_mode)) {
        return FileKind::regular;
    }
    if (S_ISLNK(st.st_mode)) {
        return FileKind::symbolicLink;
    }
    return S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other;
}

namespace {
[[noreturn]] void throwNotAFile(const std::filesystem::path& p, const std::string& doing) {
    throw DbError(kErrNotAFile, p.filename().string() +
                                    " is a link, a folder or a special file, not a regular "
                                    "file (" +
                                    doing + " " + p.filename().string() + ")");
}

// A descriptor of the regular file `p`, its status in `st`. Looked at first without following a
// link, so that nothing else is even opened, and opened so that neither a link nor a FIFO put in
// its place meanwhile is followed or waited on.
int openRegular(const std::filesystem::path& p, int flags, const std::string& doing,
                struct stat& st) {
    if (::lstat(p.c_str(), &st) != 0) {
        throwErrno(errno, doing + " " + p.filename().string());
    }
    if (!S_ISREG(st.st_mode)) {
        throwNotAFile(p, doing);
    }
    Fd fd(::open(p.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) {
            throwNotAFile(p, doing);
        }
        throwErrno(errno, doing + " " + p.filename().string());
    }
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno(errno, doing + " " + p.filename().string());
    }
    if (!S_ISREG(st.st_mode)) {
        throwNotAFile(p, doing);
    }
    const int got = fd.get();
    fd.disown();
    return got;
}

// At most `n` bytes from where `fd` stands.
std::string readUpTo(int fd, std::size_t n, const std::string& name) {
    // One buffer of the file's size, so a whole database is read in one call; the loop still
    // copes with files that grow or shrink meanwhile, or report no size.
    struct stat st {};
    std::size_t expected = 65536;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // The spare byte lets the end show without growing the buffer: a file of 100 bytes gets
        // 101, the first read returns 100, and the next still has room to ask and returns 0.
        expected = static_cast<std::size_t>(st.st_size) + 1;
    }
    std::string out(std::min(n, expected), '\0');
    std::size_t done = 0;
    while (done < n) {
        if (done == out.size()) {
            // Since done is below n, this always adds room. Without it read would be asked for 0
            // bytes, and its answer of 0 would pass for the end of the file.
            out.resize(std::min(n, out.size() * 2));
        }
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0) {
            if (errno == EINTR) {
                // A signal came before any byte was read, so nothing is lost by asking again.
                continue;
            }
            throwErrno(errno, "reading " + name);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
}
} // namespace

std::string PosixFileLayer::readPrefix(const std::filesystem::path& p, std::size_t n) {
    struct stat st {};
    Fd fd(openRegular(p, O_RDONLY, "opening", st));
    return readUpTo(fd.get(), n, p.filename().string());
}

namespace {
// Reads a regular file whose size was fixed when it was opened. Bytes appended later are not
// delivered, and a file cut short meanwhile yields fewer than size() told, so the count returned
// by read is what holds.
class PosixReadFile : public ReadFile {
public:
    PosixReadFile(int fd, std::size_t size, std::string name)
        : fd_(fd), size_(size), name_(std::move(name)) {}
    std::size_t size() const override { return size_; }
    std::size_t read(char* into, std::size_t n) override {
        // done_ never passes size_, so the subtraction cannot wrap: with 100 bytes in all and 90
        // read, a request for 64 becomes 10.
        n = std::min(n, size_ - done_);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_.get(), into + got, n - got);
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno(errno, "reading " + name_);
            }
            if (r == 0) {
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        done_ += got;
        return got;
    }

private:
    Fd fd_;
    std::size_t size_;
    std::size_t done_ = 0;
    std::string name_;
};

// What a file that tells no size (some file systems give 0) held, read beforehand.
class ReadBytes : public ReadFile {
public:
    explicit ReadBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const override { return bytes_.size(); }
    std::size_t read(char* into, std::size_t n) override {
        n = std::min(n, bytes_.size() - done_);
        std::memcpy(into, bytes_.data() + done_, n);
        done_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t done_ = 0;
};
} // namespace

std::unique_ptr<ReadFile> PosixFileLayer::openForReading(const std::filesystem::path& p,
                                                         std::size_t limit) {
    struct stat st {};
    Fd fd(openRegular(p, O_RDONLY, "opening", st));
    if (st.st_size <= 0) {
        return std::make_unique<ReadBytes>(readUpTo(fd.get(), limit, p.filename().string()));
    }
    const auto size = std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), limit);
    auto file = std::make_unique<PosixReadFile>(fd.get(), size, p.filename().string());
    fd.disown();
    return file;
}

std::string PosixFileLayer::readAll(const std::filesystem::path& p) {
    // One byte past the most, to tell a file of the most from a longer one.
    std::string bytes = readPrefix(p, kMostEncryptedFileBytes + 1);
    if (bytes.size() > kMostEncryptedFileBytes) {
        throwErrno(EFBIG, "reading " + p.filename().string());
    }
    return bytes;
}

void PosixFileLayer::writeNewFile(const std::filesystem::path& p, std::string_view data) {
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throwErrno(errno, "creating " + p.filename().string());
    }
    // The umask may have taken the owner's own bits away, and what the file holds is his alone.
    if (::fchmod(fd.get(), 0600) != 0) {
        throwPartWritten(errno, "making " + p.filename().string() + " private");
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwPartWritten(errno, "writing " + p.filename().string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        throwPartWritten(errno, "syncing " + p.filename().string());
    }
    if (fd.release() != 0) {
        throwPartWritten(errno, "closing " + p.filename().string());
    }
}

void PosixFileLayer::remove(const std::filesystem::path& p) {
    // This takes away one name only: a symbolic link goes without its target, and data with
    // another hard link stays.
    if (::unlink(p.c_str()) != 0) {
        throwErrno(errno, "deleting " + p.filename().string());
    }
}

void PosixFileLayer::removeFolder(const std::filesystem::path& p) {
    if (::rmdir(p.c_str()) != 0) {
        throwErrno(errno, "deleting the folder " + p.filename().string());
    }
}

void PosixFileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // An existing `to` is replaced in one step, so its name never stands for a missing or partial
    // file. Both names must lie on the same file system.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "renaming " + from.filename().string() + " to " + to.filename().string());
    }
}

bool PosixFileLayer::exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    // What a kernel or file system without the swap answers (some network file systems, an old
    // kernel, a sandbox that filters the call).
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        return false;
    }
    throwErrno(errno, "exchanging " + a.filename().string() + " and " + b.filename().string());
}

void PosixFileLayer::link(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "linking " + from.filename().string() + " as " + to.filename().string());
    }
}

void PosixFileLayer::syncDirectory(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, which open would refuse; it means the current
    // folder.
    const auto d = dir.empty() ? std::filesystem::path(".") : dir;
    Fd fd(::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "opening the data folder");
    }
    if (::fsync(fd.get()) != 0) {
        throwErrno(errno, "syncing the data folder");
    }
}

std::int64_t PosixFileLayer::modifiedAt(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        throwErrno(errno, "reading the time of " + p.filename().string());
    }
    return static_cast<std::int64_t>(st.st_mtime);
}

FileAccess PosixFileLayer::accessOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        throwErrno(errno, "looking at " + p.filename().string());
    }
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid == ::geteuid()};
}

void PosixFileLayer::restrictToOwner(const std::filesystem::path& p) {
    // Through a descriptor of the very file looked at: a link put at the name is not followed to
    // a file or folder of the user's elsewhere.
    // A descriptor for the name alone needs no permission, so a file of mode 0000 is made
    // private as well; it names a link itself, never what the link leads to.
    Fd fd(::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "making " + p.filename().string() + " private");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throwErrno(errno, "making " + p.filename().string() + " private");
    }
    if (!S_ISREG(st.st_mode)) {
        throwNotAFile(p, "making private");
    }
    // fchmod takes no such descriptor; its entry in /proc is the very file looked at.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::chmod(self.c_str(), 0600) == 0) {
        return;
    }
    if (errno != ENOENT) {
        throwErrno(errno, "making " + p.filename().string() + " private");
    }
    // Without /proc: a descriptor that reads it, which a file of mode 0000 does not give.
    Fd readable(openRegular(p, O_RDONLY, "making private", st));
    if (::fchmod(readable.get(), 0600) != 0) {
        throwErrno(errno, "making " + p.filename().string() + " private");
    }
}

std::optional<FileIdentity> PosixFileLayer::identityOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<std::filesystem::path> PosixFileLayer::linkTarget(const std::filesystem::path& p) {
    struct stat st {};
    // lstat looks at the link itself, where stat would report on its target.
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throwErrno(errno, "looking for " + p.filename().string());
    }
    if (!S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    // The size lstat gives may be 0 (some file systems) or out of date: grow until it fits.
    std::string text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
        if (n < 0) {
            throwErrno(errno, "reading the link " + p.filename().string());
        }
        // readlink cuts a long target without an error, so a full buffer may hold only part of it;
        // just a shorter result proves that the text is whole.
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(text);
        }
        text.resize(text.size() * 2);
    }
}

bool makePrivate(FileLayer& files, const std::filesystem::path& p) {
    const FileAccess access = files.accessOf(p);
    if (!access.ownedByUs) {
        return false;
    }
    // Set-id and sticky bits count too, so 04600 is reset just as 0640 is.
    if (access.mode != 0600) {
        files.restrictToOwner(p);
    }
    return true;
}

void linkOrCopy(FileLayer& files, const std::filesystem::path& from,
                const std::filesystem::path& to) {
    // This comes before the link because both names share one mode. A copy, by contrast, is a new
    // file of this user with mode 0600.
    if (!makePrivate(files, from)) {
        files.writeNewFile(to, files.readAll(from));
        return;
    }
    try {
        files.link(from, to);
    } catch (const DbError& e) {
        // These errors say that no second name can be made here, for instance across file systems
        // (EXDEV) or at the limit of links (EMLINK), so a copy can still succeed. Others, such as
        // EEXIST, go on to the caller.
        switch (e.number()) {
        case EPERM:
        case EXDEV:
        case EMLINK:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        // Where both names have one value, as on Linux, a second case label would not compile.
        case ENOTSUP:
#endif
            files.writeNewFile(to, files.readAll(from));
            return;
        default:
            throw;
        }
    }
}

} // namespace korvo
