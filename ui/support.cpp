/*
 * Turns the build's two support settings into the closing sentence of a message: the web address
 * comes first, then the mail address, then the fixed text that none is named.
 */
#include "ui/support.h"

namespace korvo {

SupportAddresses builtSupportAddresses() {
    // Trimming makes a setting of blanks alone empty, so the isEmpty tests below pass over it.
    return {QStringLiteral(KORVO_SUPPORT_URL).trimmed(),
            QStringLiteral(KORVO_SUPPORT_EMAIL).trimmed()};
}

QString errorReportHelp(const SupportAddresses& support) {
    if (!support.web.isEmpty()) {
        return QStringLiteral("If the error persists, visit %1 for details.").arg(support.web);
    }
    if (!support.mail.isEmpty()) {
        return QStringLiteral("If the error persists, write to %1.").arg(support.mail);
    }
    return QString::fromLatin1(kNoSupportAddress);
}

QString updateHelp(const SupportAddresses& support) {
    if (!support.web.isEmpty()) {
        return QStringLiteral("Please update your copy at %1").arg(support.web);
    }
    if (!support.mail.isEmpty()) {
        return QStringLiteral("Please ask %1 for a newer copy.").arg(support.mail);
    }
    return QStringLiteral("Please update your copy. ") + QString::fromLatin1(kNoSupportAddress);
}

} // namespace korvo
