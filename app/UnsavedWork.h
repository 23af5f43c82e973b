#pragma once

#include "db/pending.h"

#include <QString>

#include <filesystem>
#include <vector>

class QWidget;

namespace korvo {

class MessageSeam;
struct Session;

// Offers the databases that were kept unsaved when the desktop ended the program, the last one
// first, until one is taken. A taken one replaces the session's database and stays unsaved, so the
// user saves it when they choose; its file is returned, empty when none was taken. The others stay
// where they are, under their names.
std::filesystem::path offerUnsavedWork(Session& session, MessageSeam& boxes, QWidget* boxOwner);

// What the end that kept a file could not keep, as the offer of that file tells it: a sentence
// of its own, empty when nothing was lost.
QString lostEditsSentence(const std::vector<LostEdit>& lost);

// The taken file, once what it held is safe in korvo.dat. A file that cannot be removed stays and
// is offered again: that costs a question, never the work.
void forgetUnsavedWork(Session& session, const std::filesystem::path& file);

} // namespace korvo
