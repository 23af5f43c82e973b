#include "db/state.h"

#include "db/error.h"
#include "db/files.h"
#include "db/session.h"
#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(StateFolder, RecordsLastAndStayPrivate) {
    TempDir tmp;
    PosixFileLayer files;
    const fs::path root = tmp.path() / "state" / "korvo";
    StateFolder state(files, stateFolderFor(root, tmp.path() / "data" / "korvo.dat"));
    EXPECT_FALSE(state.read("copies"));
    state.write("copies", "a\nb\n");
    state.write("copies", "c\n"); // replaced whole
    EXPECT_EQ(state.read("copies"), "c\n");
    EXPECT_EQ(modeOf(state.folder()), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(state.folder() / "copies"), 0600u);
    state.remove("copies");
    state.remove("copies"); // gone already: no failure
    EXPECT_FALSE(state.read("copies"));
}

TEST(StateFolder, OneFolderPerResolvedDatabase) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "a");
    fs::create_directories(tmp.path() / "b");
    const fs::path root = tmp.path() / "state";
    const fs::path a = stateFolderFor(root, tmp.path() / "a" / "korvo.dat");
    EXPECT_EQ(a, stateFolderFor(root, tmp.path() / "b" / ".." / "a" / "korvo.dat"));
    EXPECT_NE(a, stateFolderFor(root, tmp.path() / "b" / "korvo.dat"));
    EXPECT_EQ(a.parent_path(), root);

    // Through a link, the database is the file it leads to: one record for both ways to it.
    writeFile(tmp.path() / "b" / "vault.dat", "x");
    fs::create_symlink(tmp.path() / "b" / "vault.dat", tmp.path() / "a" / "korvo.dat");
    Session s;
    s.dir = tmp.path() / "a";
    s.stateRoot = root;
    EXPECT_EQ(stateOf(s).folder(), stateFolderFor(root, tmp.path() / "b" / "vault.dat"));
}

TEST(StateFolder, WhatCannotBeReadCountsAsAbsent) {
    TempDir tmp;
    PosixFileLayer files;
    StateFolder state(files, tmp.path() / "st");
    fs::create_directories(tmp.path() / "st" / "folder-not-record");
    EXPECT_FALSE(state.read("folder-not-record"));
    writeFile(tmp.path() / "elsewhere", "planted");
    fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "st" / "linked");
    EXPECT_FALSE(state.read("linked"));
    EXPECT_FALSE(state.read("../elsewhere"));
    EXPECT_THROW(state.write("../elsewhere", "x"), DbError);

    // No root at all (no HOME): nothing is remembered, and reading says so quietly.
    StateFolder none(files, {});
    EXPECT_FALSE(none.read("copies"));
    EXPECT_THROW(none.write("copies", "x"), DbError);
}

TEST(StateFolder, RootFollowsTheBaseDirectoryRules) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedState = oldState ? oldState : "";
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/anna", 1);
    ::setenv("XDG_STATE_HOME", "/var/st", 1);
    EXPECT_EQ(defaultStateRoot(), fs::path("/var/st/korvo"));
    ::setenv("XDG_STATE_HOME", "relative", 1); // ignored, as the rules say
    EXPECT_EQ(defaultStateRoot(), fs::path("/home/anna/.local/state/korvo"));
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(defaultStateRoot(), fs::path("/home/anna/.local/state/korvo"));
    ::unsetenv("HOME");
    EXPECT_EQ(defaultStateRoot(), fs::path());
    oldState ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

// The window's record comes back as it went, and a record that is anything else (cut short, a
// number out of bounds, an identifier of another width, a word of another build) is no record.
TEST(WindowStateRecord, ComesBackOrIsNone) {
    WindowState state;
    state.width = 900;
    state.height = 640;
    state.placed = true;
    state.x = -1200; // a screen left of the primary one
    state.y = 30;
    state.maximised = true;
    state.treeShare = 420;
    state.open = {"ABCDEFGHIJ", std::string("A\nB C\xff"
                                            "DEFGH",
                                            10)};
    state.selected = "QWERTYUIOP";
    const std::string record = windowStateRecord(state);
    EXPECT_EQ(parseWindowState(record), state);
    // Each identifier in hex: nothing of it can end a line or stand as itself.
    EXPECT_EQ(record.find("ABCDEFGHIJ"), std::string::npos);

    WindowState sized;
    sized.width = 1;
    sized.height = 1;
    EXPECT_EQ(parseWindowState("size 1 1\n"), sized);

    for (const std::string bad :
         {"", "size 900 640", "position 1 2\n", "size 0 640\n", "size 900\n", "size 900 640 1\n",
          "size 9000000 640\n", "size 900 640\ntree 1000\n", "size 900 640\ntree 0\n",
          "size 900 640\nopen 4142\n", "size 900 640\nopen 4142434445464748494G\n",
          "size 900 640\nzoom 2\n", "size 900 640\nmaximised 1\n", "size 9x0 640\n"}) {
        EXPECT_FALSE(parseWindowState(bad)) << bad;
    }
}

} // namespace
} // namespace korvo
