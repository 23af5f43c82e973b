#include "ui/StorableText.h"

#include <QtTest>

using namespace korvo;

Q_DECLARE_METATYPE(korvo::TextRule)
Q_DECLARE_METATYPE(korvo::TextStorage)

class StorableTextTest : public QObject {
    Q_OBJECT
private slots:
    // The refusals the entry and folder tests see are checked there; these are the parts of the
    // rule no box shows on its own.
    void refusesWhatTheFileCannotHold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRule>("rule");
        QTest::addColumn<TextStorage>("storage");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("refusal"); // empty: the file can hold the text
        const QString a29(29, QLatin1Char('a'));
        const auto field = TextRule::storedField;
        const auto scrambled = TextStorage::scrambled;
        QTest::newRow("past the 30 stored characters")
            << a29 + "a\u00FF" << field << scrambled << "a value"
            << "";
        QTest::newRow("the 30th stored character")
            << a29 + "\u00FF" << field << scrambled << "a password"
            << "The character \"\u00FF\" (U+00FF) cannot be stored in a password: the database "
               "file cannot hold it at any place.";
        QTest::newRow("a compared text takes every character of the set at every place")
            << a29 + "\u00DF\u00FF" << TextRule::characterSet << scrambled << "a value"
            << "";
        QTest::newRow("a compared text is held to the set")
            << a29 + "a\u4E2D" << TextRule::characterSet << scrambled << "a value"
            << "The character \"\u4E2D\" (U+4E2D) cannot be stored in a value: the database file "
               "has no code for it.";
        QTest::newRow("plain storage holds every character of the set")
            << a29 + "\u00FF" << field << TextStorage::plain << "a column title"
            << "";
        QTest::newRow("plain storage still has no code outside the set")
            << QStringLiteral("x\U0001F600") << field << TextStorage::plain << "a column title"
            << "The character \"\U0001F600\" (U+1F600) cannot be stored in a column title: the "
               "database file has no code for it.";
        QTest::newRow("held at the first place only")
            << "x\u00FB" << field << scrambled << "a folder name"
            << "The character \"\u00FB\" (U+00FB) cannot be stored at place 2 of a folder name: "
               "the database file holds it only at the first place.";
    }
    void refusesWhatTheFileCannotHold() {
        QFETCH(QString, text);
        QFETCH(TextRule, rule);
        QFETCH(TextStorage, storage);
        QFETCH(QString, what);
        QFETCH(QString, refusal);
        QCOMPARE(refusalFor(text, rule, storage, what), refusal);
        QCOMPARE(firstRefused(text, rule, storage).has_value(), !refusal.isEmpty());
    }
};

QTEST_MAIN(StorableTextTest)
#include "tst_storabletext.moc"
