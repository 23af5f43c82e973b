#pragma once

#include "db/charset.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

struct PasswordOptions {
    int length = 20; // kMinPasswordLength .. kMaxPasswordLength
    bool lower = true, upper = true, digits = true, symbols = true;
    // Leaves out kLookAlikes, the characters that are easily mistaken for one another when read
    // off a screen or a sheet of paper.
    bool noLookAlikes = false;
};

inline constexpr int kMinPasswordLength = 8;
inline constexpr int kMaxPasswordLength = 30;

inline constexpr std::string_view kLowerCase = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpperCase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigits = "0123456789";
// Every printable ASCII character that is neither a letter nor a digit; the blank is left out so
// that a password never starts or ends with one (texts are trimmed).
inline constexpr std::string_view kSymbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
// l I 1 | look like one another, as do O 0 o.
inline constexpr std::string_view kLookAlikes = "lI1|O0o";

// Where the generator's randomness comes from; returns a value in [0, upperBound), upperBound > 0.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::uint32_t uniform(std::uint32_t upperBound) = 0;
};

// libsodium's randombytes_uniform, which is free of modulo bias.
class SodiumRandomSource final : public RandomSource {
public:
    SodiumRandomSource(); // throws std::runtime_error when libsodium cannot start
    std::uint32_t uniform(std::uint32_t upperBound) override;
};

// A new password of the file's character set (ASCII, so its bytes are its characters), holding at
// least one character of each chosen kind, each character storable where it stands. Throws
// std::invalid_argument for a length outside the range or when no kind is chosen.
std::string generatePassword(const PasswordOptions& options, RandomSource& random,
                             TextStorage storage);

// Strength in bits: length times log2 of the size of the set the characters come from.
double strengthBits(const PasswordOptions& options);
// For a text of unknown origin the set is the union of the kinds found in it; a character that is
// no ASCII letter or digit counts as a symbol. 0 for an empty text.
double strengthBits(std::string_view text);

} // namespace korvo
