#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::fuzz {

struct Seed {
    // File name; "valid-" ones must be read without an error. Of those, "valid-settings" ones hold
    // a sound settings block and "valid-damaged-settings" ones a damaged one.
    std::string name;
    std::string bytes;
};

// A settings record and a settings block around records, with its checksum, as a file holds them.
std::string settingsRecord(std::uint8_t tag, std::initializer_list<std::uint8_t> value);
std::string settingsBlock(std::string_view records, std::uint8_t version = 1);

std::vector<Seed> build3Seeds();
std::vector<Seed> build2Seeds();
// Encrypted files at the least parameters, sealed with kEnvelopePassword or another.
std::vector<Seed> envelopeSeeds();

// Writes the seeds as files into dir/load (build 3), dir/import (build 2), dir/envelope and
// dir/csv (fuzz_csv_checks.h).
void writeSeedCorpus(const std::filesystem::path& dir);

} // namespace korvo::fuzz
