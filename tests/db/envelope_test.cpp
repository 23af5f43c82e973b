#include "db/envelope.h"

#include "db/build2.h"
#include "db/build3.h"
#include "db/charset.h"
#include "db/error.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/storable.h"
#include "tests/db/test_support.h"
#include "tests/support/build2_writer.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The file with its checksum made again over everything before it.
std::string withChecksumRecomputed(std::string file) {
    file.resize(file.size() - kChecksumBytes);
    return file + envelopeChecksum(file);
}

SecretBytes copyOf(const SecretBytes& from) {
    SecretBytes to(from.size());
    std::copy_n(from.data(), from.size(), to.data());
    return to;
}

int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

Database generation(int n) {
    Database db = test::nestedDatabase();
    db.ownerName = fitText("generation " + std::to_string(n));
    return db;
}

// Every test runs at libsodium's least cost: a derivation takes a few milliseconds.
// A build-2 file of one entry, as an import finds it, and the database the import makes of it.
std::pair<std::string, Database> anImport() {
    test::Build2File old;
    old.ownerName = "Owner";
    old.ownerPassword = "secret";
    old.folders.push_back({"", "1", "Mail", {{"name", "user", "pass"}}});
    std::string build2 = test::writeBuild2(old);
    FolderIdGenerator ids(1);
    Database imported = decodeBuild2(build2, ids);
    makeStorable(imported, TextStorage::scrambled);
    return {std::move(build2), std::move(imported)};
}

class Encrypted : public ::testing::Test {
protected:
    SmallestKdf smallest_;
    TempDir dir_;

    std::unique_ptr<Session> session() {
        auto s = std::make_unique<Session>();
        s->dir = dir_.path();
        return s;
    }
    static FileKey keyFor(std::string_view password) {
        return newFileKey(password, leastKdfParams());
    }
    // A session started as a run with an encrypted korvo.dat starts: the file read whole, the
    // key derived from the password over its header, the database decoded.
    bool logIn(Session& s, std::string_view typed) {
        const std::string file = readWholeFile(s);
        const EnvelopeHeader h = readEnvelopeHeader(file);
        for (const std::string& password : passwordCandidates(typed)) {
            if (openEncryptedDatabase(s, file, deriveFileKey(password, h))) {
                return true;
            }
        }
        return false;
    }
    std::map<std::string, std::string> filesInDir() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            out[e.path().filename().string()] = readFile(e.path());
        }
        return out;
    }
};

TEST(Envelope, KnownAnswerPinsTheKeyAndEveryByte) {
    SmallestKdf smallest;
    Salt salt{};
    Nonce nonce{};
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<unsigned char>(i);
    }
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        nonce[i] = static_cast<unsigned char>(0xA0 + i);
    }
    const std::vector<std::string> typed = passwordCandidates("  Tr0ub4d\xF8r ");
    // The o with a stroke at the eighth place is what an old conversion replaced.
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0], "Tr0ub4d\xF8r");
    EXPECT_EQ(typed[1], "Tr0ub4dor");
    const KdfParams least = leastKdfParams();
    EXPECT_EQ(least, (KdfParams{1, 8}));
    FileKey key{least, salt, deriveKey(typed[0], salt, least)};
    EXPECT_EQ(hex(key.key.view()),
              "9d3128c61514479460ed8875a3b2c99cae30deb711fa0fb98740a8fd4b26be9c");
    const std::string file = sealEnvelope("korvo", key, "Owner", nonce);
    EXPECT_EQ(hex(file),
              "4b4f52564f454e43"                                                   // magic
              "0101"                                                               // version, suite
              "01000000"                                                           // operations
              "08000000"                                                           // memory in KiB
              "000102030405060708090a0b0c0d0e0f"                                   // salt
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7"                   // nonce
              "4f776e657220202020202020202020202020202020202020202020202020"       // owner name
              "5afeecf373"                                                         // ciphertext
              "d35555b5195ab9bb9e058681a26fa8a1"                                   // tag
              "4232386128eb521994c728424732a0c6ce25afa0d2e3af4d7a24201a26f2fe10"); // checksum
    const auto plain = openEnvelope(file, key.key);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->view(), "korvo");
}

TEST(Envelope, HeaderFieldsStandWhereTheLayoutSays) {
    EnvelopeHeader h;
    h.params = {0x04030201, 0x08070605};
    for (std::size_t i = 0; i < h.salt.size(); ++i) {
        h.salt[i] = static_cast<unsigned char>(0x10 + i);
    }
    for (std::size_t i = 0; i < h.nonce.size(); ++i) {
        h.nonce[i] = static_cast<unsigned char>(0x40 + i);
    }
    h.ownerName = "Owner \xFC";
    const std::string bytes = encodeEnvelopeHeader(h);
    ASSERT_EQ(bytes.size(), kEnvelopeHeaderBytes);
    EXPECT_EQ(bytes.substr(0, 8), "KORVOENC");
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 75);
    EXPECT_EQ(hex(bytes.substr(8, 10)), "01010102030405060708");
    EXPECT_EQ(hex(bytes.substr(18, 16)), "101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(hex(bytes.substr(34, 24)), "404142434445464748494a4b4c4d4e4f5051525354555657");
    EXPECT_EQ(bytes.substr(58), fitText("Owner \xFC"));
}

TEST(Envelope, PasswordCandidatesAddTheReplacedTextOnlyWhereItDiffers) {
    struct Case {
        const char* why;
        std::string typed;
        std::vector<std::string> expected;
    };
    // 0xFF cannot stand at the first place of a scrambled field; its old-build replacement is "y".
    const Case cases[] = {
        {"plain letters, blanks trimmed", "  secret  ", {"secret"}},
        {"an accent that fits where it stands", "se\xE9", {"se\xE9"}},
        {"an accent the old conversion replaced", "\xFFsecret", {"\xFFsecret", "ysecret"}},
        {"blanks around an accent the old conversion replaced",
         "  \xFFsecret  ",
         {"\xFFsecret", "ysecret"}},
        // What only an encrypted file can hold comes first, as typed.
        {"u diaeresis at place 3 and o stroke",
         "Gr\xFC\xDF\x65-\xF8",
         {"Gr\xFC\xDF\x65-\xF8", "Gru\xDF\x65-o"}},
        {"empty", "   ", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passwordCandidates(c.typed), c.expected) << c.why;
    }
}

// Where 256 MiB cannot be had, a new key takes 64 MiB and 3 operations. The child may grow by
// 256 KiB only, so the measurement's derivation is refused its memory and nothing large runs.
TEST(EnvelopeDeathTest, TheCostFallsBackWhereTheMemoryIsRefused) {
    EXPECT_EXIT(test::runWithLittleMemory(
                    [] {
                        kdfPolicy() = defaultKdfPolicy();
                        const KdfParams cost = chooseKdfCost();
                        if (cost == KdfParams{3, 64u << 10}) {
                            throw DbError(kErrCountOutOfRange, "fell back");
                        }
                    },
                    kErrCountOutOfRange),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(Encrypted, RoundTripAtTheLargestSizeTheFileAllows) {
    // The most texts a file holds, every cell full width and of every byte at every place.
    Database db = test::uniformDatabase(3, 10919);
    for (int e = 1; e <= db.folders[0].entries.entryCount(); ++e) {
        for (int c = 1; c <= 3; ++c) {
            std::string cell(kTextWidth, ' ');
            for (std::size_t i = 0; i < cell.size(); ++i) {
                cell[i] = static_cast<char>((e * 3 + c + static_cast<int>(i) * 7) & 0xFF);
            }
            db.folders[0].entries.setCell(e, c, cell);
        }
    }
    auto s = session();
    s->db = db;
    turnOnEncryption(*s, keyFor("password"));
    saveDatabase(*s);
    const std::string file = readFile(dir_ / kDataFile);
    EXPECT_EQ(file.size(), kEnvelopeHeaderBytes + encodeBuild3(db, TextStorage::plain).size() +
                               kTagBytes + kChecksumBytes);
    EXPECT_LE(file.size(), kMostEncryptedFileBytes);

    auto later = session();
    EXPECT_EQ(probeDatabaseBuild(*later->files, later->dir), kEncryptedFirstByte);
    ASSERT_TRUE(logIn(*later, "password"));
    EXPECT_TRUE(later->db == db);
    EXPECT_EQ(later->storage, TextStorage::plain);
    ASSERT_TRUE(later->key);
    EXPECT_EQ(later->key->salt, s->key->salt);
}

TEST_F(Encrypted, AWrongPasswordChangesNeitherTheSessionNorAnyFile) {
    auto s = session();
    s->db = test::nestedDatabase();
    turnOnEncryption(*s, keyFor("right"));
    saveDatabase(*s);
    s->db.ownerName = fitText("second");
    saveDatabase(*s);
    const auto before = filesInDir();
    ASSERT_EQ(before.size(), 2u);

    auto later = session();
    const Database untouched = later->db;
    for (const char* wrong : {"wrong", "Right", "right ", ""}) {
        // "right " trims to the right password: it must open.
        const bool opened = logIn(*later, wrong);
        EXPECT_EQ(opened, std::string_view(wrong) == "right ") << wrong;
        if (!opened) {
            EXPECT_TRUE(later->db == untouched) << wrong;
            EXPECT_FALSE(later->key) << wrong;
        }
        later = session();
    }
    EXPECT_EQ(filesInDir(), before);
}

TEST_F(Encrypted, EveryFlipAndTruncationIsDamageAndEveryResealedFlipAWrongPassword) {
    auto s = session();
    s->db = test::uniformDatabase(1, 1, "x");
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    const std::string file = readFile(dir_ / kDataFile);
    const SecretBytes& key = s->key->key;
    ASSERT_TRUE(openEnvelope(file, key));

    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const std::string shorter = file.substr(0, cut);
        EXPECT_EQ(errorOf([&] { (void)openEnvelope(shorter, key); }), kErrDamagedFile) << cut;
    }
    const std::size_t firstSalt = 18;
    const std::size_t checksumAt = file.size() - kChecksumBytes;
    const std::uint64_t derivationsBefore = kdfDerivations();
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bad = file;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            EXPECT_EQ(errorOf([&] { (void)openEnvelope(bad, key); }), kErrDamagedFile) << at;
            if (at >= checksumAt) {
                continue; // resealed, it is the file itself again
            }
            const std::string resealed = withChecksumRecomputed(bad);
            if (at < firstSalt) {
                // The magic, version, suite and parameters are refused before any key is tried.
                const int error = errorOf([&] { (void)openEnvelope(resealed, key); });
                EXPECT_TRUE(error == kErrDamagedFile || error == kErrUnknownEncryption) << at;
                if (at == 8 || at == 9) {
                    EXPECT_EQ(error, kErrUnknownEncryption) << at;
                }
                continue;
            }
            std::optional<SecretBytes> opened;
            EXPECT_EQ(errorOf([&] { opened = openEnvelope(resealed, key); }), 0) << at;
            EXPECT_FALSE(opened) << at;
        }
    }
    EXPECT_EQ(kdfDerivations(), derivationsBefore);
}

TEST(Envelope, ParametersOutsideTheBoundsAreRefusedBeforeAnyDerivation) {
    // The run's own bounds, which only the header is checked against here.
    const KdfPolicy saved = kdfPolicy();
    kdfPolicy() = defaultKdfPolicy();
    struct Case {
        const char* why;
        KdfParams params;
    };
    const Case cases[] = {
        {"one operation too many", {33, 8}},
        {"a gibibyte and one kibibyte", {1, (1u << 20) + 1}},
        {"the most there is", {0xFFFFFFFF, 0xFFFFFFFF}},
        {"no operations", {0, 8}},
        {"less memory than the least", {1, 7}},
    };
    for (const auto& c : cases) {
        EnvelopeHeader h;
        h.params = c.params;
        h.ownerName = "Owner";
        std::string file = encodeEnvelopeHeader(h) + std::string(kTagBytes + kChecksumBytes, '\0');
        file = withChecksumRecomputed(file);
        const std::uint64_t before = kdfDerivations();
        EXPECT_EQ(errorOf([&] { (void)readEnvelopeHeader(file); }), kErrDamagedFile) << c.why;
        EXPECT_EQ(errorOf([&] { (void)deriveKey("pw", h.salt, c.params); }), kErrDamagedFile)
            << c.why;
        EXPECT_EQ(kdfDerivations(), before) << c.why;
    }
    // The bounds themselves are taken.
    for (const KdfParams edge : {KdfParams{32, 8}, KdfParams{1, 1u << 20}}) {
        EnvelopeHeader h;
        h.params = edge;
        std::string file = encodeEnvelopeHeader(h) + std::string(kTagBytes + kChecksumBytes, '\0');
        EXPECT_EQ(readEnvelopeHeader(withChecksumRecomputed(file)).params, edge);
    }
    kdfPolicy() = saved;
}

TEST(Envelope, TheLeastPolicyRefusesEveryCostButTheLeastAndNeverMeasures) {
    SmallestKdf smallest;
    const std::uint64_t before = kdfDerivations();
    EXPECT_EQ(chooseKdfCost(), leastKdfParams());
    EXPECT_EQ(kdfDerivations(), before);
    Salt salt{};
    EXPECT_EQ(errorOf([&] { (void)deriveKey("pw", salt, {2, 8}); }), kErrDamagedFile);
    EXPECT_EQ(errorOf([&] { (void)deriveKey("pw", salt, {1, 16}); }), kErrDamagedFile);
    EXPECT_EQ(kdfDerivations(), before);
    (void)deriveKey("pw", salt, leastKdfParams());
    EXPECT_EQ(kdfDerivations(), before + 1);
}

TEST_F(Encrypted, EverySaveDrawsANewNonceAndKeepsTheSalt) {
    auto s = session();
    s->db = test::nestedDatabase();
    turnOnEncryption(*s, keyFor("pw"));
    const std::uint64_t before = kdfDerivations();
    saveDatabase(*s);
    s->db.ownerName = fitText("changed");
    saveDatabase(*s);
    EXPECT_EQ(kdfDerivations(), before);
    const EnvelopeHeader now = readEnvelopeHeader(readFile(dir_ / kDataFile));
    const EnvelopeHeader then = readEnvelopeHeader(readFile(dir_ / kBackupFile));
    EXPECT_NE(now.nonce, then.nonce);
    EXPECT_EQ(now.salt, then.salt);
    EXPECT_EQ(now.ownerName, fitText("changed"));
    EXPECT_EQ(then.ownerName, test::nestedDatabase().ownerName);
}

TEST_F(Encrypted, ASaveWithNothingChangedWritesNothing) {
    auto s = session();
    s->db = test::nestedDatabase();
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    s->db.ownerName = fitText("changed");
    saveDatabase(*s);
    const auto before = filesInDir();
    saveDatabase(*s);
    EXPECT_EQ(filesInDir(), before);
    // Nor after a login: the comparison is with what the file decrypts to.
    auto later = session();
    ASSERT_TRUE(logIn(*later, "pw"));
    saveDatabase(*later);
    EXPECT_EQ(filesInDir(), before);
}

TEST_F(Encrypted, TurningItOnLeavesNoPlainFileUnderTheProgramsNames) {
    auto s = session();
    s->db = test::nestedDatabase();
    saveDatabase(*s);
    s->db.ownerName = fitText("second");
    saveDatabase(*s);
    const Database previous = s->db;
    ASSERT_EQ(readFile(dir_ / kBackupFile)[0], 3);

    s->db.ownerName = fitText("third \xFF");
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    const auto files = filesInDir();
    EXPECT_EQ(files.size(), 2u);
    for (const auto& [name, bytes] : files) {
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), kEncryptedFirstByte) << name;
    }
    // The backup is the previous database, sealed with the same key and a nonce of its own.
    const std::string bak = files.at(kBackupFile);
    const auto plain = openEnvelope(bak, s->key->key);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(decodeBuild3(plain->view(), TextStorage::plain) == previous);
    EXPECT_NE(readEnvelopeHeader(bak).nonce, readEnvelopeHeader(files.at(kDataFile)).nonce);
    // Both count as complete copies, without their password.
    FolderIdGenerator ids(1);
    const auto copies = findSavedCopies(*s->files, s->dir, ids);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].encrypted);
    EXPECT_EQ(copies[0].size, bak.size());
}

// What korvo.dat can hold when encryption is turned on besides a build-3 file: the file an
// import read (build 2), or bytes that are no database at all.
TEST_F(Encrypted, TurningItOnOverAnImportOrADamagedFileKeepsNothingPlainUnderKorvosNames) {
    const auto [build2, imported] = anImport();

    struct Case {
        const char* why;
        std::string oldFile;
        bool keptAside; // the old file is no database: kept under a name of its own
    };
    const Case cases[] = {
        {"an import's build-2 file", build2, false},
        {"bytes of no build", std::string("garbage", 8), true},
        {"a damaged build-3 file",
         encodeBuild3(test::nestedDatabase(), TextStorage::scrambled).substr(0, 100), true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / kDataFile, c.oldFile);
        Session s;
        s.dir = dir.path();
        s.db = generation(1);
        turnOnEncryption(s, keyFor("pw"));
        saveDatabase(s);
        const auto bak = openEnvelope(readFile(dir / kBackupFile), s.key->key);
        ASSERT_TRUE(bak) << c.why;
        const Database backup = decodeBuild3(bak->view(), TextStorage::plain);
        EXPECT_TRUE(backup == (c.keptAside ? generation(1) : imported)) << c.why;
        int aside = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("korvo.dat.unreadable-")) {
                ++aside;
                EXPECT_EQ(readFile(e.path()), c.oldFile) << c.why;
            } else {
                EXPECT_EQ(static_cast<unsigned char>(readFile(e.path())[0]), kEncryptedFirstByte)
                    << c.why << " " << name;
            }
        }
        EXPECT_EQ(aside, c.keptAside ? 1 : 0) << c.why;
    }
}

// korvo.dat missing (set aside at start-up, or never there) while an older korvo.bak is plain: the
// save that turns encryption on writes no backup of korvo.dat, and still leaves nothing readable.
TEST_F(Encrypted, TurningItOnWithoutKorvoDatSealsAPlainBackupOrSetsItAside) {
    const auto [build2, imported] = anImport();
    const FileKey key = keyFor("pw");
    const std::string sealed =
        sealEnvelope(encodeBuild3(generation(1), TextStorage::plain), key, generation(1).ownerName);

    struct Case {
        const char* why;
        std::string oldBackup;
        std::optional<Database> backupAfter; // what korvo.bak decrypts to; none: left as it was
        bool keptAside;                      // no database: kept under a name of its own
    };
    const Case cases[] = {
        {"a build-3 backup", encodeBuild3(generation(1), TextStorage::scrambled), generation(1),
         false},
        {"a build-2 backup", build2, imported, false},
        {"a damaged build-3 backup",
         encodeBuild3(generation(1), TextStorage::scrambled).substr(0, 100), generation(2), true},
        {"bytes of no build", std::string("garbage", 8), generation(2), true},
        {"an encrypted backup", sealed, std::nullopt, false},
    };
    for (const bool throughLink : {false, true}) {
        for (const auto& c : cases) {
            const std::string why = std::string(c.why) + (throughLink ? ", through a link" : "");
            TempDir dir;
            fs::path folder = dir.path();
            if (throughLink) {
                fs::create_directory(dir / "synced");
                fs::create_symlink("synced/vault.dat", dir / kDataFile);
                folder = dir / "synced";
            }
            const fs::path bakPath = folder / (throughLink ? "vault.bak" : kBackupFile);
            writeFile(bakPath, c.oldBackup);
            Session s;
            s.dir = dir.path();
            s.db = generation(2);
            turnOnEncryption(s, FileKey{key.params, key.salt, copyOf(key.key)});
            saveDatabase(s, MissingLinkTarget::create);

            const std::string bak = readFile(bakPath);
            if (c.backupAfter) {
                ASSERT_EQ(static_cast<unsigned char>(bak.at(0)), kEncryptedFirstByte) << why;
                const auto plain = openEnvelope(bak, key.key);
                ASSERT_TRUE(plain) << why;
                EXPECT_TRUE(decodeBuild3(plain->view(), TextStorage::plain) == *c.backupAfter)
                    << why;
                EXPECT_NE(
                    readEnvelopeHeader(bak).nonce,
                    readEnvelopeHeader(readFile(folder / (throughLink ? "vault.dat" : kDataFile)))
                        .nonce)
                    << why;
            } else {
                EXPECT_EQ(bak, c.oldBackup) << why;
            }
            // Every file left readable is one the delete box offers; none holds the old backup's
            // database unless it is that box's.
            const auto offered = findPlainCopies(s);
            int aside = 0;
            for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
                if (!e.is_regular_file()) {
                    continue;
                }
                const std::string bytes = readFile(e.path());
                const bool encrypted =
                    !bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte;
                if (!encrypted) {
                    EXPECT_NE(std::find(offered.begin(), offered.end(), e.path()), offered.end())
                        << why << " " << e.path();
                    EXPECT_EQ(bytes, c.oldBackup) << why << " " << e.path();
                    ++aside;
                }
            }
            EXPECT_EQ(aside, c.keptAside ? 1 : 0) << why;
        }
    }
}

TEST_F(Encrypted, ANewPasswordMakesANewSaltAndTheBackupKeepsTheOld) {
    auto s = session();
    s->db = generation(1);
    turnOnEncryption(*s, keyFor("old"));
    saveDatabase(*s);
    const Salt oldSalt = s->key->salt;
    s->db = generation(2);
    s->db.ownerPassword = fitText("new");
    turnOnEncryption(*s, keyFor("new"));
    saveDatabase(*s);
    EXPECT_NE(readEnvelopeHeader(readFile(dir_ / kDataFile)).salt, oldSalt);
    EXPECT_EQ(readEnvelopeHeader(readFile(dir_ / kBackupFile)).salt, oldSalt);
    auto later = session();
    EXPECT_FALSE(logIn(*later, "old"));
    ASSERT_TRUE(logIn(*later, "new"));
    EXPECT_TRUE(later->db == s->db);
}

TEST_F(Encrypted, ASavedCopyOpenedIsWrittenAtTheFirstSaveEvenUnchanged) {
    auto s = session();
    s->db = generation(1);
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    s->db = generation(2);
    saveDatabase(*s);
    // korvo.dat damaged; the backup, generation 1, is the copy the user opens.
    const std::string bak = readFile(dir_ / kBackupFile);
    fs::remove(dir_ / kDataFile);
    writeFile(dir_ / kDataFile, "damaged");
    auto later = session();
    const EnvelopeHeader h = readEnvelopeHeader(bak);
    ASSERT_TRUE(openEncryptedDatabase(*later, bak, deriveFileKey("pw", h), OpenedFile::savedCopy));
    EXPECT_TRUE(later->db == generation(1));
    saveDatabase(*later);
    const auto plain = openEnvelope(readFile(dir_ / kDataFile), later->key->key);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(decodeBuild3(plain->view(), TextStorage::plain) == generation(1));
}

TEST(PlainCopies, AreFoundBesideKorvoDatAndItsLinkTarget) {
    TempDir dir;
    fs::create_directory(dir / "synced");
    fs::create_symlink("synced/vault.dat", dir / kDataFile);
    const std::string plain = "\x03plain";
    const std::string sealed = "KORVOENC...";
    const std::pair<const char*, const std::string*> files[] = {
        {"korvo.dat.build2", &plain},
        {"korvo.dat.damaged", &plain},
        {"korvo.bak.new", &plain},
        {"korvo.dat.new", &plain},
        {"korvo.dat.new.kept-20260101-101010", &plain},
        {"korvo.dat.unreadable-20260101-101010-2", &plain},
        {"korvo.dat.unsaved-20260101-101010", &plain},
        {"korvo.dat.conflict-20260101-101010", &plain},
        {"korvo.dat.conflict-20260102-101010", &sealed},
        {"korvo.bak.kept-20260101-101010", &sealed}, // encrypted: not offered
        {"korvo.bak", &plain},           // beside the link: no file a save writes any more
        {"notes.kept-20260101", &plain}, // not the program's
        {"korvo.datx", &plain},
        {"synced/vault.dat", &sealed},
        {"synced/vault.bak", &plain},
        {"synced/vault.dat.build2", &plain},
        {"synced/vault.dat.new", &plain},
        {"synced/vault.bak.new", &plain},
        {"synced/korvo.dat.damaged", &plain}, // named after korvo.dat, not after the target
        {"synced/other.dat.new", &plain},
    };
    for (const auto& [name, bytes] : files) {
        writeFile(dir / name, *bytes);
    }
    // Only a regular file is a copy: a link at a copy's name leads to someone else's file.
    writeFile(dir / "notes", plain);
    fs::create_symlink("notes", dir / "korvo.dat.new.kept-20260101-111111");
    Session s;
    s.dir = dir.path();
    std::vector<std::string> found;
    for (const auto& p : findPlainCopies(s)) {
        found.push_back(fs::relative(p, dir.path()).string());
    }
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "korvo.bak", "korvo.bak.new", "korvo.dat.build2",
                  "korvo.dat.conflict-20260101-101010", "korvo.dat.damaged", "korvo.dat.new",
                  "korvo.dat.new.kept-20260101-101010", "korvo.dat.unreadable-20260101-101010-2",
                  "korvo.dat.unsaved-20260101-101010", "synced/vault.bak", "synced/vault.bak.new",
                  "synced/vault.dat.build2", "synced/vault.dat.new"}));
}

// The set the user chose to keep is known again by its paths and times, whichever way the next
// start names the data folder.
TEST(PlainCopies, TheSetKeptIsKnownByItsPathsAndTimes) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_directory_symlink("data", dir / "link");
    writeFile(dir / "data" / "korvo.dat.build2", "\x03plain");
    writeFile(dir / "data" / "korvo.bak.kept-20260101-101010", "\x03plain");
    Session s;
    s.dir = dir / "data";
    s.stateRoot = dir / "state";
    const std::vector<fs::path> copies = findPlainCopies(s);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_FALSE(plainCopiesDeclined(s, copies));
    rememberPlainCopiesDeclined(s, copies);
    EXPECT_TRUE(plainCopiesDeclined(s, copies));
    EXPECT_FALSE(plainCopiesDeclined(s, {copies.front()}));

    Session through;
    through.dir = dir / "link";
    through.stateRoot = s.stateRoot;
    EXPECT_TRUE(plainCopiesDeclined(through, findPlainCopies(through)));

    const fs::path rewritten = dir / "data" / "korvo.dat.build2";
    fs::last_write_time(rewritten, fs::last_write_time(rewritten) + std::chrono::seconds(1));
    EXPECT_FALSE(plainCopiesDeclined(s, findPlainCopies(s)));

    rememberPlainCopiesDeclined(s, findPlainCopies(s));
    forgetPlainCopiesDeclined(s);
    EXPECT_FALSE(plainCopiesDeclined(s, findPlainCopies(s)));

    Session unremembered; // no state root: nothing kept, and nothing claimed
    unremembered.dir = s.dir;
    EXPECT_THROW(rememberPlainCopiesDeclined(unremembered, copies), DbError);
    EXPECT_FALSE(plainCopiesDeclined(unremembered, copies));
}

TEST_F(Encrypted, ADamagedEncryptedBackupIsNoSavedCopy) {
    auto s = session();
    s->db = test::nestedDatabase();
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    s->db.ownerName = fitText("second");
    saveDatabase(*s);
    std::string bak = readFile(dir_ / kBackupFile);
    bak[bak.size() / 2] = static_cast<char>(bak[bak.size() / 2] ^ 1);
    fs::remove(dir_ / kBackupFile);
    writeFile(dir_ / kBackupFile, bak);
    FolderIdGenerator ids(1);
    EXPECT_TRUE(findSavedCopies(*s->files, s->dir, ids).empty());
}

TEST_F(Encrypted, ThePlainLoaderRefusesAnEncryptedFile) {
    auto s = session();
    s->db = test::nestedDatabase();
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    auto later = session();
    EXPECT_EQ(errorOf([&] { loadDatabase(*later); }), kErrEncrypted);
}

TEST_F(Encrypted, EveryCharacterOfTheSetIsStorableAtEveryPlace) {
    for (int code = 0; code < 256; ++code) {
        const char32_t c = decodeCharsetByte(static_cast<unsigned char>(code));
        for (std::size_t at = 0; at < kTextWidth; ++at) {
            std::u32string text(kTextWidth, U' ');
            text[at] = c;
            EXPECT_FALSE(firstUnstorableCharacter(text, TextStorage::plain)) << code << " " << at;
        }
    }
    EXPECT_TRUE(firstUnstorableCharacter(U"\u0100", TextStorage::plain));

    // And the file holds them: every byte at every place of every kind of text.
    Database db = test::uniformDatabase(2, 256);
    for (int e = 0; e < 256; ++e) {
        std::string cell(kTextWidth, ' ');
        for (std::size_t i = 0; i < kTextWidth; ++i) {
            cell[i] = static_cast<char>((e + static_cast<int>(i)) & 0xFF);
        }
        db.folders[0].entries.setCell(e + 1, 1, cell);
        db.folders[0].entries.setCell(e + 1, 2, std::string(kTextWidth, static_cast<char>(e)));
    }
    db.ownerName = std::string(kTextWidth, '\xFF');
    db.ownerPassword = std::string(kTextWidth, '\xFE');
    db.columns[0].title = std::string(kTextWidth, '\xFD');
    db.folders[0].name = std::string(kTextWidth, '\xFC');
    EXPECT_EQ(errorOf([&] { (void)encodeBuild3(db, TextStorage::scrambled); }), kErrUnstorableText);
    auto s = session();
    s->db = db;
    turnOnEncryption(*s, keyFor("pw"));
    saveDatabase(*s);
    auto later = session();
    ASSERT_TRUE(logIn(*later, "pw"));
    EXPECT_TRUE(later->db == db);
}

TEST_F(Encrypted, TurningItOffIsRefusedWhileATextCannotBeStoredInBuild3) {
    Database db = test::uniformDatabase(2, 3);
    db.folders[0].name = fitText("Bank");
    db.folders[0].entries.setCell(2, 1, fitText("Mail"));
    auto s = session();
    s->db = db;
    turnOnEncryption(*s, keyFor("pw"));

    struct Case {
        const char* why;
        std::function<void(Database&)> change;
        TextPlace::Kind kind;
        int column;
        int entry;
    };
    // 0xFF fits nowhere scrambled; 0xF9 fits at the first place only.
    const Case cases[] = {
        {"the owner name", [](Database& d) { d.ownerName = fitText("\xFF"); },
         TextPlace::inOwnerName, -1, -1},
        {"the password", [](Database& d) { d.ownerPassword = fitText("pwxy\xF9"); },
         TextPlace::inOwnerPassword, -1, -1},
        {"a column title", [](Database& d) { d.columns[1].title = fitText("\xFF"); },
         TextPlace::inColumnTitle, 2, -1},
        {"a folder name", [](Database& d) { d.folders[0].name = fitText("Bank\xFF"); },
         TextPlace::inFolderName, -1, -1},
        {"a cell", [](Database& d) { d.folders[0].entries.setCell(2, 2, fitText("abcd\xF9")); },
         TextPlace::inCell, 2, 2},
    };
    for (const auto& c : cases) {
        s->db = db;
        c.change(s->db);
        const auto at = turnOffEncryption(*s);
        ASSERT_TRUE(at) << c.why;
        EXPECT_EQ(at->kind, c.kind) << c.why;
        EXPECT_EQ(at->column, c.column) << c.why;
        EXPECT_EQ(at->entry, c.entry) << c.why;
        if (c.kind == TextPlace::inCell) {
            EXPECT_EQ(at->firstCell, fitText("Mail")) << c.why;
            EXPECT_EQ(at->folderName, fitText("Bank")) << c.why;
            EXPECT_EQ(at->columnTitle, db.columns[1].title) << c.why;
        }
        EXPECT_TRUE(s->key) << c.why;
        EXPECT_EQ(s->storage, TextStorage::plain) << c.why;
    }
    // "\xF9" at the first place fits.
    s->db = db;
    s->db.folders[0].entries.setCell(1, 1, fitText("\xF9"));
    saveDatabase(*s);
    EXPECT_FALSE(turnOffEncryption(*s));
    EXPECT_FALSE(s->key);
    EXPECT_EQ(s->storage, TextStorage::scrambled);
    saveDatabase(*s);
    EXPECT_EQ(readFile(dir_ / kDataFile)[0], 3);
    // The backup stays encrypted, and needs the password it was written with.
    EXPECT_EQ(static_cast<unsigned char>(readFile(dir_ / kBackupFile)[0]), kEncryptedFirstByte);
    auto later = session();
    loadDatabase(*later);
    EXPECT_TRUE(later->db == s->db);
}

// Fails the n-th call that changes a file, before or after doing it.
class NthCallFails : public PosixFileLayer {
public:
    NthCallFails(int n, bool afterDoing) : left_(n), afterDoing_(afterDoing) {}
    void writeNewFile(const fs::path& p, std::string_view data) override {
        run([&] { PosixFileLayer::writeNewFile(p, data); }, throwPartWritten);
    }
    void remove(const fs::path& p) override {
        run([&] { PosixFileLayer::remove(p); });
    }
    void rename(const fs::path& from, const fs::path& to) override {
        run([&] { PosixFileLayer::rename(from, to); });
    }
    bool exchange(const fs::path& a, const fs::path& b) override {
        bool done = false;
        run([&] { done = PosixFileLayer::exchange(a, b); });
        return done;
    }
    void link(const fs::path& from, const fs::path& to) override {
        run([&] { PosixFileLayer::link(from, to); });
    }
    void syncDirectory(const fs::path& dir) override {
        run([&] { PosixFileLayer::syncDirectory(dir); });
    }
    void restrictToOwner(const fs::path& p) override {
        run([&] { PosixFileLayer::restrictToOwner(p); });
    }
    bool fired() const { return left_ <= 0; }

private:
    template <class Op> void run(Op op, void (*afterwards)(int, const std::string&) = throwErrno) {
        const bool fails = --left_ == 0;
        if (fails && !afterDoing_) {
            throwErrno(EIO, "a step");
        }
        op();
        if (fails) {
            afterwards(EIO, "a step");
        }
    }
    int left_;
    bool afterDoing_;
};

// The generation a file holds, plain or sealed with `key`; 0 when missing, -1 when unreadable.
int generationIn(const fs::path& file, const SecretBytes& key) {
    if (!fs::exists(file)) {
        return 0;
    }
    try {
        const std::string bytes = readFile(file);
        Database db;
        if (static_cast<unsigned char>(bytes.at(0)) == kEncryptedFirstByte) {
            const auto plain = openEnvelope(bytes, key);
            if (!plain) {
                return -1;
            }
            db = decodeBuild3(plain->view(), TextStorage::plain);
        } else {
            db = decodeBuild3(bytes, TextStorage::scrambled);
        }
        const std::string_view owner = trimBlanks(db.ownerName);
        if (owner.starts_with("generation ") && db.folders == generation(0).folders) {
            return std::stoi(std::string(owner.substr(11)));
        }
    } catch (const std::exception&) {
    }
    return -1;
}

TEST(EncryptedFailedSave, AnyFailingCallLeavesThePreviousOrTheNewDatabase) {
    const SmallestKdf smallest;
    const FileKey key = newFileKey("pw", leastKdfParams());
    // Encrypted all along; the save that turns it on, which writes the backup itself; and that
    // save where korvo.dat is missing and only a plain korvo.bak holds generation 1.
    enum Mode { encrypted, turningOn, turningOnWithoutKorvoDat };
    for (const Mode mode : {encrypted, turningOn, turningOnWithoutKorvoDat}) {
        const bool withoutKorvoDat = mode == turningOnWithoutKorvoDat;
        for (const bool afterDoing : {false, true}) {
            int failures = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE("call " + std::to_string(n) + " fails" +
                             (afterDoing ? " after it happened" : "") +
                             (mode == turningOn ? ", turning encryption on"
                              : withoutKorvoDat ? ", turning encryption on without korvo.dat"
                                                : ""));
                TempDir dir;
                Session s;
                s.dir = dir.path();
                if (mode == encrypted) {
                    turnOnEncryption(s, FileKey{key.params, key.salt, copyOf(key.key)});
                }
                s.db = generation(1);
                saveDatabase(s);
                s.db = generation(2);
                saveDatabase(s);
                if (withoutKorvoDat) {
                    fs::remove(dir / kDataFile);
                }
                if (mode != encrypted) {
                    turnOnEncryption(s, FileKey{key.params, key.salt, copyOf(key.key)});
                }
                auto failing = std::make_unique<NthCallFails>(n, afterDoing);
                NthCallFails& layer = *failing;
                s.files = std::move(failing);
                s.db = generation(3);
                bool threw = false;
                try {
                    saveDatabase(s);
                } catch (const DbError& e) {
                    threw = true;
                    EXPECT_EQ(e.number(), EIO);
                }
                EXPECT_EQ(threw, layer.fired());
                const int data = generationIn(dir / kDataFile, key.key);
                const int backup = generationIn(dir / kBackupFile, key.key);
                if (withoutKorvoDat) {
                    EXPECT_TRUE(data == 0 || data == 3) << "korvo.dat holds " << data;
                    EXPECT_EQ(backup, 1);
                } else {
                    EXPECT_TRUE(data == 2 || data == 3) << "korvo.dat holds " << data;
                    EXPECT_TRUE(backup == 1 || backup == 2) << "korvo.bak holds " << backup;
                }
                // The next save leaves only the two files, both encrypted, and, where korvo.dat
                // was missing, the new file of the failed save kept under a name of its own.
                s.files = std::make_unique<PosixFileLayer>();
                s.db = generation(4);
                saveDatabase(s);
                EXPECT_EQ(generationIn(dir / kDataFile, key.key), 4);
                EXPECT_EQ(generationIn(dir / kBackupFile, key.key), data == 0 ? 1 : data);
                std::vector<std::string> names;
                for (const auto& e : fs::directory_iterator(dir.path())) {
                    const std::string name = e.path().filename().string();
                    EXPECT_EQ(static_cast<unsigned char>(readFile(e.path())[0]),
                              kEncryptedFirstByte)
                        << name;
                    if (!(withoutKorvoDat && name.starts_with("korvo.dat.new.kept-"))) {
                        names.push_back(name);
                    }
                }
                std::sort(names.begin(), names.end());
                EXPECT_EQ(names, (std::vector<std::string>{kBackupFile, kDataFile}));
                if (!threw) {
                    break;
                }
                ++failures;
                ASSERT_LT(n, 50) << "the save never got through";
            }
            EXPECT_GE(failures, withoutKorvoDat ? 4 : 7);
        }
    }
}

} // namespace
} // namespace korvo
