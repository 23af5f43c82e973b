#pragma once

#include "db/charset.h"
#include "db/files.h"
#include "db/model.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvo {

// The one Database and the one set of run-time values of a run, owned by whoever starts the
// program (main, or a test) and passed by reference to everything else.
struct Session {
    Database db;
    RunTime rt;
    FolderIdGenerator ids;
    std::unique_ptr<FileLayer> files = std::make_unique<PosixFileLayer>();
    std::filesystem::path dir = ".";
    TextStorage storage = TextStorage::scrambled; // the file is never encrypted yet
    // The build-3 encoding of the database korvo.dat holds, as this run last loaded or wrote it.
    // Nothing before either, and nothing after a failed save, which may or may not have written.
    // The bytes themselves, not a digest of them: a digest that matched by chance would skip a
    // save that changes something.
    std::optional<std::string> savedEncoding;
    // The last load found a settings block it could not trust and kept the defaults instead.
    bool settingsDamaged = false;
};

// Whether a save may create the file that korvo.dat's link leads to.
enum class MissingLinkTarget { refuse, create };

// Saves s.db as korvo.dat with its backup. When its encoding is the one korvo.dat holds already,
// nothing is written, so that korvo.bak keeps the database from before the last real change; the
// files are still made private to the user.
void saveDatabase(Session& s, MissingLinkTarget missing = MissingLinkTarget::refuse);

// Reads korvo.dat into s.db.
void loadDatabase(Session& s);

} // namespace korvo
