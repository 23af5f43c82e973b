// The steps of a save. At every moment korvo.dat holds the previous or the new database,
// complete, and korvo.bak its predecessor or the previous database: korvo.dat is only ever
// replaced by one rename, never removed first.

#include "db/build2.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/recovery.h"

#include <ctime>

namespace korvo {

namespace {

constexpr const char* kBackupTempFile = "korvo.bak.new";

bool holdsCompleteDatabase(FileLayer& files, const std::filesystem::path& p) {
    try {
        const std::string bytes = files.readAll(p);
        FolderIdGenerator ids(1);
        if (!bytes.empty() && bytes[0] == 3) {
            (void)decodeBuild3(bytes);
            return true;
        }
        if (!bytes.empty() && bytes[0] == 2) {
            (void)decodeBuild2(bytes, ids);
            return true;
        }
    } catch (const DbError&) {
    }
    return false;
}

// Clean-up after a failed step: never the reason a save fails.
void removeQuietly(FileLayer& files, const std::filesystem::path& p) {
    try {
        if (files.exists(p)) {
            files.remove(p);
        }
    } catch (const DbError&) {
    }
}

} // namespace

void saveDatabase(const Database& db, FileLayer& files, const std::filesystem::path& dir) {
    // Everything that can be refused is refused before any file is touched.
    const std::string bytes = encodeBuild3(db);
    const auto dat = dir / kDataFile;
    const auto bak = dir / kBackupFile;
    const auto tmp = dir / kNewFile;
    const auto bakTmp = dir / kBackupTempFile;

    const bool hasData = files.exists(dat);
    if (files.exists(tmp)) {
        // The new file of a save cut short. While korvo.dat is missing it may be the only copy of
        // the user's database; otherwise it is a leftover that gives way to this save.
        if (!hasData && holdsCompleteDatabase(files, tmp)) {
            moveAside(files, tmp, "kept", fileStamp(std::time(nullptr)));
        } else {
            files.remove(tmp);
        }
    }
    try {
        files.writeNewFile(tmp, bytes);
    } catch (...) {
        removeQuietly(files, tmp);
        throw;
    }

    if (hasData) {
        // The previous database becomes korvo.bak under a second name, korvo.dat staying where it
        // is; only where the file system keeps no second names is it copied.
        try {
            removeQuietly(files, bakTmp);
            linkOrCopy(files, dat, bakTmp);
            files.rename(bakTmp, bak);
            // When korvo.bak already was korvo.dat under another name (a save that stopped
            // before its last rename), the rename has nothing to do and leaves the second name.
            removeQuietly(files, bakTmp);
            files.syncDirectory(dir);
        } catch (...) {
            removeQuietly(files, bakTmp);
            removeQuietly(files, tmp);
            throw;
        }
    }

    try {
        files.rename(tmp, dat);
    } catch (...) {
        // A rename whose reply was lost may have happened: then the new file is korvo.dat now
        // and must not be cleaned up.
        bool stillThere = true;
        try {
            stillThere = files.exists(tmp);
        } catch (const DbError&) {
        }
        if (stillThere && hasData) {
            removeQuietly(files, tmp);
        }
        throw;
    }
    files.syncDirectory(dir);
}

} // namespace korvo
