#pragma once

#include "ui/StorableText.h"

#include <QString>

#include <string>

class QLineEdit;
class QWidget;

namespace korvo {

class MessageSeam;
class Shell;

// Puts a box of the settings that edits a stored field under the storable rule (StorableEdit):
// it takes whatever is typed, is marked and has its notice while it holds what the file cannot
// store, and a commit it refuses is told in an information box over `owner`'s window under
// `title`, the refusal followed by `advice`. `owner` holds the connections; whatever fails on the
// way is reported through `shell`.
StorableEdit* watchStorable(QLineEdit& box, StoredText how, const QString& title,
                            const QString& advice, QWidget* owner, Shell& shell,
                            MessageSeam& boxes);

// The field a text is stored as: its first 30 characters in the file's character set. Throws for
// a character outside that set, which the watched boxes never let through a commit.
std::string storedBytes(const QString& text);

} // namespace korvo
