#include "db/charset.h"
#include "ui/text.h"

#include <QtTest>

#include <string>

using namespace korvo;

namespace {

// What the screen must show for each byte, one character at a time.
QString byteByByte(const std::string& bytes) {
    QString out;
    for (const char c : bytes) {
        out.append(QChar(static_cast<char16_t>(decodeCharsetByte(static_cast<unsigned char>(c)))));
    }
    return out;
}

} // namespace

class TextTest : public QObject {
    Q_OBJECT
private slots:
    // Texts without the codes 0x80 to 0x9F take a quicker way than the others; both must show
    // every code as the character set decodes it.
    void showsEveryCodeAsTheSetDecodesIt_data() {
        QTest::addColumn<QByteArray>("bytes");
        std::string all;
        for (int b = 0; b < 256; ++b) {
            all += static_cast<char>(b);
        }
        QTest::newRow("every code") << QByteArray::fromStdString(all);
        QTest::newRow("letters and digits") << QByteArray(" Bank 42 ");
        QTest::newRow("Latin-1 above the extra codes") << QByteArray("caf\xE9 \xA0\xFF");
        QTest::newRow("one extra code at the end") << QByteArray("Euro \x80");
        QTest::newRow("one extra code at the start") << QByteArray("\x9F ok");
        QTest::newRow("empty") << QByteArray();
    }
    void showsEveryCodeAsTheSetDecodesIt() {
        QFETCH(QByteArray, bytes);
        const std::string text = bytes.toStdString();
        QCOMPARE(toScreen(text), byteByByte(text));
    }
};

QTEST_GUILESS_MAIN(TextTest)
#include "tst_text.moc"
