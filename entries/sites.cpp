#include "entries/sites.h"

#include <QRegularExpression>

namespace korvo {

bool isSiteTitle(const QString& trimmedTitle) {
    for (const char* title : {"URL", "Web Site", "Website", "Link"}) {
        if (trimmedTitle.compare(QLatin1String(title), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

SiteAddress refusedScheme(const QString& scheme) {
    return {{},
            QStringLiteral("This entry's URL is a %1: address. Korvo opens only web addresses "
                           "(http: and https:) and has not opened it.")
                .arg(scheme)};
}

SiteAddress notAnAddress() {
    return {{},
            QStringLiteral("This entry's URL is not a web address, and Korvo has not opened it.")};
}

} // namespace

SiteAddress siteAddress(const QString& trimmedCell) {
    QString text = trimmedCell;
    // The scheme the cell names is refused before anything else is made of the rest: a
    // "javascript:" or "file:" address need not be well formed to be dangerous. A host followed
    // by its port ("example.org:8080") names none.
    static const QRegularExpression schemeFirst(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = schemeFirst.match(text);
    const bool hasSlashes = text.contains(QLatin1String("://"));
    const QString afterColon = m.hasMatch() ? text.mid(m.capturedEnd()) : QString();
    if (m.hasMatch() && (hasSlashes || afterColon.isEmpty() || !afterColon.front().isDigit())) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            return refusedScheme(scheme);
        }
        if (!afterColon.startsWith(QLatin1String("//"))) {
            return notAnAddress(); // "https:example.org" names no host
        }
    } else if (!hasSlashes) {
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return notAnAddress();
    }
    return {url, {}};
}

} // namespace korvo
