#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvo::fuzz {

struct Seed {
    std::string name; // file name; "valid-" ones must be read without an error
    std::string bytes;
};

std::vector<Seed> build3Seeds();
std::vector<Seed> build2Seeds();

// Writes the seeds as files into dir/load (build 3) and dir/import (build 2).
void writeSeedCorpus(const std::filesystem::path& dir);

} // namespace korvo::fuzz
