#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "reports/ActivityIndex.h"
#include "support/LedgerGenerator.h"
#include "tracking/LedgerJournal.h"
#include "tracking/LedgerTime.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

Q_DECLARE_METATYPE(horavel::DateInterval)

namespace {

constexpr Instant hour = 3600;
constexpr Instant day = 24 * hour;

// A closed ledger of a few weeks, recorded from 2024-01-01.
Ledger closedLedger()
{
    Ledger l = generateLedger(3000, 7);
    l.current.reset();
    l.startedAt.reset();
    return l;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The rows of a report as their ids, newest first.
QList<QUuid> rowsOf(const Ledger& ledger, DateInterval range)
{
    ActivityIndex index;
    index.update(ledger.history);
    QList<QUuid> ids;
    const Report report = LedgerTime::report(ledger, index, range);
    for (const Activity* a : report.rows())
        ids << a->id;
    return ids;
}

} // namespace

// horavel-cli reads a period's stretches only, and must answer exactly as a read of the whole ledger would.
class LedgerWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void theWindowHoldsWhatAReportOfItsRangeShows_data();
    void theWindowHoldsWhatAReportOfItsRangeShows();
    void aDamagedStretchOutsideTheWindowIsStillRefused_data();
    void aDamagedStretchOutsideTheWindowIsStillRefused();
    void piecesAndRunsOfAnySizeReadAlike_data();
    void piecesAndRunsOfAnySizeReadAlike();
    void unusualLayoutsReadAsTheWholeReadDoes_data();
    void unusualLayoutsReadAsTheWholeReadDoes();
};

void LedgerWindowTest::theWindowHoldsWhatAReportOfItsRangeShows_data()
{
    const Ledger l = closedLedger();
    const Instant first = l.history.front().start;
    const Instant last = l.history.back().end;
    QTest::addColumn<DateInterval>("range");
    QTest::addColumn<int>("journaled"); // stretches that only the journal holds
    QTest::newRow("a day in the middle") << DateInterval{first + 5 * day, first + 6 * day} << 0;
    QTest::newRow("a week") << DateInterval{first + 7 * day, first + 14 * day} << 0;
    // Its edge cuts stretches in two: they are in the window, clipped by the report.
    QTest::newRow("an hour and a half") << DateInterval{first + 2 * day + 9.5 * hour, first + 2 * day + 11 * hour} << 0;
    QTest::newRow("before the history") << DateInterval{first - 30 * day, first - day} << 0;
    QTest::newRow("after the history") << DateInterval{last + day, last + 2 * day} << 0;
    QTest::newRow("all of it") << DateInterval{first - day, last + day} << 0;
    QTest::newRow("the last day, partly in the journal") << DateInterval{last - day, last} << 40;
    QTest::newRow("a day before the journal's stretches") << DateInterval{first + day, first + 2 * day} << 40;
}

void LedgerWindowTest::theWindowHoldsWhatAReportOfItsRangeShows()
{
    QFETCH(DateInterval, range);
    QFETCH(int, journaled);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    const Ledger whole = closedLedger();
    Ledger file = whole;
    file.history.resize(whole.history.size() - std::size_t(journaled));
    const QByteArray bytes = LedgerEncoder::encodeWhole(file);
    writeBytes(path, bytes);
    if (journaled > 0) {
        // Two records, as two checkpoints append them.
        const std::size_t middle = file.history.size() + std::size_t(journaled) / 2;
        Ledger half = whole;
        half.history.resize(middle);
        writeBytes(LedgerJournal::pathFor(path),
                   LedgerJournal::header(LedgerJournal::baseOf(bytes)) +
                       LedgerJournal::record(file.history.size(),
                                             LedgerEncoder::encodePart(half, file.history.size(), QByteArray())) +
                       LedgerJournal::record(middle, LedgerEncoder::encodePart(whole, middle, QByteArray())));
    }

    const StoredLedger all = StoredLedger::read(path, false);
    QVERIFY2(all.ledger, qPrintable(all.reason));
    QCOMPARE(all.ledger->history.size(), whole.history.size());
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QVERIFY2(some.ledger, qPrintable(some.reason));
    QCOMPARE(some.replay.records, journaled > 0 ? 2 : 0);
    QCOMPARE(window.length, whole.history.size());

    const QList<QUuid> expected = rowsOf(*all.ledger, range);
    QCOMPARE(rowsOf(*some.ledger, range), expected);
    // Nothing more than the range's stretches was made into records.
    QCOMPARE(qsizetype(some.ledger->history.size()), expected.size());
    QCOMPARE(some.ledger->recurringTasks.has_value(), whole.recurringTasks.has_value());
    if (whole.recurringTasks) QCOMPARE(some.ledger->recurringTasks->size(), whole.recurringTasks->size());
    QCOMPARE(some.ledger->importedIDs, whole.importedIDs);
}

void LedgerWindowTest::aDamagedStretchOutsideTheWindowIsStillRefused_data()
{
    // Each damages the first stretch, weeks before the window.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("unknown kind") << QByteArray(R"("kind":")") << QByteArray(R"("kind":"Unheard-of","x":")");
    QTest::newRow("not a UUID") << QByteArray(R"({"id":")") << QByteArray(R"({"id":"not-a-uuid","x":")");
    QTest::newRow("start not a number") << QByteArray(R"("start":)") << QByteArray(R"("start":"soon","x":)");
    QTest::newRow("missing switched") << QByteArray(R"("switched":)") << QByteArray(R"("flipped":)");
    QTest::newRow("a bad literal in an unknown key")
        << QByteArray(R"("switched":)") << QByteArray(R"("extra":[tru],"switched":)");
    QTest::newRow("a number out of range") << QByteArray(R"("end":)") << QByteArray(R"("end":1e999,"x":)");
    QTest::newRow("invalid UTF-8 in a name") << QByteArray(R"("name":")") << QByteArray("\"name\":\"\xC3\x28");
}

void LedgerWindowTest::aDamagedStretchOutsideTheWindowIsStillRefused()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    const Ledger l = closedLedger();
    QByteArray bytes = LedgerEncoder::encodeWhole(l);
    const qsizetype at = bytes.indexOf(from);
    QVERIFY(at > 0);
    bytes.replace(at, from.size(), to);
    writeBytes(path, bytes);

    const StoredLedger all = StoredLedger::read(path, false);
    QVERIFY(!all.ledger);
    QVERIFY(!all.reason.isEmpty());
    const Instant last = l.history.back().end;
    HistoryWindow window{{last - day, last}, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QVERIFY(!some.ledger);
    QCOMPARE(some.reason, all.reason);
}

void LedgerWindowTest::piecesAndRunsOfAnySizeReadAlike_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("seamsInside"); // every stretch holds what looks like the seam between two stretches
    QTest::newRow("a byte at a time, a stretch a run") << 1 << 1 << false;
    QTest::newRow("odd pieces, runs of a few stretches") << 7 << 700 << false;
    QTest::newRow("pages, runs of many") << 4096 << 50000 << false;
    QTest::newRow("all in one") << (1 << 24) << (1 << 24) << false;
    QTest::newRow("seams inside, odd pieces") << 7 << 700 << true;
    QTest::newRow("seams inside, pages") << 4096 << 50000 << true;
}

void LedgerWindowTest::piecesAndRunsOfAnySizeReadAlike()
{
    QFETCH(int, piece);
    QFETCH(int, run);
    QFETCH(bool, seamsInside);
    const Ledger l = closedLedger();
    QByteArray bytes = LedgerEncoder::encodeWhole(l);
    if (seamsInside) bytes.replace(R"("switched":)", R"("x":[{"a":1},{"id":2}],"switched":)");
    const QByteArray copy = bytes;
    const std::optional<Ledger> whole = readLedger(bytes);
    QVERIFY(whole);
    const Instant first = l.history.front().start;
    const DateInterval range{first + 7 * day, first + 14 * day};

    HistoryWindow window{range, 0};
    WindowedLedgerReader reader(window, run);
    for (qsizetype at = 0; at < copy.size(); at += piece)
        QVERIFY(reader.feed(QByteArrayView(copy).sliced(at, std::min<qsizetype>(piece, copy.size() - at))));
    const std::optional<Ledger> some = reader.finish();
    QVERIFY(some);
    QCOMPARE(window.length, l.history.size());
    QCOMPARE(rowsOf(*some, range), rowsOf(*whole, range));
    QCOMPARE(some->importedIDs, whole->importedIDs);
    QCOMPARE(some->idleThreshold, whole->idleThreshold);
}

void LedgerWindowTest::unusualLayoutsReadAsTheWholeReadDoes_data()
{
    // Each changes the text of a small ledger; the read for a window accepts and refuses exactly as the whole read.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("as written") << QByteArray() << QByteArray() << true;
    QTest::newRow("spaced out") << QByteArray(R"(},{"id")") << QByteArray("}\n ,\t{ \"id\"") << true;
    QTest::newRow("an escaped key") << QByteArray(R"("history")") << QByteArray(R"("hist\u006fry")") << true;
    QTest::newRow("the word as a value elsewhere")
        << QByteArray(R"("importedIDs":[)") << QByteArray(R"("importedIDs":["history",)") << true;
    QTest::newRow("a trailing comma") << QByteArray(R"(}],)") << QByteArray(R"(},],)") << false;
    QTest::newRow("two commas") << QByteArray(R"(},{"id")") << QByteArray(R"(},,{"id")") << false;
    QTest::newRow("history not an array") << QByteArray(R"("history":[)") << QByteArray(R"("history":{"a":[)") << false;
    QTest::newRow("a bracket closes early") << QByteArray(R"(},{"id")") << QByteArray(R"(}],{"id")") << false;
    QTest::newRow("cut short") << QByteArray(R"("importedIDs")") << QByteArray(R"("importedIDs" )") << false;
}

void LedgerWindowTest::unusualLayoutsReadAsTheWholeReadDoes()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, accepted);
    Ledger l = generateLedger(300, 5);
    l.current.reset();
    QByteArray bytes = LedgerEncoder::encodeWhole(l);
    if (!from.isEmpty()) {
        const qsizetype at = bytes.indexOf(from);
        QVERIFY(at > 0);
        bytes.replace(at, from.size(), to);
    }
    if (QByteArray(QTest::currentDataTag()) == "cut short") bytes.truncate(bytes.indexOf(R"("importedIDs" )") + 5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    writeBytes(path, bytes);

    const StoredLedger all = StoredLedger::read(path, false);
    QCOMPARE(bool(all.ledger), accepted);
    const DateInterval range{l.history[100].start, l.history[200].start};
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QCOMPARE(bool(some.ledger), accepted);
    QCOMPARE(some.reason, all.reason);
    if (!accepted) return;
    QCOMPARE(window.length, all.ledger->history.size());
    QCOMPARE(rowsOf(*some.ledger, range), rowsOf(*all.ledger, range));
    QCOMPARE(some.ledger->importedIDs, all.ledger->importedIDs);
}

QTEST_GUILESS_MAIN(LedgerWindowTest)
#include "LedgerWindowTest.moc"
