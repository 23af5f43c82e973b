#pragma once

#include "db/pending.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace korvo {

class MessageSeam;
struct CopyMerging;
struct Session;
struct EnvelopeHeader;

// The login of an encrypted kept copy that the run's key does not open: true once the session
// holds its database (and its key), false when the owner left it.
using OpenKeptLogin = std::function<bool(const std::string& file, const EnvelopeHeader& header)>;

// Offers the databases that were kept unsaved when the desktop ended the program, the last one
// first, until one is taken. A taken one replaces the session's database and stays unsaved, so the
// user saves it when they choose; its file is returned, empty when none was taken. The others stay
// where they are, under their names.
//
// A copy kept on another machine, or before `dataSavedAt` (when korvo.dat was last saved, as this
// start found it; nothing where the start made or recovered it), is merged into the session's
// database two-way instead, through `merging`: taking it in place of the database
// would drop what korvo.dat holds and the copy does not.
//
// The key and the password inside the database stay together: an encrypted copy the run's key
// opens keeps that key; one kept under another password comes with the key its own login makes;
// a plain copy taken into an encrypted run keeps the run's password, which the key is made of.
std::filesystem::path offerUnsavedWork(Session& session, MessageSeam& boxes, QWidget* boxOwner,
                                       const OpenKeptLogin& login, const CopyMerging& merging,
                                       std::optional<std::int64_t> dataSavedAt);

// What the end that kept a file could not keep, as the offer of that file tells it: a sentence
// of its own, empty when nothing was lost.
QString lostEditsSentence(const std::vector<LostEdit>& lost);

// The taken file, once what it held is safe in korvo.dat. A file that cannot be removed stays and
// is offered again: that costs a question, never the work.
void forgetUnsavedWork(Session& session, const std::filesystem::path& file);

} // namespace korvo
