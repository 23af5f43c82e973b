#pragma once

#include "db/charset.h"

#include <QString>

#include <string>

class QLineEdit;
class QWidget;

namespace korvo {

class MessageSeam;
class Shell;

// Keeps a box's text storable: an edit that brings in a character the file cannot hold where it
// would stand is undone, and the user is told, once the typing is done with, that it was not
// taken, in the wording every box uses. `what` names the text in that message ("a password");
// `trimmed` says that the text is stored without the blanks around it; `storage` is how the file
// holds it. `owner` holds the connections and the message is shown over its window; whatever fails
// on the way is reported through `shell`.
void guardStorable(QLineEdit* box, const QString& what, bool trimmed, TextStorage storage,
                   QWidget* owner, Shell& shell, MessageSeam& boxes);

// The field a text is stored as: its first 30 characters in the file's character set. Throws for
// a character outside that set, which the guarded boxes refuse as it is typed.
std::string storedBytes(const QString& text);

} // namespace korvo
