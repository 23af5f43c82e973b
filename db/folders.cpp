/*
 * Changes the folder table while keeping it in an order from which a tree can be built: parents
 * stand before their children and no identifier occurs twice. checkFolderOrder tests this in one
 * pass with a FolderIdIndex, a hash table with open addressing. The editing functions keep a sound
 * table sound, as long as appendFolder is given an unused identifier and an existing parent or
 * blanks. Folder numbers count from 1 and shift when a record is deleted or moved to the end, so
 * numbers held from before must be looked up again.
 */
#include "db/folders.h"

#include "db/build3.h"
#include "db/error.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvo {

FolderIdIndex::FolderIdIndex(std::size_t expected) {
    std::size_t capacity = 16;
    // Twice the expected count leaves half the slots empty, and a power of two lets slotOf use a
    // mask: 20 folders need 40 slots and get 64.
    while (capacity < 2 * expected) {
        capacity *= 2;
    }
    slots_.resize(capacity);
}

// Returns the slot that holds `id`, or else the empty one where it belongs, so insert and find
// share one search. The search ends because insert keeps at least half the slots empty.
std::size_t FolderIdIndex::slotOf(std::string_view id) const {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (const char c : id) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and
        // would flip the upper bits of the hash.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    const std::size_t mask = slots_.size() - 1;
    // Multiplying carries changes only upwards; the shift brings the high bits down to where the
    // mask can see them.
    std::size_t slot = static_cast<std::size_t>(hash ^ (hash >> 29)) & mask;
    while (slots_[slot].index != 0 &&
           std::string_view(slots_[slot].id.data(), slots_[slot].id.size()) != id) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void FolderIdIndex::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    // After the swap slots_ is the larger, empty table. slotOf works on slots_, so each identifier
    // finds its place under the new mask.
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.index != 0) {
            slots_[slotOf(std::string_view(s.id.data(), s.id.size()))] = s;
        }
    }
}

bool FolderIdIndex::insert(std::string_view id, int index) {
    if (id.size() != kIdWidth) {
        throw std::invalid_argument("A folder identifier is 10 characters wide.");
    }
    // Grows before the slot is looked up, since growing would leave the reference below dangling.
    // With 16 slots the ninth identifier triggers it, as 18 exceeds 16.
    if (2 * (used_ + 1) > slots_.size()) {
        grow();
    }
    Slot& slot = slots_[slotOf(id)];
    if (slot.index != 0) {
        return false;
    }
    std::copy(id.begin(), id.end(), slot.id.begin());
    slot.index = index;
    ++used_;
    return true;
}

int FolderIdIndex::find(std::string_view id) const {
    // An empty slot has index 0, which is already the answer for a missing identifier. A text of
    // another width gives 0 too, where insert throws.
    return id.size() == kIdWidth ? slots_[slotOf(id)].index : 0;
}

FolderIdIndex checkFolderOrder(const Database& db) {
    FolderIdIndex seen(db.folders.size());
    for (int i = 1; i <= db.folderCount(); ++i) {
        const Folder& f = db.folder(i);
        // At folder i the index holds folders 1 to i only, so a parent found there stands before
        // its child.
        if (!seen.insert(f.folderID, i)) {
            throw DbError(kErrBadTree, "Folder " + std::to_string(i) +
                                           " repeats the identifier of another folder.");
        }
        // Its own identifier has joined already: a folder cannot be its own parent.
        if (!f.isTopLevel() && (f.parentID == f.folderID || seen.find(f.parentID) == 0)) {
            throw DbError(kErrBadTree, "Folder " + std::to_string(i) +
                                           " names a parent folder that does not stand before it.");
        }
    }
    return seen;
}

FolderRoom roomForNewFolder(const Database& db) {
    if (db.folderCount() >= kMaxFolders) {
        return FolderRoom::tooManyFolders;
    }
    // A folder without entries is three texts: its parent, its identifier and its name.
    if (fileTextCount(db) + 3 > kMaxTexts) {
        return FolderRoom::tooManyTexts;
    }
    return FolderRoom::available;
}

int appendFolder(Database& db, std::string_view parentID, std::string_view folderID) {
    if (roomForNewFolder(db) != FolderRoom::available) {
        throw std::length_error("The database has no room for another folder.");
    }
    Folder f;
    f.parentID = fitText(parentID, kIdWidth);
    f.folderID = fitText(folderID, kIdWidth);
    f.name = fitText(kNewFolderName);
    db.folders.push_back(std::move(f));
    return db.folderCount();
}

bool hasSubfolders(const Database& db, int index) {
    const std::string& id = db.folder(index).folderID;
    return std::any_of(db.folders.begin(), db.folders.end(),
                       [&](const Folder& f) { return f.parentID == id; });
}

void deleteFolderRecord(Database& db, int index) {
    (void)db.folder(index); // out of range throws before anything changes
    if (db.folderCount() == 1) {
        throw std::invalid_argument("The only folder cannot be deleted.");
    }
    if (hasSubfolders(db, index)) {
        throw std::invalid_argument("A folder with subfolders cannot be deleted.");
    }
    db.folders.erase(db.folders.begin() + (index - 1));
}

FolderMove checkFolderMove(const Database& db, int source, int target) {
    const int count = db.folderCount();
    if (source < 1 || source > count || target < 0 || target > count) {
        return FolderMove::noSuchFolder;
    }
    if (source == target) {
        return FolderMove::ontoItself;
    }
    // This also rules out cycles: a folder without subfolders cannot be moved below itself.
    if (hasSubfolders(db, source)) {
        return FolderMove::parentFolder;
    }
    const Folder& moved = db.folder(source);
    if (target == 0) {
        return moved.isTopLevel() ? FolderMove::alreadyThere : FolderMove::moves;
    }
    const Folder& into = db.folder(target);
    // Asked before the entries, so a folder already under a parent that has entries is left alone,
    // not refused.
    if (moved.parentID == into.folderID) {
        return FolderMove::alreadyThere;
    }
    if (into.entryCount() > 0) {
        return FolderMove::targetHasEntries;
    }
    return FolderMove::moves;
}

void moveFolder(Database& db, int source, int target) {
    switch (checkFolderMove(db, source, target)) {
    case FolderMove::moves:
        break;
    case FolderMove::alreadyThere:
        return;
    case FolderMove::noSuchFolder:
        throw std::out_of_range("No such folder to move or to move into.");
    case FolderMove::ontoItself:
        throw std::invalid_argument("A folder cannot be moved into itself.");
    case FolderMove::parentFolder:
        throw std::invalid_argument("A folder with subfolders cannot be moved.");
    case FolderMove::targetHasEntries:
        throw std::invalid_argument("A folder with entries cannot take subfolders.");
    }
    Folder& moved = db.folder(source);
    if (target == 0) {
        // The record can stay in place, as a top-level folder needs no parent before it.
        moved.parentID = fitText("", kIdWidth);
        return;
    }
    // Done before the rotation, which shifts the numbers and leaves `moved` referring to another
    // record.
    moved.parentID = db.folder(target).folderID;
    // Its new parent stands before the end and nothing names the moved folder as parent, so the
    // last place keeps every parent before its children.
    const auto first = db.folders.begin() + (source - 1);
    // Moving folder 2 of A B C D gives A C D B; the folders behind it move down by one, `target`
    // among them if it stood there.
    std::rotate(first, first + 1, db.folders.end());
}

} // namespace korvo
