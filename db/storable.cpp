/*
 * Brings texts down to characters a file of the given storage can hold. The limit depends on the
 * position in the field and comes from highestStorableCode; a character above it becomes its plain
 * letter or a question mark. The text overload works in place from the first byte that does not
 * fit, and the database overload runs it over the owner's texts, column titles, folder names and
 * cells, counting what changed.
 */
#include "db/storable.h"

#include "db/charset.h"

#include <array>

namespace korvo {

namespace {

// The letter without its accent, in the file's character set; 0 where there is none.
constexpr std::array<unsigned char, 256> kPlainLetter = [] {
    // Codes given no range stay 0, which nearestStorable reads as having no plain letter: 0xD7 and
    // 0xDF end as "?".
    std::array<unsigned char, 256> plain{};
    auto range = [&](int from, int to, char letter) {
        for (int c = from; c <= to; ++c) {
            plain[static_cast<std::size_t>(c)] = static_cast<unsigned char>(letter);
        }
    };
    range(0x8A, 0x8A, 'S'); // S caron
    range(0x8E, 0x8E, 'Z');
    range(0x9A, 0x9A, 's');
    range(0x9E, 0x9E, 'z');
    range(0x9F, 0x9F, 'Y'); // Y diaeresis
    range(0xC0, 0xC5, 'A');
    range(0xC7, 0xC7, 'C');
    range(0xC8, 0xCB, 'E');
    range(0xCC, 0xCF, 'I');
    range(0xD0, 0xD0, 'D');
    range(0xD1, 0xD1, 'N');
    range(0xD2, 0xD6, 'O');
    range(0xD8, 0xD8, 'O');
    range(0xD9, 0xDC, 'U');
    range(0xDD, 0xDD, 'Y');
    range(0xE0, 0xE5, 'a');
    range(0xE7, 0xE7, 'c');
    range(0xE8, 0xEB, 'e');
    range(0xEC, 0xEF, 'i');
    range(0xF0, 0xF0, 'd');
    range(0xF1, 0xF1, 'n');
    range(0xF2, 0xF6, 'o');
    range(0xF8, 0xF8, 'o');
    range(0xF9, 0xFC, 'u');
    range(0xFD, 0xFD, 'y');
    range(0xFF, 0xFF, 'y');
    return plain;
}();

} // namespace

unsigned char nearestStorable(unsigned char code, int position, TextStorage storage) {
    const int highest = highestStorableCode(position, storage);
    if (code <= highest) {
        return code;
    }
    const unsigned char plain = kPlainLetter[code];
    // The plain letter must pass the limit too. With a limit of 200, 0xE9 (233) becomes "e" (101).
    return plain != 0 && plain <= highest ? plain : static_cast<unsigned char>('?');
}

bool makeStorable(std::string& text, TextStorage storage) {
    const auto first = firstUnstorableByte(text, storage);
    if (!first) {
        return false;
    }
    // The position found counts from 1, hence the minus one here and the plus one below. One byte
    // replaces one byte, so the length stays.
    for (auto i = static_cast<std::size_t>(*first - 1); i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(nearestStorable(code, static_cast<int>(i) + 1, storage));
    }
    return true;
}

StorableChanges makeStorable(Database& db, TextStorage storage) {
    StorableChanges changes;
    auto fix = [&](std::string& text) {
        if (makeStorable(text, storage)) {
            ++changes.texts;
            return true;
        }
        return false;
    };
    changes.ownerName = fix(db.ownerName);
    changes.ownerPassword = fix(db.ownerPassword);
    for (Column& c : db.columns) {
        fix(c.title);
    }
    for (Folder& f : db.folders) {
        // The folder's identifiers are not passed through fix, so the links between folders stay
        // as they are.
        fix(f.name);
        CellTable& cells = f.entries;
        for (int e = 1; e <= cells.entryCount(); ++e) {
            for (int k = 1; k <= cells.columnCount(); ++k) {
                std::string cell(cells.cell(e, k));
                if (fix(cell)) {
                    cells.setCell(e, k, cell);
                }
            }
        }
    }
    return changes;
}

} // namespace korvo
