#pragma once

// Encrypted files for the GUI tests: written as a run that turned encryption on writes them, read
// back with the password, and their headers. Always under SmallestKdf: no test derives a key of
// the size a real file gets.

#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <string>

namespace korvo::test {

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline int firstByte(const QString& path) {
    const QByteArray b = fileBytes(path);
    return b.isEmpty() ? -1 : static_cast<unsigned char>(b.front());
}

// Writes `db` as korvo.dat in `dir`, encrypted with a key of `password` at the least cost.
inline void writeEncrypted(const QString& dir, const Database& db, const std::string& password) {
    Session s;
    s.dir = dir.toStdString();
    s.db = db;
    turnOnEncryption(s, newFileKey(password, leastKdfParams()));
    saveDatabase(s);
}

// The database an encrypted file holds, opened with `password`; nothing when it does not open.
inline std::optional<Database> openWith(const QString& path, const std::string& password) {
    const QByteArray bytes = fileBytes(path);
    const std::string file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    Session s;
    if (!openEncryptedDatabase(s, file, deriveFileKey(password, readEnvelopeHeader(file)))) {
        return std::nullopt;
    }
    return s.db;
}

inline EnvelopeHeader headerOf(const QString& path) {
    const QByteArray bytes = fileBytes(path);
    return readEnvelopeHeader(
        std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace korvo::test
