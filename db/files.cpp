#include "db/files.h"

#include "db/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo {

void throwErrno(int err, const std::string& what) {
    throw DbError(err, std::string(std::strerror(err)) + " (" + what + ")");
}

namespace {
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
    // Close reports write-back errors that some file systems hold back until then.
    int release() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};
} // namespace

bool PosixFileLayer::exists(const std::filesystem::path& p) {
    struct stat st {};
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

std::string PosixFileLayer::readPrefix(const std::filesystem::path& p, std::size_t n) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "opening " + p.filename().string());
    }
    // One buffer of the file's size, so a whole database is read in one call; the loop still
    // copes with files that grow or shrink meanwhile, or report no size.
    struct stat st {};
    std::size_t expected = 65536;
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        expected = static_cast<std::size_t>(st.st_size) + 1;
    }
    std::string out(std::min(n, expected), '\0');
    std::size_t done = 0;
    while (done < n) {
        if (done == out.size()) {
            out.resize(std::min(n, out.size() * 2));
        }
        const ssize_t got = ::read(fd.get(), out.data() + done, out.size() - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "reading " + p.filename().string());
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
}

std::string PosixFileLayer::readAll(const std::filesystem::path& p) {
    return readPrefix(p, static_cast<std::size_t>(-1));
}

void PosixFileLayer::writeNewFile(const std::filesystem::path& p, std::string_view data) {
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throwErrno(errno, "creating " + p.filename().string());
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "writing " + p.filename().string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        throwErrno(errno, "syncing " + p.filename().string());
    }
    if (fd.release() != 0) {
        throwErrno(errno, "closing " + p.filename().string());
    }
}

void PosixFileLayer::remove(const std::filesystem::path& p) {
    if (::unlink(p.c_str()) != 0) {
        throwErrno(errno, "deleting " + p.filename().string());
    }
}

void PosixFileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "renaming " + from.filename().string() + " to " + to.filename().string());
    }
}

void PosixFileLayer::link(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        throwErrno(errno, "linking " + from.filename().string() + " as " + to.filename().string());
    }
}

void PosixFileLayer::syncDirectory(const std::filesystem::path& dir) {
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
    if (::stat(p.c_str(), &st) != 0) {
        throwErrno(errno, "reading the time of " + p.filename().string());
    }
    return static_cast<std::int64_t>(st.st_mtime);
}

void linkOrCopy(FileLayer& files, const std::filesystem::path& from,
                const std::filesystem::path& to) {
    try {
        files.link(from, to);
    } catch (const DbError& e) {
        switch (e.number()) {
        case EPERM:
        case EXDEV:
        case EMLINK:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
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
