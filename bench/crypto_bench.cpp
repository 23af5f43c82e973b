// The cost of encryption on the largest database the file holds, in rounds of one process: an
// unlock (read, derive, decrypt, decode) beside a plain load plus the derivation alone, and an
// encrypted save beside a plain one. The bars: an unlock at most 1.5x its baseline, an encrypted
// save at most 1.3x a plain save. The derivation runs at the cost this machine chooses for a new
// key, which is printed with its time. The sealing every encrypted save must do (the AEAD and the
// checksum over the whole file) is timed alone too, and the encrypted save is set beside a plain
// save plus that sealing: what the save adds beyond the cryptography the file asks for.

#include "bench/rounds.h"
#include "bench/scratch_dir.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/model.h"
#include "db/session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace korvo;
using bench::ScratchDir;

constexpr const char* kUnlock = "unlock";
constexpr const char* kPlainLoadAndDerive = "plain_load_and_derive";
constexpr const char* kDerive = "derive";
constexpr const char* kDecryptLoad = "decrypt_and_load";
constexpr const char* kPlainLoad = "plain_load";
constexpr const char* kEncryptedSave = "encrypted_save";
constexpr const char* kPlainSave = "plain_save";
constexpr const char* kPlainSaveAndSeal = "plain_save_and_seal";
constexpr const char* kSeal = "seal";
constexpr const char* kChecksum = "checksum";
constexpr const char* kPassword = "a long pass phrase";

// One folder of three columns, 32,765 texts, the most that fits; printable cells of the usual
// lengths.
Database largestDatabase() {
    std::mt19937 random(1234);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    Database db;
    db.ownerName = fitText("owner");
    db.ownerPassword = fitText(kPassword);
    db.columns = {{fitText("Name"), 33}, {fitText("User"), 35}, {fitText("Password"), 32}};
    Folder f;
    FolderIdGenerator ids(1);
    f.folderID = newFolderID(ids);
    f.name = fitText("Everything");
    for (int i = 0; i < 10919; ++i) {
        std::string cells[3];
        for (auto& cell : cells) {
            cell.assign(static_cast<std::size_t>(pick(6, 30)), ' ');
            for (auto& c : cell) {
                c = static_cast<char>(pick(33, 126));
            }
        }
        f.entries.appendEntry({cells[0], cells[1], cells[2]});
    }
    db.folders.push_back(std::move(f));
    return db;
}

// A session of the largest database in a folder of its own, saved twice so that its saves take
// every step, the backup's included.
struct Place {
    Session s;
    Place(const fs::path& dir, const Database& db, const FileKey* key) {
        fs::create_directory(dir);
        s.dir = dir;
        s.db = db;
        if (key != nullptr) {
            turnOnEncryption(s, FileKey{key->params, key->salt, copyOf(key->key)});
        }
        saveDatabase(s);
        s.savedEncoding.reset();
        saveDatabase(s);
    }
    static SecretBytes copyOf(const SecretBytes& from) {
        SecretBytes to(from.size());
        std::copy_n(from.data(), from.size(), to.data());
        return to;
    }
};

class Workspace {
public:
    Workspace()
        : db_(largestDatabase()), cost_(chooseKdfCost()), key_(newFileKey(kPassword, cost_)),
          plain_(root_.path() / "plain", db_, nullptr),
          encrypted_(root_.path() / "encrypted", db_, &key_) {}

    const KdfParams& cost() const { return cost_; }
    const FileKey& key() const { return key_; }
    Place& plain() { return plain_; }
    Place& encrypted() { return encrypted_; }
    const Database& db() const { return db_; }
    // The database as an encrypted file holds it inside the envelope.
    const std::string& plainText() const { return plainText_; }

private:
    ScratchDir root_;
    Database db_;
    KdfParams cost_;
    FileKey key_;
    std::string plainText_ = encodeBuild3(db_, TextStorage::plain);
    Place plain_;
    Place encrypted_;
};

// Reads korvo.dat of `dir` and opens it with `key`, as a login does once the key is derived.
void decryptAndLoad(const fs::path& dir, FileKey key) {
    Session s;
    s.dir = dir;
    const std::string file = readWholeFile(s);
    if (!openEncryptedDatabase(s, file, std::move(key))) {
        throw std::runtime_error("the key does not open the file");
    }
    benchmark::DoNotOptimize(s.db);
}

void plainLoad(const fs::path& dir) {
    Session s;
    s.dir = dir;
    loadDatabase(s);
    benchmark::DoNotOptimize(s.db);
}

FileKey derive(const fs::path& dir) {
    Session s;
    s.dir = dir;
    return deriveFileKey(kPassword, readEnvelopeHeader(readWholeFile(s)));
}

void addBenchmarks(bench::Rounds& rounds, Workspace& w) {
    const fs::path encryptedDir = w.encrypted().s.dir;
    const fs::path plainDir = w.plain().s.dir;
    rounds.add(kUnlock, [encryptedDir](benchmark::State& st) {
        for (auto _ : st) {
            decryptAndLoad(encryptedDir, derive(encryptedDir));
        }
    });
    rounds.add(kPlainLoadAndDerive, [plainDir, encryptedDir](benchmark::State& st) {
        for (auto _ : st) {
            plainLoad(plainDir);
            benchmark::DoNotOptimize(derive(encryptedDir));
        }
    });
    rounds.add(kDerive, [encryptedDir](benchmark::State& st) {
        for (auto _ : st) {
            benchmark::DoNotOptimize(derive(encryptedDir));
        }
    });
    rounds.add(kDecryptLoad, [&w, encryptedDir](benchmark::State& st) {
        for (auto _ : st) {
            decryptAndLoad(encryptedDir,
                           FileKey{w.key().params, w.key().salt, Place::copyOf(w.key().key)});
        }
    });
    rounds.add(kPlainLoad, [plainDir](benchmark::State& st) {
        for (auto _ : st) {
            plainLoad(plainDir);
        }
    });
    // Each save writes: nothing tells it that the database is the one the file holds.
    rounds.add(kEncryptedSave, [&w](benchmark::State& st) {
        for (auto _ : st) {
            w.encrypted().s.savedEncoding.reset();
            saveDatabase(w.encrypted().s);
        }
    });
    rounds.add(kPlainSave, [&w](benchmark::State& st) {
        for (auto _ : st) {
            w.plain().s.savedEncoding.reset();
            saveDatabase(w.plain().s);
        }
    });
    rounds.add(kPlainSaveAndSeal, [&w](benchmark::State& st) {
        for (auto _ : st) {
            w.plain().s.savedEncoding.reset();
            saveDatabase(w.plain().s);
            benchmark::DoNotOptimize(sealEnvelope(w.plainText(), w.key(), w.db().ownerName));
        }
    });
    rounds.add(kSeal, [&w](benchmark::State& st) {
        for (auto _ : st) {
            benchmark::DoNotOptimize(sealEnvelope(w.plainText(), w.key(), w.db().ownerName));
        }
    });
    rounds.add(kChecksum, [&w](benchmark::State& st) {
        const std::string sealed = sealEnvelope(w.plainText(), w.key(), w.db().ownerName);
        const std::string_view body =
            std::string_view(sealed).substr(0, sealed.size() - kChecksumBytes);
        for (auto _ : st) {
            benchmark::DoNotOptimize(envelopeChecksum(body));
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<int> asked = bench::startBenchmarks(argc, argv);
    if (!asked) {
        return 1;
    }
    const int rounds = *asked;
    try {
        Workspace w;
        bench::Rounds all;
        addBenchmarks(all, w);
        bench::MedianReporter reporter;
        bench::runBenchmarks(all, rounds, 0.1, benchmark::kMillisecond, reporter);
        reporter.printSummary(all.names());
        std::printf("key cost chosen here: %u operations, %u KiB; derivation median %.1f ms\n",
                    w.cost().ops, w.cost().memoryKiB, reporter.median(kDerive) * 1e3);
        std::printf("unlock: read korvo.dat, derive, decrypt, decode; plain_load_and_derive: a "
                    "plain load and the derivation alone\n");
        reporter.printRatio("unlock", kUnlock, kPlainLoadAndDerive, 1.5);
        reporter.printRatio("decrypt-load", kDecryptLoad, kPlainLoad);
        reporter.printRatio("encrypted-save", kEncryptedSave, kPlainSave, 1.3);
        std::printf("sealing the largest file: %.2f ms, its checksum alone %.2f ms; a plain save "
                    "%.2f ms\n",
                    reporter.median(kSeal) * 1e3, reporter.median(kChecksum) * 1e3,
                    reporter.median(kPlainSave) * 1e3);
        reporter.printRatio("encrypted-save-beyond-sealing", kEncryptedSave, kPlainSaveAndSeal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvo_bench_crypto: %s\n", e.what());
        return 1;
    }
    return 0;
}
