#pragma once

#include "fuzz/seed_corpus.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvo::fuzz {

// Reads the input as a CSV file, as the import dialog does, and imports it: a file is read or
// refused with a CsvError, never anything else. What is read must write back, every field
// quoted, to a file that reads as the same table; every separator and encoding forced must read
// too. The import with the mapping the dialog starts from must do what its plan says, into both
// kinds of file, and leave a database whose folders form a tree, whose texts the file can store,
// and where no folder it made holds both entries and subfolders.
std::string checkCsvInput(std::string_view bytes);

// Files of every exporter's layout, and files the reader must refuse ("refused-" ones).
std::vector<Seed> csvSeeds();

} // namespace korvo::fuzz
