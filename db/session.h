#pragma once

#include "db/charset.h"
#include "db/files.h"
#include "db/model.h"

#include <filesystem>
#include <memory>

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
};

} // namespace korvo
