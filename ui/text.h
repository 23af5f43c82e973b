#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// The one crossing between stored bytes and screen text, through the file's character set.
QString toScreen(std::string_view bytes);
// As shown in the views: leading and trailing blanks removed.
QString toScreenTrimmed(std::string_view bytes);
// Nothing when a character lies outside the character set.
std::optional<std::string> fromScreen(const QString& text);
// Leading and trailing blanks (spaces only) removed, as the login compares.
QString trimBlanks(const QString& text);

// The run of dots that stands for a text of a hidden column wherever it is shown: always as
// long, so it tells nothing of the text's length either.
inline const QString kHiddenDots(8, QChar(0x2022));

} // namespace korvo
