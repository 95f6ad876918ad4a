/*
 * Holds a read of the ledger for one range against a read of the whole: the same rows, the same
 * other fields, and the same refusal for the same reason. Generated ledgers are encoded to text,
 * sometimes altered, written to a temporary folder and read both ways, the whole read giving the
 * expected answer. Some tests add a map, which says where runs of stretches lie so that a later
 * read can take just the runs it needs. A map describes the file at one moment, so those tests
 * make it first and change the file afterwards.
 */
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "reports/ActivityIndex.h"
#include "support/LedgerGenerator.h"
#include "tracking/LedgerJournal.h"
#include "tracking/LedgerMap.h"
#include "tracking/LedgerTime.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

using namespace horavel;
using namespace horavel::testing;

// Lets addColumn() and QFETCH carry a DateInterval. The macro has to stand outside every
// namespace, hence the full name.
Q_DECLARE_METATYPE(horavel::DateInterval)

namespace {

// In seconds. A day here is a fixed 86400 s counted from the first stretch, not from midnight, so
// the ranges below need no time zone.
constexpr Instant hour = 3600;
constexpr Instant day = 24 * hour;

// A closed ledger of a few weeks, recorded from 2024-01-01.
Ledger closedLedger()
{
    // The same arguments must give the same ledger on every call: a _data() slot takes its ranges
    // from one call and the test builds its file from another. Without a current stretch, all the
    // time is in history, where the window can be compared.
    Ledger l = generateLedger(3000, 7);
    l.current.reset();
    l.startedAt.reset();
    return l;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed check returns from this helper alone and the caller goes on, with the test already
    // marked as failed. The file is closed on return, so the caller can read it at once.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The rows of a report as their ids, newest first.
QList<QUuid> rowsOf(const Ledger& ledger, DateInterval range)
{
    // The index is built anew for each ledger. The rows are pointers into that ledger's history,
    // so ids are copied out: two ledgers hold the same stretches at different addresses.
    ActivityIndex index;
    index.update(ledger.history);
    QList<QUuid> ids;
    const Report report = LedgerTime::report(ledger, index, range);
    for (const Activity* a : report.rows())
        ids << a->id;
    return ids;
}

// The ledger's text for the range, as a map of its history gives it, read through a window.
std::optional<Ledger> readThroughLayout(const QByteArray& bytes, const HistoryLayout& layout, DateInterval range,
                                        qsizetype* taken = nullptr)
{
    // Puts together a shorter ledger text: what stands before and after the history, with only the
    // runs that can matter to the range. The callback plays the part of the file.
    const std::optional<QByteArray> text =
        mappedText(layout, bytes.size(), range, [&](qint64 offset, qint64 length, char* into) {
            // memcpy checks no bounds, so a request past the end is answered with false, which
            // gives up the mapped read. With 100 bytes, offset 90 and length 20 is refused.
            if (offset < 0 || offset + length > bytes.size()) return false;
            std::memcpy(into, bytes.constData() + offset, std::size_t(length));
            return true;
        });
    if (!text) return std::nullopt;
    // The size of the text put together, which lets a caller see how much of the ledger was left
    // out.
    if (taken) *taken = text->size();
    // Runs are taken whole, so the text can hold stretches on either side of the range; the window
    // leaves those out.
    HistoryWindow window{range, 0};
    return readLedger(*text, window);
}

// A map of the ledger at path that claims what the windowed read found, for the file as it is now.
LedgerMap mapOf(const QString& path, const QByteArray& bytes)
{
    HistoryLayout layout;
    // The range stays at its default, since no stretches are wanted from this read, just the
    // length and the layout it fills in on the way.
    HistoryWindow window{{}, 0, &layout};
    // Small runs on purpose: the tests need a map of many runs, so that some can be skipped or
    // found unchanged.
    WindowedLedgerReader reader(window, 20000);
    reader.feed(bytes);
    reader.finish();
    // Taken from the file as it stands, so bytes must already be written there and the change
    // under test must come later. window.length and layout are complete only after finish().
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return {FileIdentity::of(status), LedgerJournal::baseOf(bytes), window.length, layout};
}

// Where the i-th stretch's key begins in a ledger's text.
qsizetype keyOfStretch(const QByteArray& bytes, QByteArrayView key, int i)
{
    // Starting at -1 makes the first search begin at 0, so i = 0 gives the first stretch and i = 2
    // the third. The key must occur once in each stretch and not before the first, and i must be
    // below their number: a miss returns -1, and the next search would start over from the
    // beginning.
    qsizetype at = -1;
    for (int n = 0; n <= i; ++n)
        at = bytes.indexOf(key, at + 1);
    return at;
}

// The window's stretches as their ids and names, in order.
QStringList stretchesIn(const Ledger& ledger, DateInterval range)
{
    // Names are listed beside the ids because a renamed stretch keeps its id, and rowsOf() would
    // not see the change.
    QStringList out;
    // A whole read also holds stretches outside the range; they count 0 seconds in it and are left
    // out, so both reads can be compared.
    for (const Activity& a : ledger.history)
        if (a.seconds(range) > 0) out << a.id.toString() + u' ' + a.name;
    return out;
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
    void anUnchangedFileIsReadThroughItsMap();
    void aMapIsTrustedOnlyForTheFileItNames_data();
    void aMapIsTrustedOnlyForTheFileItNames();
    void mapsLiveInTheCacheBesideTheLedgersPlace();
    void aFileWrittenAgainIsCheckedPastItsUnchangedStart_data();
    void aFileWrittenAgainIsCheckedPastItsUnchangedStart();
};

void LedgerWindowTest::theWindowHoldsWhatAReportOfItsRangeShows_data()
{
    const Ledger l = closedLedger();
    // The ranges are measured from the ledger's own ends, so they keep their place in the history
    // whatever dates the generator gives.
    const Instant first = l.history.front().start;
    const Instant last = l.history.back().end;
    QTest::addColumn<DateInterval>("range");
    QTest::addColumn<int>("journaled"); // stretches that only the journal holds
    QTest::newRow("a day in the middle") << DateInterval{first + 5 * day, first + 6 * day} << 0;
    QTest::newRow("a week") << DateInterval{first + 7 * day, first + 14 * day} << 0;
    // Its edge cuts stretches in two: they are in the window, clipped by the report.
    QTest::newRow("an hour and a half") << DateInterval{first + 2 * day + 9.5 * hour, first + 2 * day + 11 * hour} << 0;
    // Nothing lies in this range or the next. The read must still succeed, with no stretches and
    // with window.length counting the whole history.
    QTest::newRow("before the history") << DateInterval{first - 30 * day, first - day} << 0;
    QTest::newRow("after the history") << DateInterval{last + day, last + 2 * day} << 0;
    QTest::newRow("all of it") << DateInterval{first - day, last + day} << 0;
    QTest::newRow("the last day, partly in the journal") << DateInterval{last - day, last} << 40;
    // The journal adds nothing to this range, but its 40 stretches must still be counted in the
    // length.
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
    // The file ends journaled stretches early; with 0 it holds the whole ledger and no journal is
    // written.
    file.history.resize(whole.history.size() - std::size_t(journaled));
    const QByteArray bytes = LedgerEncoder::encodeWhole(file);
    writeBytes(path, bytes);
    if (journaled > 0) {
        // Two records, as two checkpoints append them.
        const std::size_t middle = file.history.size() + std::size_t(journaled) / 2;
        // With n stretches and 40 in the journal, the file holds n - 40. Cutting a copy at n - 20
        // makes the first record end there, and the second carries the last 20.
        Ledger half = whole;
        half.history.resize(middle);
        // The header names the exact bytes just written, or the journal would count as stale. Each
        // record gives the number of stretches before it: n - 40, then n - 20. A record that does
        // not follow on from the history so far is not accepted.
        writeBytes(LedgerJournal::pathFor(path),
                   LedgerJournal::header(LedgerJournal::baseOf(bytes)) +
                       LedgerJournal::record(file.history.size(),
                                             LedgerEncoder::encodePart(half, file.history.size(), QByteArray())) +
                       LedgerJournal::record(middle, LedgerEncoder::encodePart(whole, middle, QByteArray())));
    }

    const StoredLedger all = StoredLedger::read(path, false);
    QVERIFY2(all.ledger, qPrintable(all.reason));
    // Makes sure the expected side is complete: the file and both records have been put together
    // again.
    QCOMPARE(all.ledger->history.size(), whole.history.size());
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QVERIFY2(some.ledger, qPrintable(some.reason));
    // Both records are replayed for every range, even one that ends before them, since they also
    // bear on the length and the other fields.
    QCOMPARE(some.replay.records, journaled > 0 ? 2 : 0);
    // The read fills this in: the stretches of the file and the journal together, not just those
    // in the window.
    QCOMPARE(window.length, whole.history.size());

    const QList<QUuid> expected = rowsOf(*all.ledger, range);
    QCOMPARE(rowsOf(*some.ledger, range), expected);
    // Nothing more than the range's stretches was made into records.
    QCOMPARE(qsizetype(some.ledger->history.size()), expected.size());
    // The fields beside the history do not depend on the range and must come through uncut.
    QCOMPARE(some.ledger->recurringTasks.has_value(), whole.recurringTasks.has_value());
    if (whole.recurringTasks) QCOMPARE(some.ledger->recurringTasks->size(), whole.recurringTasks->size());
    QCOMPARE(some.ledger->importedIDs, whole.importedIDs);
}

void LedgerWindowTest::aDamagedStretchOutsideTheWindowIsStillRefused_data()
{
    // Each damages the first stretch, weeks before the window.
    QTest::addColumn<QByteArray>("from");
    // The new text carries the damage and then opens a key "x" that takes over the old value:
    // "start":5 becomes "start":"soon","x":5. The JSON around it stays well formed, so the damage
    // itself is what gets refused.
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("unknown kind") << QByteArray(R"("kind":")") << QByteArray(R"("kind":"Unheard-of","x":")");
    QTest::newRow("not a UUID") << QByteArray(R"({"id":")") << QByteArray(R"({"id":"not-a-uuid","x":")");
    QTest::newRow("start not a number") << QByteArray(R"("start":)") << QByteArray(R"("start":"soon","x":)");
    QTest::newRow("missing switched") << QByteArray(R"("switched":)") << QByteArray(R"("flipped":)");
    // No one reads the unknown key "extra", yet its value must still be proper JSON: tru is not a
    // literal.
    QTest::newRow("a bad literal in an unknown key")
        << QByteArray(R"("switched":)") << QByteArray(R"("extra":[tru],"switched":)");
    // Proper JSON by its grammar, but 1e999 lies beyond the largest double, about 1.8e308.
    QTest::newRow("a number out of range") << QByteArray(R"("end":)") << QByteArray(R"("end":1e999,"x":)");
    // C3 begins a two-byte UTF-8 character and needs a byte from 80 to BF after it; 28 is an
    // ordinary bracket.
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
    // The first match lies in the first stretch. The check stops the test if the key is not there,
    // as replacing at -1 would damage nothing.
    const qsizetype at = bytes.indexOf(from);
    QVERIFY(at > 0);
    bytes.replace(at, from.size(), to);
    writeBytes(path, bytes);

    const StoredLedger all = StoredLedger::read(path, false);
    QVERIFY(!all.ledger);
    QVERIFY(!all.reason.isEmpty());
    const Instant last = l.history.back().end;
    // Just the last day, so no stretch with the damage is asked for. The reader has to check what
    // it skips.
    HistoryWindow window{{last - day, last}, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QVERIFY(!some.ledger);
    // The same reason too, so the user reads one explanation whichever way the ledger was read.
    QCOMPARE(some.reason, all.reason);
}

void LedgerWindowTest::piecesAndRunsOfAnySizeReadAlike_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("seamsInside"); // every stretch holds what looks like the seam between two stretches
    // Every key, number and seam is cut across pieces here, so the reader has to carry its state
    // from one feed() to the next.
    QTest::newRow("a byte at a time, a stretch a run") << 1 << 1 << false;
    QTest::newRow("odd pieces, runs of a few stretches") << 7 << 700 << false;
    QTest::newRow("pages, runs of many") << 4096 << 50000 << false;
    // 1 << 24 is 16 MiB, meant to exceed the whole text: one piece and one run.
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
    // replace() changes every match, so each stretch now holds },{"id" inside a nested list. A
    // reader that looked for that text without counting brackets would cut a run in the middle of
    // a stretch.
    if (seamsInside) bytes.replace(R"("switched":)", R"("x":[{"a":1},{"id":2}],"switched":)");
    const QByteArray copy = bytes;
    // The whole read of the same text, seams included, is what the pieces are compared with.
    const std::optional<Ledger> whole = readLedger(bytes);
    QVERIFY(whole);
    const Instant first = l.history.front().start;
    const DateInterval range{first + 7 * day, first + 14 * day};

    HistoryLayout layout;
    HistoryWindow window{range, 0, &layout};
    WindowedLedgerReader reader(window, run);
    // Feeds the text in order without gaps; the last piece is what remains. 20 bytes in pieces of
    // 7 go in as 7, 7 and 6. Each feed() must succeed, as there is no damage to find.
    for (qsizetype at = 0; at < copy.size(); at += piece)
        QVERIFY(reader.feed(QByteArrayView(copy).sliced(at, std::min<qsizetype>(piece, copy.size() - at))));
    const std::optional<Ledger> some = reader.finish();
    QVERIFY(some);
    QCOMPARE(window.length, l.history.size());
    QCOMPARE(rowsOf(*some, range), rowsOf(*whole, range));
    QCOMPARE(some->importedIDs, whole->importedIDs);
    QCOMPARE(some->idleThreshold, whole->idleThreshold);

    // The map made on the way: every run is where it says, and a range's runs read as the whole file does.
    std::size_t counted = 0;
    // open is where the text before the first stretch ends, and close is where the text after the
    // last begins. One run between those two parts must read as a ledger by itself, so a run may
    // neither begin nor end with a comma.
    for (const HistoryRun& r : layout.runs) {
        const std::optional<Ledger> alone = readLedger(copy.first(layout.open) + copy.sliced(r.offset, r.bytes) +
                                                       copy.sliced(layout.close));
        QVERIFY(alone);
        QCOMPARE(alone->history.size(), r.count);
        counted += r.count;
    }
    // Together with the check of each run, this shows that no stretch is missing from the map or
    // counted twice.
    QCOMPARE(counted, l.history.size());
    qsizetype taken = 0;
    const std::optional<Ledger> mapped = readThroughLayout(copy, layout, range, &taken);
    QVERIFY(mapped);
    QCOMPARE(rowsOf(*mapped, range), rowsOf(*whole, range));
    QCOMPARE(mapped->importedIDs, whole->importedIDs);
    // Only asked where there are enough runs to leave some out: with a single run, any range takes
    // the whole text.
    if (layout.runs.size() > 4) QVERIFY2(taken < copy.size() / 2, "a week of a few weeks takes most of the runs");
}

void LedgerWindowTest::unusualLayoutsReadAsTheWholeReadDoes_data()
{
    // Each changes the text of a small ledger; the read for a window accepts and refuses exactly as the whole read.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("accepted");
    // An empty "from" leaves the text alone, which shows that the ledger used for the other rows
    // is accepted to begin with.
    QTest::newRow("as written") << QByteArray() << QByteArray() << true;
    // Space is allowed anywhere between JSON tokens, so the end of a stretch may not be looked for
    // as one fixed string.
    QTest::newRow("spaced out") << QByteArray(R"(},{"id")") << QByteArray("}\n ,\t{ \"id\"") << true;
    // The escape spells the same key, so the history must be found under it.
    QTest::newRow("an escaped key") << QByteArray(R"("history")") << QByteArray(R"("hist\u006fry")") << true;
    // Here "history" is an item of a list, not a key, and must not be taken for the start of the
    // stretches. The row relies on the ledger having at least one imported id: without one, the
    // added comma would be a trailing one.
    QTest::newRow("the word as a value elsewhere")
        << QByteArray(R"("importedIDs":[)") << QByteArray(R"("importedIDs":["history",)") << true;
    QTest::newRow("a trailing comma") << QByteArray(R"(}],)") << QByteArray(R"(},],)") << false;
    QTest::newRow("two commas") << QByteArray(R"(},{"id")") << QByteArray(R"(},,{"id")") << false;
    QTest::newRow("history not an array") << QByteArray(R"("history":[)") << QByteArray(R"("history":{"a":[)") << false;
    // The list ends after the first stretch, and an object follows where a key should be. The text
    // after the bracket must be held against the outer object, not read on as history.
    QTest::newRow("a bracket closes early") << QByteArray(R"(},{"id")") << QByteArray(R"(}],{"id")") << false;
    // The added space only makes a mark that occurs once; the test finds it and cuts the text
    // there.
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
        // With several matches only the first is changed, so a single odd place must be enough to
        // refuse the text or to be read correctly.
        const qsizetype at = bytes.indexOf(from);
        QVERIFY(at > 0);
        bytes.replace(at, from.size(), to);
    }
    // Keeps five characters from the mark on, so the text ends within the key, after "impo. The
    // history before it is complete, which must not be enough to accept the file.
    if (QByteArray(QTest::currentDataTag()) == "cut short") bytes.truncate(bytes.indexOf(R"("importedIDs" )") + 5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    writeBytes(path, bytes);

    const StoredLedger all = StoredLedger::read(path, false);
    QCOMPARE(bool(all.ledger), accepted);
    // A range in the middle, so there is history to skip on both sides of it.
    const DateInterval range{l.history[100].start, l.history[200].start};
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window);
    QCOMPARE(bool(some.ledger), accepted);
    QCOMPARE(some.reason, all.reason);
    // A refused read has no ledger, and the checks below look into both.
    if (!accepted) return;
    QCOMPARE(window.length, all.ledger->history.size());
    QCOMPARE(rowsOf(*some.ledger, range), rowsOf(*all.ledger, range));
    QCOMPARE(some.ledger->importedIDs, all.ledger->importedIDs);
}

void LedgerWindowTest::anUnchangedFileIsReadThroughItsMap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    // The folder cache does not exist yet: the read that saves the map has to create it, and its
    // permissions are checked further down.
    const QString mapPath = dir.filePath(QStringLiteral("cache/ledger.json.map"));
    const Ledger whole = closedLedger();
    Ledger file = whole;
    // The last 30 stretches go into the journal, so the mapped file alone is not the whole answer.
    file.history.resize(whole.history.size() - 30);
    const QByteArray bytes = LedgerEncoder::encodeWhole(file);
    writeBytes(path, bytes);
    // A checkpoint's record on top, which the map's counts must follow.
    writeBytes(LedgerJournal::pathFor(path),
               LedgerJournal::header(LedgerJournal::baseOf(bytes)) +
                   LedgerJournal::record(file.history.size(),
                                         LedgerEncoder::encodePart(whole, file.history.size(), QByteArray())));
    const Instant first = whole.history.front().start;
    const Instant last = whole.history.back().end;
    const DateInterval day5{first + 5 * day, first + 6 * day};

    // A file written a moment ago may still change within the file system's clock tick: it is not mapped yet.
    HistoryWindow window{day5, 0};
    // A read succeeds whether or not it can leave a map behind.
    QVERIFY(StoredLedger::read(path, &window, mapPath).ledger);
    QVERIFY(!QFile::exists(mapPath));
    // Lets the file grow old enough to be mapped. With a shorter wait the next read could still
    // find it too fresh, and no map would appear.
    QTest::qSleep(2100);
    const StoredLedger checked = StoredLedger::read(path, &window, mapPath);
    // This read makes the map but does not go through it: mapped tells of a map that was there
    // beforehand and was used.
    QVERIFY(checked.ledger && !checked.mapped);
    QVERIFY(QFile::exists(mapPath));
    // In Qt's permission flags, 0x0070 stands for the group and 0x0007 for others. None may be
    // set: the map is derived from the ledger, so its folder is open to the owner only.
    QCOMPARE(QFile(QFileInfo(mapPath).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());

    const StoredLedger all = StoredLedger::read(path, false);
    QVERIFY(all.ledger);
    for (const DateInterval range : {day5, DateInterval{first + 7 * day, first + 14 * day},
                                     DateInterval{last - day, last}, DateInterval{first - 2 * day, first - day},
                                     DateInterval{first - day, last + day}}) {
        // A window for each range, as the read fills in its length.
        HistoryWindow through{range, 0};
        const StoredLedger some = StoredLedger::read(path, &through, mapPath);
        QVERIFY2(some.ledger, qPrintable(some.reason));
        QVERIFY(some.mapped);
        // The map covers the file alone. The journal is still replayed on top, and its 30
        // stretches are part of the length below.
        QCOMPARE(some.replay.records, 1);
        QCOMPARE(through.length, whole.history.size());
        QCOMPARE(rowsOf(*some.ledger, range), rowsOf(*all.ledger, range));
        QCOMPARE(some.ledger->importedIDs, all.ledger->importedIDs);
        QCOMPARE(some.ledger->recurringTasks.has_value(), all.ledger->recurringTasks.has_value());
    }
}

void LedgerWindowTest::aMapIsTrustedOnlyForTheFileItNames_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("accepted");
    // The file replaced by a damaged one of the same size, its times set back as they were.
    QTest::newRow("damaged, times restored") << QStringLiteral("damage") << false;
    // Another ledger in its place.
    QTest::newRow("replaced by another ledger") << QStringLiteral("replace") << true;
    // The map itself damaged, or lying about where the runs are.
    QTest::newRow("a damaged map") << QStringLiteral("map bytes") << true;
    // The ledger itself is sound in this row, so a bad map may cost time but never the answer: the
    // read goes back to checking the file.
    QTest::newRow("a map with runs out of place") << QStringLiteral("map runs") << true;
}

void LedgerWindowTest::aMapIsTrustedOnlyForTheFileItNames()
{
    QFETCH(QString, change);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    const QString mapPath = dir.filePath(QStringLiteral("ledger.json.map"));
    Ledger l = closedLedger();
    QByteArray bytes = LedgerEncoder::encodeWhole(l);
    writeBytes(path, bytes);
    // Made for the file as first written; every change below comes after it.
    LedgerMap map = mapOf(path, bytes);
    // Enough runs that a read through this map would skip some, so using it wrongly could hide the
    // damage.
    QVERIFY(map.layout.runs.size() > 4);

    if (change == u"damage") {
        struct stat before {};
        ::stat(QFile::encodeName(path).constData(), &before);
        const qsizetype at = bytes.indexOf(R"("kind":")");
        // Eight characters for eight, so the size stays the same: the value's opening quote
        // becomes a 1, and what follows is no longer JSON.
        bytes.replace(at, 8, R"("kind":1)");
        writeBytes(path, bytes);
        // The file was written in place, so with both times restored, its inode, size and
        // modification time are as before. The time of the status change moves on, as utimensat()
        // cannot set it.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else if (change == u"replace") {
        l.history.resize(l.history.size() / 2);
        bytes = LedgerEncoder::encodeWhole(l);
        const QString other = dir.filePath(QStringLiteral("other.json"));
        writeBytes(other, bytes);
        // QFile::rename() does not replace an existing file, so the old ledger is moved aside
        // first.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".old")) && QFile::rename(other, path));
    } else if (change == u"map runs") {
        for (HistoryRun& r : map.layout.runs)
            r.offset += 1;
    }
    // Saved only now, so that the shifted offsets go into the map as a well-formed one with wrong
    // contents.
    QVERIFY(map.save(mapPath));
    if (change == u"map bytes") {
        QFile f(mapPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray m = f.readAll();
        // Flips one bit in the middle and keeps the size, so the length alone cannot give the
        // damage away.
        m[m.size() / 2] = char(m[m.size() / 2] ^ 0x20);
        // readAll() has left the position at the end; without this the bytes would be appended
        // rather than replaced.
        f.seek(0);
        f.write(m);
    }

    const StoredLedger all = StoredLedger::read(path, false);
    QCOMPARE(bool(all.ledger), accepted);
    const DateInterval range{l.history[100].start, l.history[2000].start};
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window, mapPath);
    // Holds for every row: not one of these maps may be used for the file in place.
    QVERIFY(!some.mapped);
    QCOMPARE(bool(some.ledger), accepted);
    QCOMPARE(some.reason, all.reason);
    if (!accepted) return;
    QCOMPARE(window.length, all.ledger->history.size());
    QCOMPARE(rowsOf(*some.ledger, range), rowsOf(*all.ledger, range));
}

void LedgerWindowTest::mapsLiveInTheCacheBesideTheLedgersPlace()
{
    QTemporaryDir dir;
    // Set before pathFor() is asked, and still set for the tests that follow in this process;
    // those hand over their map paths themselves.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    QCOMPARE(LedgerMap::pathFor(dir.filePath(QStringLiteral("data/Strevo/ledger.json"))),
             dir.filePath(QStringLiteral("cache/Strevo/ledger.json.map")));
    // A ledger outside the data folder has no matching place in the cache, so it gets no map path.
    QCOMPARE(LedgerMap::pathFor(dir.filePath(QStringLiteral("elsewhere/ledger.json"))), QString());
}

void LedgerWindowTest::aFileWrittenAgainIsCheckedPastItsUnchangedStart_data()
{
    // The map is of the ledger's first 2400 stretches (about forty runs); then the file is written again as follows.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("accepted");
    // Compared only where the file is accepted; the test returns before that check in the two
    // damaged rows.
    QTest::addColumn<bool>("resumed"); // some of its start counts as checked
    QTest::newRow("more history, as the app writes it again") << QStringLiteral("grown") << true << true;
    QTest::newRow("more history, a new stretch damaged") << QStringLiteral("new damaged") << false << true;
    QTest::newRow("an old stretch damaged") << QStringLiteral("old damaged") << false << true;
    QTest::newRow("an old stretch's name changed") << QStringLiteral("old renamed") << true << true;
    QTest::newRow("the history cut short") << QStringLiteral("shorter") << true << true;
    QTest::newRow("another ledger") << QStringLiteral("other") << true << false;
}

void LedgerWindowTest::aFileWrittenAgainIsCheckedPastItsUnchangedStart()
{
    QFETCH(QString, change);
    QFETCH(bool, accepted);
    QFETCH(bool, resumed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ledger.json"));
    const QString mapPath = dir.filePath(QStringLiteral("ledger.json.map"));
    const Ledger whole = closedLedger();
    Ledger before = whole;
    // The file as mapped stops at 2400 stretches, so in the grown ledger those from index 2400 on
    // have never been checked.
    before.history.resize(2400);
    const QByteArray earlier = LedgerEncoder::encodeWhole(before);
    writeBytes(path, earlier);
    const LedgerMap map = mapOf(path, earlier);
    // With many runs, a change in one of them still leaves others before it that count as
    // unchanged.
    QVERIFY(map.layout.runs.size() > 20);
    QVERIFY(map.save(mapPath));

    Ledger after = whole;
    // Half of the mapped stretches: the new file ends well within what the map describes.
    if (change == u"shorter") after.history.resize(1200);
    if (change == u"other") after = generateLedger(3000, 8);
    QByteArray bytes = LedgerEncoder::encodeWhole(after);
    // Index 2700 lies beyond the 2400 mapped stretches and index 300 among them, so one damage is
    // in new text and the other in text that was checked before.
    if (change.endsWith(u"damaged")) {
        // The old one outside the range read: only the check of the file's start can find it.
        const qsizetype at = keyOfStretch(bytes, R"("kind":")", change == u"new damaged" ? 2700 : 300);
        bytes.replace(at, 8, R"("kind":"Unheard-of","x":")");
    } else if (change == u"old renamed") {
        // The key with its opening quote is eight characters long, so this is the name's first
        // letter. Stretch 1000 is among the mapped ones and inside the range, so an outdated copy
        // of it would show.
        const qsizetype at = keyOfStretch(bytes, R"("name":")", 1000) + 8;
        // Changing the case keeps the length and the JSON as they were: no offset moves, and only
        // the content tells that this run is different.
        bytes[at] = QChar::fromLatin1(bytes[at]).isUpper() ? char(QChar::fromLatin1(bytes[at]).toLower().toLatin1())
                                                          : char(QChar::fromLatin1(bytes[at]).toUpper().toLatin1());
    }
    writeBytes(dir.filePath(QStringLiteral("new.json")), bytes);
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("new.json")), path + QStringLiteral(".tmp")));
    // POSIX rename() replaces the file at path in one step, which QFile::rename() refuses to do.
    // The path then leads to another file than the one the map names.
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".tmp")).constData(), QFile::encodeName(path).constData()) == 0);

    const StoredLedger all = StoredLedger::read(path, false);
    QCOMPARE(bool(all.ledger), accepted);
    // From well inside the mapped runs to past them: runs counted as checked are read again for their stretches.
    const Ledger& shown = all.ledger ? *all.ledger : whole;
    // A refused read has no history to measure by, so the ledger before the damage gives the
    // range. The end is held within the history: with 1200 stretches it is index 1199 instead of
    // 2700.
    const DateInterval range{shown.history[900].start, shown.history[std::min<std::size_t>(2700, shown.history.size() - 1)].end};
    HistoryWindow window{range, 0};
    const StoredLedger some = StoredLedger::read(path, &window, mapPath);
    // Never mapped, since the file is not the one the map was made for. The map only helps to tell
    // how much of the start can be passed over.
    QVERIFY(!some.mapped);
    QCOMPARE(bool(some.ledger), accepted);
    QCOMPARE(some.reason, all.reason);
    if (!accepted) return;
    // A count of bytes from the start. For another ledger it must be 0, as its first run already
    // differs.
    QCOMPARE(some.unchanged > 0, resumed);
    // Even a grown file cannot match to the end of the earlier text: where that closed its
    // history, more stretches now follow.
    QVERIFY(some.unchanged < earlier.size());
    QCOMPARE(window.length, all.ledger->history.size());
    // Compares names as well, so a renamed stretch taken from the earlier state would fail here.
    QCOMPARE(stretchesIn(*some.ledger, range), stretchesIn(*all.ledger, range));
    QCOMPARE(some.ledger->importedIDs, all.ledger->importedIDs);
}

QTEST_GUILESS_MAIN(LedgerWindowTest)
#include "LedgerWindowTest.moc"
