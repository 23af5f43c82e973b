#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// An encrypted korvo.dat: a fixed header, the ciphertext, a checksum. Integers little-endian.
//
//   offset  size  field
//        0     8  magic "KORVOENC" (its first byte, 75, is no build an older reader knows)
//        8     1  format version, 1
//        9     1  suite, 1 = Argon2id (v1.3) for the key, XChaCha20-Poly1305-IETF for the data
//       10     4  Argon2 operations (u32)
//       14     4  Argon2 memory in KiB (u32)
//       18    16  salt
//       34    24  nonce
//       58    30  owner name, the 30 bytes of the database's owner name field as stored
//       88     n  ciphertext: the AEAD of the database (n - 16 bytes) with bytes 0-87 as the
//                 associated data, its 16-byte tag at the end
//   88 + n    32  BLAKE2b-256 without a key of bytes 0 to 87 + n
//
// The checksum tells a damaged file from a wrong password without the key; anyone who changes
// the file on purpose can recompute it, and is then told apart only by the tag, as a wrong
// password.
inline constexpr std::string_view kEnvelopeMagic = "KORVOENC";
inline constexpr unsigned char kEncryptedFirstByte = 'K'; // 75
inline constexpr std::uint8_t kEnvelopeVersion = 1;
inline constexpr std::uint8_t kSuiteArgon2idXChaCha20 = 1;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kOwnerNameBytes = 30;
inline constexpr std::size_t kEnvelopeHeaderBytes =
    8 + 1 + 1 + 4 + 4 + kSaltBytes + kNonceBytes + kOwnerNameBytes; // 88
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kChecksumBytes = 32;
inline constexpr std::size_t kKeyBytes = 32;
// The plaintext is a build-3 file of at most 32,767 texts; with room to spare, and the settings
// block's most, well under this.
inline constexpr std::size_t kMostEncryptedFileBytes = 4u << 20;

using Salt = std::array<unsigned char, kSaltBytes>;
using Nonce = std::array<unsigned char, kNonceBytes>;

struct KdfParams {
    std::uint32_t ops = 0;
    std::uint32_t memoryKiB = 0;
    bool operator==(const KdfParams&) const = default;
};

// The Argon2 parameters a file may ask for, and the cost a new key gets. The run's values
// accept what libsodium accepts up to 1 GiB and 32 operations, and measure the cost; tests and
// fuzzing narrow both to libsodium's least, so that no input starts a large derivation.
struct KdfPolicy {
    KdfParams least;
    KdfParams most;
    std::optional<KdfParams> cost; // set: chooseKdfCost returns it without measuring
};
KdfParams leastKdfParams();
KdfPolicy defaultKdfPolicy();
KdfPolicy& kdfPolicy();
// How many derivations ran in this process, so tests can see that none did.
std::uint64_t kdfDerivations();

// Sets the least policy (least = most = cost = libsodium's minimum) while it lives.
class SmallestKdf {
public:
    SmallestKdf();
    ~SmallestKdf();
    SmallestKdf(const SmallestKdf&) = delete;
    SmallestKdf& operator=(const SmallestKdf&) = delete;

private:
    KdfPolicy saved_;
};

// Bytes in memory that libsodium guards and wipes when they go: keys, decrypted databases.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Wipes a string's bytes before it is freed.
void wipe(std::string& bytes);

// The key of an encrypted database with what made it: a save writes the salt and the parameters
// again and only draws a fresh nonce, so it never derives.
struct FileKey {
    KdfParams params;
    Salt salt{};
    SecretBytes key;
};

struct EnvelopeHeader {
    std::uint8_t version = kEnvelopeVersion;
    std::uint8_t suite = kSuiteArgon2idXChaCha20;
    KdfParams params;
    Salt salt{};
    Nonce nonce{};
    std::string ownerName; // kOwnerNameBytes bytes
};

std::string encodeEnvelopeHeader(const EnvelopeHeader& h);
// The checksum that ends a file whose other bytes are `body`.
std::string envelopeChecksum(std::string_view body);

// Reads and checks the header of an encrypted file held in memory, without any key: not the
// magic, too short or long, a wrong checksum or parameters outside the policy throw DbError
// kErrDamagedFile; with a sound checksum, a version or suite this build does not know throws
// kErrUnknownEncryption. The checksum is looked at first, so a damaged header is never believed.
EnvelopeHeader readEnvelopeHeader(std::string_view file);

// Argon2id over `password` (the Windows-1252 bytes the key is made of). Parameters outside the
// policy throw DbError kErrDamagedFile before anything is derived; a derivation that cannot get
// its memory throws DbError ENOMEM. Slow: run it off the GUI thread.
SecretBytes deriveKey(std::string_view password, const Salt& salt, const KdfParams& params);
FileKey deriveFileKey(std::string_view password, const EnvelopeHeader& h);
// A new key for `password`: a fresh salt, the given cost.
FileKey newFileKey(std::string_view password, const KdfParams& cost);

// The cost a new key gets: the policy's, else 256 MiB with the operations (at least 2) that take
// about half a second here, else 64 MiB and 3 operations where 256 MiB cannot be had. Takes
// about a second: run it off the GUI thread.
KdfParams chooseKdfCost();

// The whole encrypted file of `plaintext`, with `nonce`; the other form draws a fresh one.
std::string sealEnvelope(std::string_view plaintext, const FileKey& key, std::string_view ownerName,
                         const Nonce& nonce);
std::string sealEnvelope(std::string_view plaintext, const FileKey& key,
                         std::string_view ownerName);

// The plaintext of an encrypted file, or nothing when the key is not its key (a wrong password,
// or a file changed with its checksum made again). A damaged file throws as readEnvelopeHeader
// does. The key's own salt and parameters are not compared: only the tag decides.
std::optional<SecretBytes> openEnvelope(std::string_view file, const SecretBytes& key);

// What a login tries to derive from, in order: the typed password trimmed, then, where it
// differs, the same with the replacements an older database's conversion made.
std::vector<std::string> passwordCandidates(std::string_view typed);

} // namespace korvo
