// Another machine's save merged into a run that has unsaved changes of its own: against what the
// run last read, so that what either side deleted stays deleted; the file merged is the base of
// the next save. Where the two do not fit one file, theirs is kept beside korvo.dat, in the
// run's own form, and ours saves over korvo.dat as usual.

#include "db/build3.h"
#include "db/conflicts.h"
#include "db/envelope.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/unsaved.h"
#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

Database startingPoint() {
    Database db;
    db.ownerName = fitText("owner");
    db.ownerPassword = fitText("secret");
    db.columns = {{fitText("Site"), 30}, {fitText("User"), 30}, {fitText("Pass"), 30}};
    Folder f;
    f.folderID = fitText("0000000001", kIdWidth);
    f.parentID = fitText("", kIdWidth);
    f.name = fitText("Mail");
    f.entries = CellTable(3);
    for (const char* site : {"kept", "gone here", "gone there"}) {
        f.entries.appendEntry({site, "me", "pw"});
    }
    db.folders.push_back(std::move(f));
    return db;
}

bool holdsSite(const Database& db, const std::string& site) {
    const CellTable& t = db.folders.front().entries;
    for (int n = 1; n <= t.entryCount(); ++n) {
        if (trimBlanks(t.cell(n, 1)) == site) {
            return true;
        }
    }
    return false;
}

int rowOf(const Database& db, const std::string& site) {
    const CellTable& t = db.folders.front().entries;
    for (int n = 1; n <= t.entryCount(); ++n) {
        if (trimBlanks(t.cell(n, 1)) == site) {
            return n;
        }
    }
    return 0;
}

void removeSite(Database& db, const std::string& site) {
    CellTable& t = db.folders.front().entries;
    std::vector<bool> marked(static_cast<std::size_t>(t.entryCount()), false);
    marked[static_cast<std::size_t>(rowOf(db, site) - 1)] = true;
    t.removeMarked(marked);
}

// The same key for the other machine: the password and salt of this run's.
FileKey copyOf(const FileKey& k) {
    SecretBytes bytes(k.key.size());
    std::copy_n(k.key.data(), k.key.size(), bytes.data());
    return FileKey{k.params, k.salt, std::move(bytes)};
}

void addEntries(Database& db, const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        db.folders.front().entries.appendEntry({prefix + std::to_string(i), "u", "p"});
    }
}

// The database a file holds, opened with `key` where it is sealed.
Database held(const fs::path& p, const FileKey* key) {
    const std::string bytes = readFile(p);
    if (key == nullptr) {
        return decodeBuild3(bytes, TextStorage::scrambled);
    }
    const std::optional<Database> db = openSealedCopy(bytes, key->key);
    EXPECT_TRUE(db.has_value()) << p << " does not open with the run's key";
    return db.value_or(Database{});
}

// This run, on the database of `dir`, encrypted where asked.
Session runOn(const fs::path& dir, bool encrypted) {
    Session s;
    s.dir = dir;
    if (encrypted) {
        turnOnEncryption(s, newFileKey("ours", leastKdfParams()));
    }
    return s;
}

TEST(MergeChanged, MergesAgainstTheBaseOrKeepsTheirsBeside) {
    SmallestKdf smallest;
    struct Case {
        const char* what;
        bool encrypted;
        bool fits;
    };
    const Case cases[] = {
        {"plain, merged", false, true},
        {"encrypted, merged", true, true},
        {"plain, too many texts for one file", false, false},
        {"encrypted, too many texts for one file", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session s = runOn(dir.path(), c.encrypted);
        const FileKey* key = c.encrypted ? &*s.key : nullptr;
        s.db = startingPoint();
        saveDatabase(s);
        s.rt.isSaved = true;

        // The other machine deletes one entry and adds one; this run deletes another, unsaved.
        Session other;
        other.dir = dir / "engine";
        fs::create_directory(other.dir);
        if (c.encrypted) {
            turnOnEncryption(other, copyOf(*s.key));
        }
        other.db = startingPoint();
        removeSite(other.db, "gone there");
        other.db.folders.front().entries.appendEntry({"came in", "x", "y"});
        if (!c.fits) {
            addEntries(other.db, "t", 5460);
        }
        saveDatabase(other);
        fs::rename(other.dir / kDataFile, dir / kDataFile);
        const std::string theirsOnDisk = readFile(dir / kDataFile);

        removeSite(s.db, "gone here");
        if (!c.fits) {
            addEntries(s.db, "o", 5460);
        }
        s.rt.isSaved = false;
        const Database ours = s.db;

        std::optional<ChangedFile> changed = changedElsewhere(s);
        ASSERT_TRUE(changed.has_value());
        const MergedChange result = mergeChanged(s, std::move(*changed), 1798970400);
        EXPECT_FALSE(s.rt.isSaved);
        EXPECT_FALSE(changedElsewhere(s)) << "the file merged is the new base";

        if (c.fits) {
            ASSERT_TRUE(result.merged) << result.whyNotMerged;
            EXPECT_TRUE(result.keptAs.empty());
            EXPECT_TRUE(holdsSite(s.db, "kept"));
            EXPECT_TRUE(holdsSite(s.db, "came in"));
            // Against the base, each side's deletion holds; a union would bring both back.
            EXPECT_FALSE(holdsSite(s.db, "gone here"));
            EXPECT_FALSE(holdsSite(s.db, "gone there"));
            EXPECT_EQ(result.report.count(MergeKind::entryCameIn), 1);
            EXPECT_EQ(result.report.count(MergeKind::entryWent), 1);
            const Database merged = s.db;
            saveDatabase(s); // the base is theirs now: no refusal
            EXPECT_EQ(held(dir / kDataFile, key), merged);
            EXPECT_EQ(readFile(dir / kBackupFile), theirsOnDisk);
            continue;
        }
        EXPECT_FALSE(result.merged);
        EXPECT_NE(result.whyNotMerged.find("texts; the file holds at most"), std::string::npos)
            << result.whyNotMerged;
        EXPECT_EQ(s.db, ours);
        // Theirs beside korvo.dat, under a name the next start offers as a conflict copy.
        ASSERT_EQ(result.keptAs.parent_path(), dir.path());
        const std::string name = result.keptAs.filename().string();
        EXPECT_EQ(name, "korvo.dat.conflict-" + fileStamp(1798970400));
        EXPECT_EQ(conflictCopyStamp(name, kDataFile).value_or(""),
                  fileStamp(1798970400).erase(8, 1));
        const std::string kept = readFile(result.keptAs);
        EXPECT_EQ(!kept.empty() && static_cast<unsigned char>(kept[0]) == kEncryptedFirstByte,
                  c.encrypted)
            << "a copy of an encrypted database is sealed";
        Database theirs = held(result.keptAs, key);
        EXPECT_TRUE(holdsSite(theirs, "came in"));
        EXPECT_EQ(theirs.folders.front().entryCount(), 3 - 1 + 1 + 5460);
        EXPECT_EQ(fs::status(result.keptAs).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        saveDatabase(s); // ours over theirs, which is kept
        EXPECT_EQ(held(dir / kDataFile, key), ours);
        EXPECT_EQ(readFile(result.keptAs), kept);
    }
}

} // namespace
} // namespace korvo
