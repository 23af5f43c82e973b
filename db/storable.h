#pragma once

#include "db/charset.h"
#include "db/model.h"

#include <string>

namespace korvo {

// The nearest character the file can store at `position` (from 1) of a field: the character
// itself where it can be stored there, else the same letter without its accent, else "?".
unsigned char nearestStorable(unsigned char code, int position, TextStorage storage);

// Replaces, in place, every character of a stored text that the file, as this build writes it,
// cannot store at its place. True when anything changed.
bool makeStorable(std::string& text);

struct StorableChanges {
    int texts = 0; // how many texts changed
    bool ownerName = false;
    bool ownerPassword = false;
};

// Every text of the database made storable: what the older build wrote can hold characters the
// current one cannot store where they stand.
StorableChanges makeStorable(Database& db);

} // namespace korvo
