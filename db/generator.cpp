#include "db/generator.h"

#include "db/sodium.h"

#include <sodium.h>

#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace korvo {

SodiumRandomSource::SodiumRandomSource() {
    ensureSodium();
}

std::uint32_t SodiumRandomSource::uniform(std::uint32_t upperBound) {
    return randombytes_uniform(upperBound);
}

namespace {

bool isLookAlike(char c) {
    return kLookAlikes.find(c) != std::string_view::npos;
}

std::vector<std::string> chosenKinds(const PasswordOptions& options) {
    std::vector<std::string> kinds;
    const std::array<std::pair<bool, std::string_view>, 4> all{{{options.lower, kLowerCase},
                                                                {options.upper, kUpperCase},
                                                                {options.digits, kDigits},
                                                                {options.symbols, kSymbols}}};
    for (const auto& [chosen, set] : all) {
        if (!chosen)
            continue;
        std::string kind;
        for (char c : set)
            if (!options.noLookAlikes || !isLookAlike(c))
                kind += c;
        kinds.push_back(std::move(kind));
    }
    return kinds;
}

std::string storableAt(const std::string& set, int position, TextStorage storage) {
    const int highest = highestStorableCode(position, storage);
    std::string result;
    for (char c : set)
        if (static_cast<unsigned char>(c) <= highest)
            result += c;
    return result;
}

char pick(const std::string& set, RandomSource& random) {
    if (set.empty())
        throw std::runtime_error("No character of the chosen kinds fits at this place.");
    return set[random.uniform(static_cast<std::uint32_t>(set.size()))];
}

// Whole passwords are drawn until one holds every chosen kind: rejection keeps every valid password
// equally likely, where forcing a character of each kind into the draw would favour passwords with
// few characters of the smaller kinds. Even at the shortest length with every kind, a draw misses
// a kind less than two times in three, so after this many draws the fallback below is, for a real
// source, never reached; it only bounds the loop for a source that keeps repeating itself.
constexpr int kMaxDraws = 200;

} // namespace

std::string generatePassword(const PasswordOptions& options, RandomSource& random,
                             TextStorage storage) {
    if (options.length < kMinPasswordLength || options.length > kMaxPasswordLength)
        throw std::invalid_argument("The length of a password must lie between 8 and 30.");
    const std::vector<std::string> kinds = chosenKinds(options);
    if (kinds.empty())
        throw std::invalid_argument("At least one kind of character must be chosen.");
    const std::string pool = std::accumulate(kinds.begin(), kinds.end(), std::string());

    const int length = options.length;
    std::vector<std::string> poolAt(length);
    for (int i = 0; i < length; ++i)
        poolAt[i] = storableAt(pool, i + 1, storage);

    const auto holdsEveryKind = [&kinds](const std::string& text) {
        for (const std::string& kind : kinds)
            if (text.find_first_of(kind) == std::string::npos)
                return false;
        return true;
    };

    std::string password(length, ' ');
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        for (int i = 0; i < length; ++i)
            password[i] = pick(poolAt[i], random);
        if (holdsEveryKind(password))
            return password;
    }

    // Put one character of each kind at distinct places chosen by the source, and fill the rest.
    std::vector<int> places(length);
    std::iota(places.begin(), places.end(), 0);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::size_t j = k + random.uniform(static_cast<std::uint32_t>(places.size() - k));
        std::swap(places[k], places[j]);
    }
    for (int i = 0; i < length; ++i)
        password[i] = pick(poolAt[i], random);
    for (std::size_t k = 0; k < kinds.size(); ++k)
        password[places[k]] = pick(storableAt(kinds[k], places[k] + 1, storage), random);
    return password;
}

double strengthBits(const PasswordOptions& options) {
    std::size_t size = 0;
    for (const std::string& kind : chosenKinds(options))
        size += kind.size();
    return size == 0 ? 0.0 : options.length * std::log2(static_cast<double>(size));
}

double strengthBits(std::string_view text) {
    bool lower = false, upper = false, digits = false, symbols = false;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digits = true;
        else
            symbols = true;
    }
    const std::size_t size = (lower ? kLowerCase.size() : 0) + (upper ? kUpperCase.size() : 0) +
                             (digits ? kDigits.size() : 0) + (symbols ? kSymbols.size() : 0);
    return size == 0 ? 0.0
                     : static_cast<double>(text.size()) * std::log2(static_cast<double>(size));
}

} // namespace korvo
