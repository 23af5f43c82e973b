#pragma once

#include "db/charset.h"
#include "db/model.h"

#include <string>

namespace korvo {

// The nearest character the file can store at `position` (from 1) of a field: the character
// itself where it can be stored there, else the same letter without its accent, else "?".
unsigned char nearestStorable(unsigned char code, int position, TextStorage storage);

// Replaces, in place, every character of a stored text that a file of `storage` cannot store at
// its place. True when anything changed. Plain storage holds every character, so only scrambled
// storage ever replaces anything.
bool makeStorable(std::string& text, TextStorage storage);

struct StorableChanges {
    int texts = 0; // how many texts changed
    bool ownerName = false;
    bool ownerPassword = false;
};

// Every text of the database made storable in a file of `storage`: what the older build wrote can
// hold characters a scrambled file cannot store where they stand.
StorableChanges makeStorable(Database& db, TextStorage storage);

} // namespace korvo
