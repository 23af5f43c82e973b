#include "db/generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {
namespace {

// Feeds a fixed byte sequence, over and over; each value is taken modulo the bound asked for.
class FixedSource final : public RandomSource {
public:
    explicit FixedSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t uniform(std::uint32_t upperBound) override {
        const std::uint32_t value = bytes_[next_++ % bytes_.size()];
        return value % upperBound;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

std::vector<std::uint8_t> allBytes() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 97 + 13) % 256); // every byte, not in order
    return bytes;
}

bool onlyFrom(const std::string& text, std::string_view set) {
    return text.find_first_not_of(set) == std::string::npos;
}

TEST(GeneratorTest, LengthsAtTheEndsOfTheRangeAndOutsideIt) {
    for (int length : {8, 20, 30}) {
        FixedSource random(allBytes());
        PasswordOptions options;
        options.length = length;
        EXPECT_EQ(generatePassword(options, random, TextStorage::scrambled).size(),
                  static_cast<std::size_t>(length));
    }
    for (int length : {-1, 0, 7, 31, 100}) {
        FixedSource random(allBytes());
        PasswordOptions options;
        options.length = length;
        EXPECT_THROW(generatePassword(options, random, TextStorage::scrambled),
                     std::invalid_argument)
            << length;
    }
    FixedSource random(allBytes());
    PasswordOptions none;
    none.lower = none.upper = none.digits = none.symbols = false;
    EXPECT_THROW(generatePassword(none, random, TextStorage::scrambled), std::invalid_argument);
}

TEST(GeneratorTest, EachSetAloneGivesOnlyItsCharacters) {
    struct Case {
        bool lower, upper, digits, symbols;
        std::string_view set;
    };
    const std::array<Case, 4> cases{{{true, false, false, false, kLowerCase},
                                     {false, true, false, false, kUpperCase},
                                     {false, false, true, false, kDigits},
                                     {false, false, false, true, kSymbols}}};
    for (const Case& c : cases) {
        FixedSource random(allBytes());
        PasswordOptions options;
        options.length = 30;
        options.lower = c.lower;
        options.upper = c.upper;
        options.digits = c.digits;
        options.symbols = c.symbols;
        const std::string password = generatePassword(options, random, TextStorage::scrambled);
        EXPECT_TRUE(onlyFrom(password, c.set)) << password;
    }
}

TEST(GeneratorTest, EveryChosenKindAppearsEvenWhenTheSourceFavoursOne) {
    // Values below 26 pick from the lower-case letters, which come first in the pool: left to
    // itself this source would give lower case only, at every draw.
    std::vector<std::uint8_t> lowerOnly;
    for (std::uint8_t v = 0; v < 26; ++v)
        lowerOnly.push_back(v);
    for (bool noLookAlikes : {false, true}) {
        for (int length : {8, 30}) {
            FixedSource random(lowerOnly);
            PasswordOptions options;
            options.length = length;
            options.noLookAlikes = noLookAlikes;
            const std::string password = generatePassword(options, random, TextStorage::scrambled);
            ASSERT_EQ(password.size(), static_cast<std::size_t>(length));
            for (std::string_view kind : {kLowerCase, kUpperCase, kDigits, kSymbols})
                EXPECT_NE(password.find_first_of(kind), std::string::npos) << password;
        }
    }
}

TEST(GeneratorTest, LookAlikesAreLeftOut) {
    SodiumRandomSource random;
    PasswordOptions options;
    options.length = 30;
    options.noLookAlikes = true;
    std::string all;
    for (int i = 0; i < 500; ++i)
        all += generatePassword(options, random, TextStorage::scrambled);
    EXPECT_EQ(all.find_first_of(kLookAlikes), std::string::npos);
    // Without the option the same characters do turn up.
    options.noLookAlikes = false;
    all.clear();
    for (int i = 0; i < 500; ++i)
        all += generatePassword(options, random, TextStorage::scrambled);
    for (char c : kLookAlikes)
        EXPECT_NE(all.find(c), std::string::npos) << c;
}

TEST(GeneratorTest, StorableAtEveryPlaceAndNoBlankAtTheEnds) {
    SodiumRandomSource random;
    for (TextStorage storage : {TextStorage::scrambled, TextStorage::plain}) {
        for (int length : {8, 30}) {
            PasswordOptions options;
            options.length = length;
            for (int i = 0; i < 300; ++i) {
                const std::string password = generatePassword(options, random, storage);
                EXPECT_EQ(firstUnstorableByte(password, storage), std::nullopt) << password;
                ASSERT_FALSE(password.empty());
                EXPECT_NE(password.front(), ' ');
                EXPECT_NE(password.back(), ' ');
                EXPECT_EQ(password.find(' '), std::string::npos);
            }
        }
    }
}

TEST(GeneratorTest, StrengthBits) {
    struct Case {
        std::string_view text;
        double bits;
    };
    const std::array<Case, 7> cases{{
        {"", 0.0},
        {"abc", 3 * std::log2(26.0)},
        {"12345678", 8 * std::log2(10.0)},
        {"!!!!", 4 * std::log2(32.0)},
        {"aB3", 3 * std::log2(62.0)},
        {"aB3!", 4 * std::log2(94.0)},
        {"Zz9", 3 * std::log2(62.0)},
    }};
    for (const Case& c : cases)
        EXPECT_NEAR(strengthBits(c.text), c.bits, 1e-9) << c.text;

    PasswordOptions options;
    EXPECT_NEAR(strengthBits(options), 20 * std::log2(94.0), 1e-9);
    options.noLookAlikes = true; // l o, I O, 0 1, | leave 24 + 24 + 8 + 31
    EXPECT_NEAR(strengthBits(options), 20 * std::log2(87.0), 1e-9);
    options.symbols = false;
    options.length = 8;
    EXPECT_NEAR(strengthBits(options), 8 * std::log2(56.0), 1e-9);
}

// Chi-squared critical value for 93 degrees of freedom (94 characters) at p = 1e-6: 172.747,
// found by bisection on the regularized upper incomplete gamma function Q(93/2, x/2) = 1e-6
// (the Wilson-Hilferty approximation gives 173.0). A fault-free source exceeds it once in a
// million runs.
constexpr double kCriticalChiSquared93 = 172.75;

TEST(GeneratorTest, RealSourceIsUniformOverThePool) {
    SodiumRandomSource random;
    PasswordOptions options; // length 20, all four kinds: 94 characters
    constexpr int kPasswords = 5000;

    std::map<char, long> counts;
    for (int i = 0; i < kPasswords; ++i)
        for (char c : generatePassword(options, random, TextStorage::scrambled))
            ++counts[c];

    // Passwords that miss a kind are drawn again, which makes the smaller kinds slightly more
    // frequent than their share of the pool. The expected count of a kind follows by inclusion and
    // exclusion over the kinds that could be missing: E[N_k; all present] is the sum over sets S
    // of other kinds of (-1)^|S| L p_k (1 - p_S)^(L-1), and P(all present) the same sum of
    // (1 - p_S)^L over all sets.
    const std::array<std::string_view, 4> kinds{kLowerCase, kUpperCase, kDigits, kSymbols};
    const double L = options.length;
    std::array<double, 4> p{};
    for (int k = 0; k < 4; ++k)
        p[k] = kinds[k].size() / 94.0;
    double allPresent = 0;
    std::array<double, 4> countTimesAllPresent{};
    for (int subset = 0; subset < 16; ++subset) {
        double pS = 0;
        int size = 0;
        for (int j = 0; j < 4; ++j)
            if (subset & (1 << j)) {
                pS += p[j];
                ++size;
            }
        const double sign = size % 2 ? -1.0 : 1.0;
        allPresent += sign * std::pow(1 - pS, L);
        for (int k = 0; k < 4; ++k)
            if (!(subset & (1 << k)))
                countTimesAllPresent[k] += sign * L * p[k] * std::pow(1 - pS, L - 1);
    }

    double chiSquared = 0;
    int cells = 0;
    for (int k = 0; k < 4; ++k) {
        const double expected = kPasswords * countTimesAllPresent[k] / allPresent /
                                static_cast<double>(kinds[k].size());
        for (char c : kinds[k]) {
            const double observed = counts[c];
            chiSquared += (observed - expected) * (observed - expected) / expected;
            ++cells;
        }
    }
    EXPECT_EQ(cells, 94);
    EXPECT_EQ(counts.size(), 94u);
    EXPECT_LT(chiSquared, kCriticalChiSquared93);
}

} // namespace
} // namespace korvo
