#pragma once

#include <QString>
#include <QUrl>

namespace korvo {

// Whether a column of this trimmed title holds an entry's web address: "URL", "Web Site",
// "Website" or "Link", in any case.
bool isSiteTitle(const QString& trimmedTitle);

// What Open URL makes of a cell: the web address to open, or why it is refused. Only http and
// https go to the browser: a cell may have come from anywhere (an import, another machine's
// save), and another scheme could run a program or open a file.
struct SiteAddress {
    QUrl url;        // valid where it is opened
    QString refusal; // the message where it is not
};
// A cell without "://" is taken for a web address without its scheme, and gets https.
SiteAddress siteAddress(const QString& trimmedCell);

} // namespace korvo
