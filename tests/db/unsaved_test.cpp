/*
 * Checks how an unsaved database is kept as a file beside the user's saved ones, and how such
 * files are found and read again. keepUnsaved writes the copy under a prefix and a time stamp, in
 * the form a KeptForm names: scrambled text without a key, or sealed with one. The tests then read
 * the file back through decodeBuild3 or readUnsaved and compare whole databases, so that a single
 * lost cell shows. Failures come from a file layer that throws at a chosen step. Every test works
 * in a TempDir of its own, so none sees another's files.
 */
#include "db/unsaved.h"

#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/recovery.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Fixed, so that the tests know the kept file's name beforehand; findUnsaved shows this stamp as
// 2026-12-24 10:15:00.
const std::string kStamp = "20261224-101500";
// A copy of an unencrypted database, as every end wrote one before encryption.
const KeptForm kPlainForm{TextStorage::scrambled, nullptr};
// The name a copy gets while it is free; further copies of the same second get "-2", "-3" and so
// on behind it.
const std::string kName = std::string(kUnsavedPrefix) + kStamp;

// The permission bits alone: the mask drops the file type, so a regular file of mode 0100600 gives
// 0600. Where stat fails, the zeroed struct gives 0, which fails a comparison with 0600 as well.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // A directory iterator promises no order; sorted, the result is the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a table from rows that may be shorter than `columns` but not longer. Cells count from 1,
// hence k + 1; those a row leaves out stay as appendEntries made them, so {"c"} sets only cell 1.
CellTable entries(int columns, const std::vector<std::vector<std::string>>& rows) {
    CellTable t(columns);
    for (const auto& row : rows) {
        const int e = t.appendEntries(1);
        for (std::size_t k = 0; k < row.size(); ++k) {
            t.setCell(e, static_cast<int>(k) + 1, row[k]);
        }
    }
    return t;
}

// korvo.dat and korvo.bak as a user's folder holds them: the kept file goes beside, alone.
class KeepUnsaved : public ::testing::Test {
protected:
    // Neither text is a database, which does not matter here: the tests only compare the bytes
    // afterwards.
    void SetUp() override {
        writeFile(dir_ / kDataFile, "saved database");
        writeFile(dir_ / kBackupFile, "older database");
    }
    void expectSavedFilesUntouched() {
        EXPECT_EQ(readFile(dir_ / kDataFile), "saved database");
        EXPECT_EQ(readFile(dir_ / kBackupFile), "older database");
    }

    TempDir dir_;
    PosixFileLayer files_;
    FolderIdGenerator ids_{7};
};

// Reads each copy back and takes it apart: without cut entries it must equal the database, with
// them it must be the database plus one last folder.
TEST_F(KeepUnsaved, WritesTheDatabaseWithCutEntriesInAFolderOfTheirOwn) {
    const Database db = test::nestedDatabase();
    const int columns = db.columnCount();
    struct Case {
        const char* what;
        CellTable cut;
        std::vector<std::vector<std::string>> cutRows; // as the kept folder holds them
    };
    const Case cases[] = {
        {"no cut entries", CellTable(), {}},
        {"two cut entries", entries(columns, {{"a", "b"}, {"c"}}), {{"a", "b"}, {"c"}}},
        // Cut before a column was added: the kept entries get the blank cell.
        {"cut entries one column short", entries(columns - 1, {{"x", "y"}}), {{"x", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one stamp. With the file of the case before still there, this copy would
        // go to the next free name and the path check below would fail.
        fs::remove_all(dir_.path() / kName);
        const KeptUnsaved kept =
            keepUnsaved(db, c.cut, kPlainForm, files_, dir_.path(), kStamp, ids_);
        EXPECT_EQ(kept.path, dir_ / kName);
        EXPECT_EQ(kept.cutEntriesKept, !c.cutRows.empty());
        // Readable and writable by the owner alone, since the copy holds passwords and this form
        // has no key to protect them.
        EXPECT_EQ(modeOf(kept.path), 0600u);
        expectSavedFilesUntouched();

        const Database read = decodeBuild3(readFile(kept.path), TextStorage::scrambled);
        // An empty cut table, even one without columns, adds no folder at all.
        if (c.cutRows.empty()) {
            EXPECT_EQ(read, db);
            continue;
        }
        ASSERT_EQ(read.folderCount(), db.folderCount() + 1);
        // With the added folder taken off, the rest is compared as a whole, so keeping cut entries
        // must not alter any other folder or setting.
        Database withoutCut = read;
        withoutCut.folders.pop_back();
        EXPECT_EQ(withoutCut, db);
        const Folder& cut = read.folders.back();
        EXPECT_TRUE(cut.isTopLevel());
        EXPECT_EQ(cut.name, fitText("Cut Entries"));
        // The added folder needs an ID of its own, or it could not be told from a folder already
        // there.
        for (const Folder& f : db.folders) {
            EXPECT_NE(f.folderID, cut.folderID);
        }
        test::Rows rows;
        for (auto row : c.cutRows) {
            // Pads the expected row to the database's width: with three columns {"a", "b"} becomes
            // {"a", "b", ""}. fitted() below then brings each cell to its stored 30 characters.
            row.resize(static_cast<std::size_t>(columns));
            rows.push_back(row);
        }
        EXPECT_EQ(test::contents(cut.entries), test::fitted(rows));
    }
}

// Two copies within one second must both survive: taken names are passed over, never written
// again.
TEST_F(KeepUnsaved, TakesTheNextFreeNameOfTheSecond) {
    writeFile(dir_ / kName, "kept earlier");
    writeFile(dir_ / (kName + "-2"), "kept earlier too");
    const Database db = test::nestedDatabase();
    const KeptUnsaved kept =
        keepUnsaved(db, CellTable(), kPlainForm, files_, dir_.path(), kStamp, ids_);
    EXPECT_EQ(kept.path, dir_ / (kName + "-3"));
    EXPECT_EQ(decodeBuild3(readFile(kept.path), TextStorage::scrambled), db);
    EXPECT_EQ(readFile(dir_ / kName), "kept earlier");
    EXPECT_EQ(readFile(dir_ / (kName + "-2")), "kept earlier too");
}

// Where one more folder would pass the texts a file can hold, the database is kept without it.
TEST_F(KeepUnsaved, KeepsTheDatabaseWhereTheCutEntriesFindNoRoom) {
    // 2 + 3 columns + 3 + 3 x 10,919 = 32,765 texts; the folder for the cut entries needs 3 more.
    const Database db = test::uniformDatabase(3, 10919);
    // Guards the premise: should the sample's count change, the database would no longer stand
    // just below the limit and the test would prove nothing.
    ASSERT_EQ(fileTextCount(db), 32765);
    const KeptUnsaved kept =
        keepUnsaved(db, entries(3, {{"cut"}}), kPlainForm, files_, dir_.path(), kStamp, ids_);
    EXPECT_FALSE(kept.cutEntriesKept);
    EXPECT_EQ(decodeBuild3(readFile(kept.path), TextStorage::scrambled), db);
}

// A failing step leaves no part-written file, and nothing of the user's saved files changes.
class FailingWrite : public PosixFileLayer {
public:
    enum class Step { create, write, appearedMeanwhile, syncDirectory };
    explicit FailingWrite(Step step) : step_(step) {}
    // The first three steps have no break and rely on the throwing helpers not to return;
    // otherwise one case would run into the next. Only syncDirectory leaves the switch and writes
    // the file in full.
    void writeNewFile(const fs::path& p, std::string_view data) override {
        switch (step_) {
        case Step::create:
            throwErrno(EACCES, "creating");
        case Step::write:
            // Half the data really reaches the disk, so there is something to clear away.
            // throwPartWritten marks the file as our own leftover, unlike the plain throwErrno of
            // the next case, where the file at `p` belongs to someone else and must stay.
            PosixFileLayer::writeNewFile(p, data.substr(0, data.size() / 2));
            throwPartWritten(ENOSPC, "writing");
        case Step::appearedMeanwhile:
            PosixFileLayer::writeNewFile(p, "another program's");
            throwErrno(EEXIST, "creating");
        case Step::syncDirectory:
            break;
        }
        PosixFileLayer::writeNewFile(p, data);
    }
    // Fails after writeNewFile has succeeded, which is the one failure that leaves a complete copy
    // behind.
    void syncDirectory(const fs::path& dir) override {
        if (step_ == Step::syncDirectory) {
            throwErrno(EIO, "syncing");
        }
        PosixFileLayer::syncDirectory(dir);
    }

private:
    Step step_;
};

TEST_F(KeepUnsaved, FailingStepLeavesNoPartWrittenFile) {
    using Step = FailingWrite::Step;
    const Database db = test::nestedDatabase();
    struct Case {
        const char* what;
        Step step;
        int err;
        // No value means that no file may stand under the name.
        std::optional<std::string> leftAs; // what the kept name holds afterwards
    };
    const Case cases[] = {
        {"create", Step::create, EACCES, std::nullopt},
        {"write", Step::write, ENOSPC, std::nullopt},
        {"another file took the name", Step::appearedMeanwhile, EEXIST, "another program's"},
        // Written and synced in full: the complete file is worth more than a clean folder.
        {"folder sync", Step::syncDirectory, EIO, encodeBuild3(db, TextStorage::scrambled)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path() / kName);
        FailingWrite files(c.step);
        try {
            keepUnsaved(db, CellTable(), kPlainForm, files, dir_.path(), kStamp, ids_);
            ADD_FAILURE() << "no failure";
        } catch (const DbError& e) {
            // The system's error number must come through unchanged. For EEXIST this also shows
            // that the copy is not tried again under the next name.
            EXPECT_EQ(e.number(), c.err);
        }
        if (c.leftAs) {
            EXPECT_EQ(readFile(dir_ / kName), *c.leftAs);
        } else {
            EXPECT_FALSE(fs::exists(dir_ / kName));
        }
        expectSavedFilesUntouched();
        // Two saved files, and a third where something is left under the kept name. Counting also
        // catches leftovers under other names, which the checks above would miss.
        EXPECT_EQ(filesIn(dir_.path()).size(), c.leftAs ? 3u : 2u);
    }
}

TEST(KeepUnsavedRefuses, ADatabaseThatCannotBeStored) {
    TempDir dir;
    PosixFileLayer files;
    FolderIdGenerator ids(1);
    Database db = test::nestedDatabase();
    db.folders.clear(); // a file needs at least one folder
    EXPECT_THROW(keepUnsaved(db, CellTable(), kPlainForm, files, dir.path(), kStamp, ids), DbError);
    // The refusal must not leave even an empty file behind.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A copy of an encrypted database: sealed with the run's key, every character kept, nothing of it
// readable without the password.
TEST(KeepUnsavedEncrypted, SealsWithTheRunsKeyAndKeepsEveryCharacter) {
    SmallestKdf smallest;
    TempDir dir;
    PosixFileLayer files;
    FolderIdGenerator ids(3);
    // The literal is split because a hex escape takes in every hex digit that follows: "\xDFe"
    // would be read as one escape, DFE, instead of ß and the letter e.
    const std::string password = "Gr\xFC\xDF"
                                 "e-\xF8";
    Database db = test::nestedDatabase();
    db.ownerPassword = fitText(password);
    // Only an encrypted file holds these where they stand: ü at place 3, ÿ at place 30.
    std::string last(29, 'x');
    // 29 letters and this one fill the cell's 30 characters, so the last place is tested too.
    last += '\xFF';
    db.folders[1].entries.setCell(1, 1, fitText("ab\xFC"));
    db.folders[1].entries.setCell(1, 2, fitText(last));
    // Makes sure the password really is one the scrambled form cannot hold; otherwise the test
    // would not show what the encrypted form adds.
    ASSERT_FALSE(isStorableBytes(db.ownerPassword, TextStorage::scrambled));
    const FileKey key = newFileKey(password, leastKdfParams());
    // The form only points to the key, so the key has to outlive it.
    const KeptForm form{TextStorage::plain, &key};

    CellTable cut(db.columnCount());
    cut.appendEntries(1);
    cut.setCell(1, 1, fitText("cut \xFF"));
    const KeptUnsaved kept = keepUnsaved(db, cut, form, files, dir.path(), kStamp, ids);
    ASSERT_TRUE(kept.cutEntriesKept);
    const std::string bytes = readFile(kept.path);
    ASSERT_FALSE(bytes.empty());
    // A plain char may be signed, in which case a byte above 127 would compare as a negative
    // number; the cast prevents that.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), kEncryptedFirstByte);
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(modeOf(kept.path), 0600u);

    // Reading takes no key: it gives the header with the owner's name, while the content stays in
    // `sealed` until openSealedCopy gets the right key.
    KeptCopy copy = readUnsaved(files, kept.path);
    ASSERT_TRUE(copy.encrypted());
    EXPECT_EQ(copy.header.ownerName, db.ownerName);
    // The password korvo.dat opens with opens the copy: a key made of it anew opens it too.
    const FileKey again = deriveFileKey(password, copy.header);
    const std::optional<Database> opened = openSealedCopy(copy.sealed, again.key);
    ASSERT_TRUE(opened);
    Database withoutCut = *opened;
    ASSERT_EQ(withoutCut.folderCount(), db.folderCount() + 1);
    EXPECT_EQ(withoutCut.folders.back().entries.cell(1, 1), fitText("cut \xFF"));
    withoutCut.folders.pop_back();
    EXPECT_EQ(withoutCut, db);

    // Kept under another password: that key opens nothing, and nothing is believed the same.
    const FileKey other = newFileKey("another", leastKdfParams());
    EXPECT_FALSE(openSealedCopy(copy.sealed, other.key));
    const KeptForm otherForm{TextStorage::plain, &other};

    // Same folder, stamp and key as the first copy, which still stands there, so this one takes
    // the next free name. Even so its nonce must be a new one.
    const KeptUnsaved bare = keepUnsaved(db, CellTable(), form, files, dir.path(), kStamp, ids);
    EXPECT_NE(readFile(bare.path).substr(34, 24), bytes.substr(34, 24)) << "a nonce used twice";
    EXPECT_TRUE(holdsUnsaved(files, bare.path, db, form));
    EXPECT_FALSE(holdsUnsaved(files, bare.path, db, otherForm));
    // A copy that cannot be opened in the given form counts as not holding the database; the
    // answer is false and not an exception.
    EXPECT_FALSE(holdsUnsaved(files, bare.path, db, kPlainForm));
    Database changed = db;
    changed.folders[1].entries.setCell(1, 1, fitText("changed"));
    EXPECT_FALSE(holdsUnsaved(files, bare.path, changed, form));
}

TEST(ReadUnsaved, TellsADamagedEncryptedCopyBeforeAnyPassword) {
    SmallestKdf smallest;
    TempDir dir;
    PosixFileLayer files;
    FolderIdGenerator ids(3);
    const FileKey key = newFileKey("pw", leastKdfParams());
    const KeptUnsaved kept =
        keepUnsaved(test::nestedDatabase(), CellTable(), {TextStorage::plain, &key}, files,
                    dir.path(), kStamp, ids);
    std::string bytes = readFile(kept.path);
    // Flips a single bit and keeps the length, so the damage cannot be noticed by size. It must
    // throw, whereas a wrong key makes openSealedCopy return nothing: the two stay
    // distinguishable.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    writeFile(dir / "damaged", bytes);
    EXPECT_THROW(readUnsaved(files, dir / "damaged"), DbError);
}

TEST(FindUnsaved, GivesTheKeptFilesLastKeptFirst) {
    TempDir dir;
    const std::string p(kUnsavedPrefix);
    for (const std::string& name :
         {p + "20261224-101500", p + "20261224-101500-2", p + "20261224-101500-10",
          p + "20250101-090000", p + "20261231-235959",
          // Only like them:
          p + "garbage", p + "2026122-101500", p + "20261224-10150", p + "20261224_101500",
          p + "20261224-101500-x", p + "20261224-101500.tmp", p + "20261224-101500-",
          std::string("korvo.dat"), std::string("korvo.dat.kept-20261224-101500")}) {
        writeFile(dir / name, "x");
    }
    // Its date is later than all the others, so it would head the list if folders were taken.
    fs::create_directory(dir / (p + "20271224-101500")); // a folder, not a file

    std::vector<std::string> names;
    std::vector<std::string> shown;
    for (const UnsavedFile& f : findUnsaved(dir.path())) {
        names.push_back(f.path.filename().string());
        shown.push_back(f.date + " " + f.time);
        EXPECT_EQ(f.path.parent_path(), dir.path());
    }
    // Newest first, and within one second the higher number first. Numbers compare as numbers: as
    // text, "-2" would come before "-10" in this descending order. The bare name counts as the
    // first of its second.
    EXPECT_EQ(names, (std::vector<std::string>{p + "20261231-235959", p + "20261224-101500-10",
                                               p + "20261224-101500-2", p + "20261224-101500",
                                               p + "20250101-090000"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"2026-12-31 23:59:59", "2026-12-24 10:15:00",
                                               "2026-12-24 10:15:00", "2026-12-24 10:15:00",
                                               "2025-01-01 09:00:00"}));
}

// Kept files name the machine that kept them, also where its name holds dashes and digits; the
// names older builds gave, without a machine, are still found.
TEST(FindUnsaved, TellsTheMachineThatKeptEach) {
    TempDir dir;
    PosixFileLayer files;
    FolderIdGenerator ids(3);
    const std::string p(kUnsavedPrefix);
    const std::string here = thisHostName();
    ASSERT_FALSE(here.empty());
    // keptStamp puts the machine's name before the time. Time 0 is older than the other files'
    // dates, so this file comes last and `here` ends the list of hosts.
    const KeptUnsaved kept = keepUnsaved(test::nestedDatabase(), CellTable(), kPlainForm, files,
                                         dir.path(), keptStamp(0), ids);
    EXPECT_EQ(kept.path.filename().string(), p + here + "-" + fileStamp(0));
    for (const std::string& name :
         {p + "20261224-101500", p + "20261224-101500-2", p + "lap-top-20261225-101500",
          p + "box.lan-20261226-101500-3", p + "20261224-20261227-101500",
          // Only like them: no machine before the dash, a name no machine is given.
          p + "-20261228-101500", p + "a b-20261229-101500"}) {
        writeFile(dir / name, "x");
    }
    std::vector<std::string> hosts;
    std::vector<std::string> dates;
    for (const UnsavedFile& f : findUnsaved(dir.path())) {
        hosts.push_back(f.host);
        dates.push_back(f.date + " " + f.time);
    }
    // The stamp is read from the end of the name: "20261224-20261227-101500" gives the host
    // "20261224" and the date 2026-12-27. The two refused names carry the latest dates and would
    // stand in front if they were taken.
    EXPECT_EQ(hosts, (std::vector<std::string>{"20261224", "box.lan", "lap-top", "", "", here}));
    EXPECT_EQ(dates.front(), "2026-12-27 10:15:00");
    // The apostrophe, the space and the slash each become an underscore. A slash would split the
    // file name into a path, and a name with a space, like "a b" above, would not be found again.
    EXPECT_EQ(safeHostName("Anna's PC/2"), "Anna_s_PC_2");
    // Longer names are cut to their first 63 characters.
    EXPECT_EQ(safeHostName(std::string(80, 'h')), std::string(63, 'h'));
}

// A missing folder gives an empty list; readUnsaved, by contrast, throws for a missing file.
TEST(FindUnsaved, FindsNothingWhereTheFolderIsMissing) {
    TempDir dir;
    EXPECT_TRUE(findUnsaved(dir / "missing").empty());
}

TEST(ReadUnsaved, ReadsOnlyCompleteDatabasesOfThisBuild) {
    TempDir dir;
    PosixFileLayer files;
    const Database db = test::nestedDatabase();
    const std::string whole = encodeBuild3(db, TextStorage::scrambled);
    writeFile(dir / "good", whole);
    EXPECT_EQ(readUnsaved(files, dir / "good").db, db);

    std::string otherBuild = whole;
    // Only the first byte, which tells the build, is changed; the rest is still a complete
    // database, so the refusal rests on that byte alone.
    otherBuild[0] = 2;
    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""}, {"cut short", whole.substr(0, whole.size() - 1)}, {"build 2", otherBuild}};
    for (const auto& [name, bytes] : bad) {
        writeFile(dir / name, bytes);
        EXPECT_THROW(readUnsaved(files, dir / name), DbError) << name;
    }
    EXPECT_THROW(readUnsaved(files, dir / "missing"), DbError);
}

// The whole content counts, so a different owner's name is enough for false. A missing file is
// false as well, and nothing is thrown.
TEST(HoldsUnsaved, OnlyTheSameDatabase) {
    TempDir dir;
    PosixFileLayer files;
    const Database db = test::nestedDatabase();
    writeFile(dir / "kept", encodeBuild3(db, TextStorage::scrambled));
    EXPECT_TRUE(holdsUnsaved(files, dir / "kept", db, kPlainForm));
    Database other = db;
    other.ownerName = fitText("someone else");
    EXPECT_FALSE(holdsUnsaved(files, dir / "kept", other, kPlainForm));
    EXPECT_FALSE(holdsUnsaved(files, dir / "missing", db, kPlainForm));
}

} // namespace
} // namespace korvo
