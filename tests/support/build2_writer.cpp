/*
 * Builds build-2 files in memory as byte strings. writeBuild2 lays down a fixed header, the
 * owner's texts, two lock settings and the folders with their entries; each text passes through
 * scrambleBuild2 and each number goes in as two bytes, low byte first. Since texts have a fixed
 * width, fields sit at offsets that can be computed, and putInt16 overwrites a number there
 * afterwards.
 */
#include "tests/support/build2_writer.h"

#include "db/build2.h"

#include <stdexcept>

namespace korvo::test {

namespace {

// The unsigned copy keeps the sign out of the shift: 300 (0x012C) becomes 2C 01, and -2 becomes FE
// FF.
void appendInt16(std::string& out, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
}

} // namespace

std::string scrambleBuild2(std::string_view text) {
    if (text.size() > kBuild2TextWidth) {
        throw std::invalid_argument("a build-2 text holds at most 20 characters");
    }
    std::string out(text);
    out.resize(kBuild2TextWidth, ' ');
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Read as unsigned, so codes from 128 up don't turn negative. Where the key has '3', a
        // blank (32) is stored as 35.
        const int b = static_cast<unsigned char>(out[i]) + (kBuild2Key[i] - '0');
        if (b > 255) {
            throw std::invalid_argument("a build-2 character cannot be scrambled");
        }
        out[i] = static_cast<char>(b);
    }
    return out;
}

// Replaces two bytes without changing the length; at() throws std::out_of_range when the offset
// lies past the end.
void putInt16(std::string& bytes, std::size_t at, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    bytes.at(at) = static_cast<char>(u & 0xFF);
    bytes.at(at + 1) = static_cast<char>(u >> 8);
}

std::string writeBuild2(const Build2File& file) {
    // The bytes the reader skips are given values of their own, so a reader that used them would
    // be noticed.
    std::string out = {2, 7, 0x55, 0x66, 9};
    out += scrambleBuild2(file.ownerName);
    out += scrambleBuild2(file.ownerPassword);
    appendInt16(out, file.lockStartup);
    appendInt16(out, file.lockMinimized);
    // Five header bytes, two 20-byte texts and two numbers precede this count, 5 + 40 + 4 = 49.
    appendInt16(out, static_cast<std::int16_t>(file.folders.size()));
    for (const auto& f : file.folders) {
        out += scrambleBuild2(f.parentID);
        out += scrambleBuild2(f.folderID);
        out += scrambleBuild2(f.name);
        appendInt16(out, static_cast<std::int16_t>(f.entries.size()));
        for (const auto& e : f.entries) {
            for (const auto& cell : e) {
                out += scrambleBuild2(cell);
            }
        }
    }
    return out;
}

} // namespace korvo::test
