/*
 * Turns a plaintext database image into a sealed file and back. Argon2id makes a key from password
 * and salt, XChaCha20-Poly1305 encrypts under it with the header as associated data, and a keyless
 * checksum closes the file. To read, readEnvelopeHeader yields the salt and cost, deriveFileKey
 * makes the key from them, and openEnvelope decrypts; to write, chooseKdfCost and newFileKey come
 * before sealEnvelope. A process-wide policy bounds the cost of every derivation, whether it comes
 * from a file or a caller.
 */
#include "db/envelope.h"

#include "db/error.h"
#include "db/files.h"
#include "db/model.h"
#include "db/sodium.h"
#include "db/storable.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

namespace korvo {

namespace {

// These two ceilings go into the default policy, so a header asking for more is refused before any
// derivation starts.
constexpr std::uint32_t kMostOps = 32;
constexpr std::uint32_t kMostMemoryKiB = 1u << 20; // 1 GiB
// Memory of both the timing trial and the cost chosen from it, 256 MiB; the fallback below it, 64
// MiB, serves when the trial fails.
constexpr std::uint32_t kMeasuredMemoryKiB = 256u << 10;
constexpr std::uint32_t kFallbackMemoryKiB = 64u << 10;
constexpr std::uint32_t kFallbackOps = 3;
constexpr std::uint32_t kLeastChosenOps = 2;
constexpr double kUnlockSeconds = 0.5;

// The magic fills bytes 0 to 7, version and suite are bytes 8 and 9, so the two four-byte numbers
// start at 10 and 14 and the salt at 18. encodeEnvelopeHeader appends in this same order; change
// both together.
constexpr std::size_t kOpsAt = 10;
constexpr std::size_t kMemoryAt = 14;
constexpr std::size_t kSaltAt = 18;
constexpr std::size_t kNonceAt = kSaltAt + kSaltBytes;
constexpr std::size_t kOwnerAt = kNonceAt + kNonceBytes;
static_assert(kOwnerAt + kOwnerNameBytes == kEnvelopeHeaderBytes);
// The library gets bare pointers to these arrays, so a size that differed would make it read or
// write past their ends.
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
static_assert(crypto_pwhash_argon2id_SALTBYTES == kSaltBytes);

// Counts attempts, failed ones and the trial of chooseKdfCost included. Relaxed order is enough,
// as no other data depends on it.
std::atomic<std::uint64_t> derivations{0};

// Lowest byte first on every machine: 65536 becomes 00 00 01 00.
void putUint32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

std::uint32_t getUint32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended
        // and set all the higher bits. The caller makes sure four bytes lie at `at`.
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return v;
}

const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

[[noreturn]] void throwDamaged(const std::string& why) {
    throw DbError(kErrDamagedFile, "The encrypted database file is damaged: " + why + ".");
}

bool withinPolicy(const KdfParams& p) {
    const KdfPolicy& policy = kdfPolicy();
    return p.ops >= policy.least.ops && p.ops <= policy.most.ops &&
           p.memoryKiB >= policy.least.memoryKiB && p.memoryKiB <= policy.most.memoryKiB;
}

// Needs no key, so damage can be told before a password is asked for.
std::array<unsigned char, kChecksumBytes> checksumOf(std::string_view bytes) {
    std::array<unsigned char, kChecksumBytes> sum{};
    crypto_generichash(sum.data(), sum.size(), bytesOf(bytes), bytes.size(), nullptr, 0);
    return sum;
}

// Argon2id without the policy's bounds: the caller has checked them.
bool derive(unsigned char* out, std::string_view password, const Salt& salt,
            const KdfParams& params) {
    derivations.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash(out, kKeyBytes, password.data(), password.size(), salt.data(), params.ops,
                         static_cast<std::size_t>(params.memoryKiB) * 1024,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

} // namespace

// The library gives its memory limit in bytes, while the header and KdfParams count in KiB.
KdfParams leastKdfParams() {
    return {static_cast<std::uint32_t>(crypto_pwhash_argon2id_OPSLIMIT_MIN),
            static_cast<std::uint32_t>(crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024)};
}

KdfPolicy defaultKdfPolicy() {
    return {leastKdfParams(), {kMostOps, kMostMemoryKiB}, std::nullopt};
}

// Handed out by reference so that it can be replaced; nothing here locks it, so change it only
// while no other thread uses it.
KdfPolicy& kdfPolicy() {
    static KdfPolicy policy = defaultKdfPolicy();
    return policy;
}

std::uint64_t kdfDerivations() {
    return derivations.load(std::memory_order_relaxed);
}

// The ceiling drops to the least as well, so while this object lives a file with a costlier key is
// refused as damaged. Nested objects must end in reverse order to restore the right policy.
SmallestKdf::SmallestKdf() : saved_(kdfPolicy()) {
    const KdfParams least = leastKdfParams();
    kdfPolicy() = {least, least, least};
}

SmallestKdf::~SmallestKdf() {
    kdfPolicy() = saved_;
}

SecretBytes::SecretBytes(std::size_t size) : size_(size) {
    ensureSodium();
    // sodium_malloc of nothing may return null; one byte keeps data() valid.
    data_ = static_cast<unsigned char*>(sodium_malloc(size == 0 ? 1 : size));
    if (data_ == nullptr) {
        throw std::bad_alloc();
    }
}

// A moved-from object holds null, which sodium_free accepts.
SecretBytes::~SecretBytes() {
    // sodium_free wipes the memory before it gives it back.
    sodium_free(data_);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this test, moving an object onto itself would free the very bytes it is to keep.
    if (this != &other) {
        sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Zeroes only the present size() bytes, so wipe a string before shortening it. sodium_memzero is
// not optimised away as a plain fill before a clear might be.
void wipe(std::string& bytes) {
    if (!bytes.empty()) {
        sodium_memzero(bytes.data(), bytes.size());
    }
    bytes.clear();
}

std::string encodeEnvelopeHeader(const EnvelopeHeader& h) {
    std::string out(kEnvelopeMagic);
    out.reserve(kEnvelopeHeaderBytes);
    out.push_back(static_cast<char>(h.version));
    out.push_back(static_cast<char>(h.suite));
    putUint32(out, h.params.ops);
    putUint32(out, h.params.memoryKiB);
    out.append(reinterpret_cast<const char*>(h.salt.data()), h.salt.size());
    out.append(reinterpret_cast<const char*>(h.nonce.data()), h.nonce.size());
    out += fitText(h.ownerName, kOwnerNameBytes);
    return out;
}

std::string envelopeChecksum(std::string_view body) {
    ensureSodium();
    const auto sum = checksumOf(body);
    return {reinterpret_cast<const char*>(sum.data()), sum.size()};
}

// Works without a password. The order of the tests matters: each makes sure of the bytes or the
// meaning that the next one relies on.
EnvelopeHeader readEnvelopeHeader(std::string_view file) {
    ensureSodium();
    if (file.size() < kEnvelopeMagic.size() ||
        file.substr(0, kEnvelopeMagic.size()) != kEnvelopeMagic) {
        throwDamaged("it does not start as an encrypted database does");
    }
    if (file.size() > kMostEncryptedFileBytes) {
        throwDamaged("it is too long, " + std::to_string(file.size()) + " bytes");
    }
    // Every version ends in the checksum of all before it, so damage is told before the version
    // is believed, whatever a later version lays out between.
    if (file.size() < kEnvelopeMagic.size() + 2 + kChecksumBytes) {
        throwDamaged("it is too short, " + std::to_string(file.size()) + " bytes");
    }
    const std::string_view body = file.substr(0, file.size() - kChecksumBytes);
    const auto sum = checksumOf(body);
    if (sodium_memcmp(sum.data(), bytesOf(file.substr(body.size())), kChecksumBytes) != 0) {
        throwDamaged("its checksum does not match");
    }
    EnvelopeHeader h;
    h.version = static_cast<std::uint8_t>(file[8]);
    h.suite = static_cast<std::uint8_t>(file[9]);
    if (h.version != kEnvelopeVersion || h.suite != kSuiteArgon2idXChaCha20) {
        throw DbError(kErrUnknownEncryption,
                      "The database file is encrypted in a way this build does not know (version " +
                          std::to_string(h.version) + ", suite " + std::to_string(h.suite) +
                          "); it was written by a later build.");
    }
    // Only a known version promises this layout, hence a second length test. The offsets below and
    // the subtractions in openEnvelope rely on it.
    if (file.size() < kEnvelopeHeaderBytes + kTagBytes + kChecksumBytes) {
        throwDamaged("it is too short, " + std::to_string(file.size()) + " bytes");
    }
    h.params = {getUint32(file, kOpsAt), getUint32(file, kMemoryAt)};
    // A matching checksum says nothing about sensible values: under the default policy, 64
    // operations are refused here, above the most of 32.
    if (!withinPolicy(h.params)) {
        throwDamaged("its key parameters (" + std::to_string(h.params.ops) + " operations, " +
                     std::to_string(h.params.memoryKiB) + " KiB) lie outside what a key may take");
    }
    std::copy_n(bytesOf(file) + kSaltAt, kSaltBytes, h.salt.begin());
    std::copy_n(bytesOf(file) + kNonceAt, kNonceBytes, h.nonce.begin());
    // Taken at full width, with any fill still on it. The key has not confirmed it until
    // openEnvelope succeeds.
    h.ownerName = std::string(file.substr(kOwnerAt, kOwnerNameBytes));
    return h;
}

// Any password yields some key; a wrong one shows only when openEnvelope fails.
SecretBytes deriveKey(std::string_view password, const Salt& salt, const KdfParams& params) {
    ensureSodium();
    if (!withinPolicy(params)) {
        throwDamaged("its key parameters lie outside what a key may take");
    }
    SecretBytes key(kKeyBytes);
    if (!derive(key.data(), password, salt, params)) {
        throwErrno(ENOMEM, "making the key of the database");
    }
    return key;
}

// Salt and cost stay with the key, so a later save can write them into its header without deriving
// again.
FileKey deriveFileKey(std::string_view password, const EnvelopeHeader& h) {
    return {h.params, h.salt, deriveKey(password, h.salt, h.params)};
}

FileKey newFileKey(std::string_view password, const KdfParams& cost) {
    ensureSodium();
    FileKey key;
    key.params = cost;
    // The salt must be filled before the derivation; a fresh one gives the same password a
    // different key.
    randombytes_buf(key.salt.data(), key.salt.size());
    key.key = deriveKey(password, key.salt, cost);
    return key;
}

// Times one small derivation and scales its passes towards kUnlockSeconds; a cost set in the
// policy skips the measuring.
KdfParams chooseKdfCost() {
    ensureSodium();
    if (const auto& cost = kdfPolicy().cost) {
        return *cost;
    }
    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    SecretBytes out(kKeyBytes);
    const KdfParams trial{kLeastChosenOps, kMeasuredMemoryKiB};
    const auto start = std::chrono::steady_clock::now();
    if (!derive(out.data(), "the cost of a key", salt, trial)) {
        return {kFallbackOps, kFallbackMemoryKiB};
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perOp = seconds / trial.ops;
    std::uint32_t ops = kLeastChosenOps;
    if (perOp > 0) {
        // Rounds to the nearest pass: a trial of 0.2 s is 0.1 s per pass, so 5.5 is cut to 5. At 1
        // s the result is 1, raised to 2 below.
        const double fit = kUnlockSeconds / perOp + 0.5;
        // Compared before the cast, because converting a double too large for the integer is
        // undefined.
        ops = fit >= kMostOps ? kMostOps : static_cast<std::uint32_t>(fit);
    }
    return {std::max(ops, kLeastChosenOps), kMeasuredMemoryKiB};
}

// A nonce must never serve twice under one key; callers without a reason to choose it use the
// overload below.
std::string sealEnvelope(std::string_view plaintext, const FileKey& key, std::string_view ownerName,
                         const Nonce& nonce) {
    ensureSodium();
    EnvelopeHeader h;
    h.params = key.params;
    h.salt = key.salt;
    h.nonce = nonce;
    h.ownerName = std::string(ownerName);
    // The header must be complete before encrypting, since the tag covers it: a later change to
    // any of its bytes makes decryption fail.
    std::string out = encodeEnvelopeHeader(h);
    out.resize(kEnvelopeHeaderBytes + plaintext.size() + kTagBytes + kChecksumBytes);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kEnvelopeHeaderBytes;
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(cipher, &written, bytesOf(plaintext),
                                               plaintext.size(), bytesOf(out), kEnvelopeHeaderBytes,
                                               nullptr, nonce.data(), key.key.data());
    // `written` counts cipher text and tag, so the checksum covers everything before itself.
    const std::size_t body = kEnvelopeHeaderBytes + static_cast<std::size_t>(written);
    const auto sum = checksumOf(std::string_view(out).substr(0, body));
    std::copy(sum.begin(), sum.end(), out.begin() + static_cast<std::ptrdiff_t>(body));
    return out;
}

std::string sealEnvelope(std::string_view plaintext, const FileKey& key,
                         std::string_view ownerName) {
    ensureSodium();
    Nonce nonce{};
    // At 24 bytes, random nonces are long enough that a repeat under one key is not a practical
    // concern.
    randombytes_buf(nonce.data(), nonce.size());
    return sealEnvelope(plaintext, key, ownerName, nonce);
}

// Throws for a damaged or unknown file; an empty result means the key does not fit, which usually
// is a wrong password.
std::optional<SecretBytes> openEnvelope(std::string_view file, const SecretBytes& key) {
    const EnvelopeHeader h = readEnvelopeHeader(file);
    const std::string_view cipher =
        file.substr(kEnvelopeHeaderBytes, file.size() - kEnvelopeHeaderBytes - kChecksumBytes);
    SecretBytes plain(cipher.size() - kTagBytes);
    unsigned long long got = 0;
    // The size test comes first, so a moved-from key, with null data, never reaches the library.
    // On failure `plain` is wiped by its destructor.
    if (key.size() != kKeyBytes ||
        crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &got, nullptr, bytesOf(cipher), cipher.size(), bytesOf(file),
            kEnvelopeHeaderBytes, h.nonce.data(), key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

// Gives the typed password without surrounding blanks, then a storable form if makeStorable
// returns true. The caller has to wipe the returned strings.
std::vector<std::string> passwordCandidates(std::string_view typed) {
    std::vector<std::string> out;
    // Made in place, in room for both: a temporary, or a vector that grew, would free a copy of
    // the password without wiping it.
    out.reserve(2);
    out.emplace_back(trimBlanks(typed));
    std::string replaced = out.front();
    // The older build's database was converted into a scrambled file, whatever the file is now.
    if (makeStorable(replaced, TextStorage::scrambled)) {
        out.emplace_back(trimBlanks(replaced));
    }
    wipe(replaced);
    return out;
}

} // namespace korvo
