#pragma once

// What the shell tests share beyond the program fixture: the texts of the error report and the
// save question, file times.

#include "app/frmMain.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"
#include "security/frmLogin.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvo::test {

inline QString supportUrlText() {
    return QStringLiteral(KORVO_SUPPORT_URL);
}

inline QString errorReportText(int number, const QString& description) {
    return QStringLiteral("An error has occurred in Korvo 3.1:\r\r") + QString::number(number) +
           QStringLiteral(":  ") + description +
           QStringLiteral("\r\rIf the error persists, visit ") + supportUrlText() +
           QStringLiteral(" for details.");
}

inline QByteArray asBytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

inline const QString kSaveTitle = QStringLiteral("Save Database");
inline const QString kSaveText =
    QStringLiteral("You have not saved your changes. Would you like to save them now?");

// Moves a file's modification time into the past, so that any later write shows in it.
inline void ageFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite)) {
        f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    }
}

inline QDateTime modified(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

} // namespace korvo::test
