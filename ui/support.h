#pragma once

#include <QString>

namespace korvo {

// Where a user of this build finds help. Build settings (KORVO_SUPPORT_URL, KORVO_SUPPORT_EMAIL):
// a build names none unless its maker gives them, rather than an address nobody answers at.
struct SupportAddresses {
    QString web;  // a web address, empty for none
    QString mail; // an e-mail address without "mailto:", empty for none
};
SupportAddresses builtSupportAddresses();

// Said wherever an address would stand, by a build that names none.
inline constexpr char kNoSupportAddress[] = "This build names no support address.";

// The error report's last sentence: where to turn if the error persists.
QString errorReportHelp(const SupportAddresses& support);
// The too-old message's last sentence: where a newer copy comes from.
QString updateHelp(const SupportAddresses& support);

} // namespace korvo
