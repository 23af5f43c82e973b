#include "ui/text.h"

#include "db/charset.h"
#include "db/model.h"

#include <QList>

#include <algorithm>

namespace korvo {

QString toScreen(std::string_view bytes) {
    // Outside the codes 0x80 to 0x9F the set is Latin-1, which Qt converts a run at a time.
    if (std::none_of(bytes.begin(), bytes.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x80 && b < 0xA0;
        })) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // Every character of the set lies in the basic plane, so one UTF-16 unit per byte.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        data[i] =
            QChar(static_cast<char16_t>(decodeCharsetByte(static_cast<unsigned char>(bytes[i]))));
    }
    return out;
}

QString toScreenTrimmed(std::string_view bytes) {
    return toScreen(korvo::trimBlanks(bytes));
}

std::optional<std::string> fromScreen(const QString& text) {
    const QList<uint> ucs4 = text.toUcs4();
    std::u32string wide(ucs4.begin(), ucs4.end());
    return encodeCharset(wide);
}

QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) {
        ++first;
    }
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) {
        --last;
    }
    return text.mid(first, last - first);
}

} // namespace korvo
