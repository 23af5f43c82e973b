#pragma once

#include "db/entries.h"
#include "db/error.h"
#include "db/model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::fuzz {

// What a read gave: the database, or the failure's number and text. Reads that must end alike
// (a file read whole or in pieces, loaded or decoded) compare these.
struct Outcome {
    std::optional<Database> db;
    int error = 0;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

template <typename Read> Outcome outcomeOf(Read read) {
    try {
        return {read(), 0, {}};
    } catch (const DbError& e) {
        return {std::nullopt, e.number(), e.what()};
    }
}

// What a search must find: every cell tested by itself, trimmed, in table order. The search itself
// scans whole blocks; the fuzz check and the tests hold it to this.
std::vector<SearchHit> searchEachCell(const Database& db, std::string_view text, int column);

// The bodies of the fuzz targets, kept apart from libFuzzer so that the ordinary tests can run the
// seed corpus through exactly the same code. Each returns an empty string when the input was
// handled as it must be (read, or refused with a DbError), otherwise what went wrong.

// Reads the input as a build-3 file, whole and in pieces as a load reads a file, which must end
// alike, settings block included; a database read from it must write back to the same bytes up
// to its last folder (apart from the four header bytes the reader skips), its settings must come
// only from a sound block and read back equal from the block written for them; a search of its
// cells must find what a test of every cell by itself finds.
std::string checkLoadInput(std::string_view bytes);

// Reads the input as a build-2 file with a fixed-seed identifier generator; an imported database
// must have the default columns and full-width fields, and when it can be written in build 3 it
// must read back equal.
std::string checkImportInput(std::string_view bytes);

// The password the envelope target's key is made of, and the seeds are sealed with.
inline constexpr std::string_view kEnvelopePassword = "password";

// Reads the input as an encrypted file, as it stands and, where its last bytes are no checksum of
// the rest, with one appended, so that inputs get past the checksum. A header must be refused or
// ask for no more than the least parameters (the caller narrows the policy); a key made for it
// must open the file or be refused, and what opens must decode as build 3 stored plain, or be
// refused, and write back to the same database. Needs the least KDF policy set.
std::string checkEnvelopeInput(std::string_view bytes);

} // namespace korvo::fuzz
