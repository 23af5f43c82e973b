// The entry list's rows stand in the one text order of every view: the order of the collation
// keys of their first texts, equal texts in entry order, whatever the locale. A quicker way to
// sort them must give this order on the texts below.
#include "db/model.h"
#include "entries/EntryTableModel.h"
#include "ui/text.h"
#include "ui/textorder.h"

#include <QtTest>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using namespace korvo;

namespace {

// Texts whose order a shortcut could get wrong: letter case, accents, blanks inside and around,
// digits, letters that fold to more than one, the control stand-ins and code 0, and every byte of
// the character set alone, first and last.
std::vector<std::string> trickyTexts() {
    std::vector<std::string> texts = {
        "apple",
        "Apple",
        "APPLE",
        " apple",
        "apple ",
        "  Apple  ",
        "",
        " ",
        "a",
        "A",
        "b",
        "B",
        "ab",
        "Ab",
        "a b",
        "a  b",
        "ab ",
        "\xE1"
        "b",
        "\xC1"
        "B",
        "\xE4",
        "\xC4",
        "a1",
        "a10",
        "a2",
        "A02",
        "10",
        "9",
        "09",
        "1 0",
        "stra\xDF"
        "e",
        "STRASSE",
        "strasse",
        "Stra\xDF"
        "e",
        "\xDF",
        "ss",
        "S",
        "\xE6",
        "ae",
        "AE",
        "\xC6",
        "\x9C",
        "\x8C",
        "\x8A",
        "\x9A",
        "\x9F",
        "\xFF",
        "y",
        "\x80",
        "\x81",
        "\x8D",
        "\x8F",
        "\x90",
        "\x9D",
        "\xA0"
        "a",
        "a\xA0",
        "-a",
        "_a",
        "a-b",
        "a_b",
        "\xB5",
        "\xB2",
        "\xBD",
        "\xAA",
        "\xBA",
    };
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        texts.push_back(one);
        texts.push_back("k" + one);
        texts.push_back(one + "k");
    }
    texts.push_back(std::string("a\0b", 3));
    texts.push_back(std::string("a\0", 2) + "a");
    return texts;
}

Database databaseOf(const std::vector<std::string>& firsts, bool hidden) {
    FolderIdGenerator ids(3);
    Database db = createNewDatabase(ids, "Owner");
    if (hidden) {
        db.columns[0].hideTexts = true;
    }
    CellTable& entries = db.folders[0].entries;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        entries.appendEntry({firsts[i], "second " + std::to_string(i), "third"});
    }
    return db;
}

// The entries of folder 1 in the order their first texts' keys give, equal texts in the order
// of `before`.
std::vector<int> byKeys(const Database& db, const QCollator& order, std::vector<int> before) {
    const CellTable& entries = db.folder(1).entries;
    std::vector<QCollatorSortKey> keys;
    for (int e = 1; e <= entries.entryCount(); ++e) {
        keys.push_back(textKey(order, toScreenTrimmed(entries.cell(e, 1))));
    }
    std::stable_sort(before.begin(), before.end(), [&](int a, int b) {
        return keys[static_cast<std::size_t>(a - 1)].compare(
                   keys[static_cast<std::size_t>(b - 1)]) < 0;
    });
    return before;
}

std::vector<int> shown(const EntryTableModel& model) {
    std::vector<int> entries;
    for (int r = 0; r < model.rowCount(); ++r) {
        entries.push_back(model.row(r).entry);
    }
    return entries;
}

// Where the rows leave the keys' order, with the codes of the two texts there.
QString describe(const Database& db, const std::vector<int>& got, const std::vector<int>& want) {
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    if (at >= got.size() || at >= want.size()) {
        return QStringLiteral("%1 rows where the keys give %2").arg(got.size()).arg(want.size());
    }
    const auto codes = [&](int entry) {
        return QByteArray::fromStdString(std::string(db.folder(1).entries.cell(entry, 1)))
            .toHex(' ');
    };
    return QStringLiteral("row %1 shows entry %2 (%3) where the keys put entry %4 (%5)")
        .arg(at)
        .arg(got[at])
        .arg(QString::fromLatin1(codes(got[at])))
        .arg(want[at])
        .arg(QString::fromLatin1(codes(want[at])));
}

} // namespace

class EntryOrderTest : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheKeysOfTheirFirstTexts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("C") << QStringLiteral("C") << false;
        QTest::newRow("C, first column hidden") << QStringLiteral("C") << true;
        QTest::newRow("English") << QStringLiteral("en_US") << false;
        QTest::newRow("German") << QStringLiteral("de_DE") << false;
        QTest::newRow("Swedish") << QStringLiteral("sv_SE") << false;
        QTest::newRow("Danish, first column hidden") << QStringLiteral("da_DK") << true;
    }
    // After the folder is shown, and again after entries change and the rows are sorted anew.
    void rowsFollowTheKeysOfTheirFirstTexts() {
        QFETCH(QString, locale);
        QFETCH(bool, hidden);
        QCollator order{QLocale(locale)};
        order.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::string> texts = trickyTexts();
        Database db = databaseOf(texts, hidden);
        EntryTableModel model(db, order, nullptr);
        model.showFolder({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")},
                         1);
        std::vector<int> entryOrder(texts.size());
        std::iota(entryOrder.begin(), entryOrder.end(), 1);
        std::vector<int> want = byKeys(db, order, entryOrder);
        std::vector<int> got = shown(model);
        QVERIFY2(got == want, qPrintable(describe(db, got, want)));

        // Every third row's text moves, equal texts keeping the order they are shown in: some of
        // them to texts other rows hold already.
        CellTable& entries = db.folders[0].entries;
        for (int r = 0; r < model.rowCount(); r += 3) {
            const int e = model.row(r).entry;
            entries.setCell(e, 1, texts[static_cast<std::size_t>(e * 7 % texts.size())] + "B");
            model.rowChanged(r);
        }
        model.sortRows();
        want = byKeys(db, order, got);
        got = shown(model);
        QVERIFY2(got == want, qPrintable(describe(db, got, want)));
    }
};

QTEST_MAIN(EntryOrderTest)
#include "tst_entryorder.moc"
