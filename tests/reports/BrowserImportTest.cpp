/*
 * Feeds browser backups, built here as JSON text, to importBrowser and checks the outcome, the
 * number added and the ledger afterwards. Most cases start from a ledger with known stretches
 * around a fixed instant, so that a session can be placed to the millisecond inside, beside or
 * across recorded time. Backups count in milliseconds since 1970 and the ledger in seconds from
 * its own reference date, so times are converted on the way in. Encoding the ledger before and
 * after a call shows that a refused or repeated import leaves it unchanged.
 */
#include "reports/BrowserImport.h"
#include "ReportSupport.h"
#include "ledger/LedgerEncoder.h"
#include "support/LedgerGenerator.h"

#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

// 2023-11-14T22:13:20Z, in the backup's milliseconds since 1970 and as an instant.
constexpr double baseMs = 1700000000000.0;
// Dividing gives seconds since 1970, and the subtraction moves them to the ledger's reference
// date.
const Instant base = (baseMs / 1000) - unixEpochToReference;
// One day after base, so sessions placed a few hundred minutes after base lie in the past.
const Instant now = base + 86400;

// Times are printed in fixed notation: the default format keeps six digits, which would turn
// 1700012059999 into 1.70001e+12 and lose the millisecond the overlap rows depend on. The extra
// text is raw JSON and brings its own leading comma.
QByteArray session(const char* id, double startMs, double durationMs, const char* extra = "")
{
    return QStringLiteral(R"({"id":"%1","task":"Design","start":%2,"duration":%3%4})")
        .arg(id)
        .arg(startMs, 0, 'f', 3)
        .arg(durationMs, 0, 'f', 3)
        .arg(extra)
        .toUtf8();
}

// A null pointer leaves the projects key out, while the text "null" writes a JSON null; both forms
// are tested. Sessions are joined unchecked, so a row can put in a broken one.
QByteArray backup(const QList<QByteArray>& sessions, const char* projects = nullptr)
{
    QByteArray text = "{\"sessions\":[" + sessions.join(',') + "]";
    if (projects) text += QByteArray(",\"projects\":") + projects;
    return text + "}";
}

// A ledger with recorded time around base: app 0-10 min, idle 10-20, sleep 20-30, pause 30-40, app 40-50, an
// earlier import 60-70, and the open stretch 70-80 (minutes after base).
Ledger recordedLedger()
{
    Ledger ledger;
    const auto at = [](double minutes) { return base + minutes * 60; };
    ledger.history = {stretch(at(0), at(10)),
                      stretch(at(10), at(20), Kind::idle, "Idle"),
                      stretch(at(20), at(30), Kind::sleep, "Computer unavailable"),
                      stretch(at(30), at(40), Kind::pause, "Paused"),
                      stretch(at(40), at(50)),
                      stretch(at(60), at(70), Kind::imported, "Earlier")};
    // The open stretch is held apart from history, so it doesn't count in history.size().
    ledger.current = stretch(at(70), at(80));
    // Lets a backup repeat an id that was imported before.
    ledger.importedIDs = {"earlier"};
    return ledger;
}

// Minutes after base in the backup's unit: 200 gives 1700012000000. Negative minutes lie before
// the recorded time.
double minutesMs(double minutes)
{
    return baseMs + minutes * 60000;
}

} // namespace

class BrowserImportTest final : public QObject {
    Q_OBJECT

private slots:
    void refusedBackupsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("outcome");
        const int invalid = int(ImportOutcome::invalid), overlap = int(ImportOutcome::overlappingTime);
        // A valid session in free time. Placed ahead of a bad one, it shows that one bad session
        // refuses the whole backup and that the good one isn't kept.
        const QByteArray good = session("new", minutesMs(200), 60000);
        const auto add = [](const char* name, const QByteArray& bytes, int outcome) {
            QTest::newRow(name) << bytes << outcome;
        };

        add("not JSON", "{\"sessions\":[", invalid);
        add("empty file", "", invalid);
        add("an array", "[]", invalid);
        add("no sessions", "{\"projects\":[]}", invalid);
        add("sessions null", "{\"sessions\":null}", invalid);
        add("sessions an object", "{\"sessions\":{}}", invalid);
        add("session not an object", backup({good, "42"}), invalid);
        add("id missing", backup({good, R"({"task":"T","start":1,"duration":1})"}), invalid);
        add("id a number", backup({good, R"({"id":7,"task":"T","start":1,"duration":1})"}), invalid);
        add("task null", backup({R"({"id":"a","task":null,"start":1,"duration":1})"}), invalid);
        add("start a text", backup({R"({"id":"a","task":"T","start":"1","duration":1})"}), invalid);
        add("start true", backup({R"({"id":"a","task":"T","start":true,"duration":1})"}), invalid);
        add("duration missing", backup({R"({"id":"a","task":"T","start":1})"}), invalid);
        // 1e400 is valid JSON syntax but larger than a double can hold.
        add("start out of range", backup({R"({"id":"a","task":"T","start":1e400,"duration":1})"}), invalid);
        add("projectId a number", backup({session("a", minutesMs(200), 1, ",\"projectId\":3")}), invalid);
        add("projects an object", backup({good}, "{}"), invalid);
        add("project without name", backup({good}, R"([{"id":"p"}])"), invalid);
        // A null id is refused in a project, though a null projectId in a session is accepted as
        // no project.
        add("project id null", backup({good}, R"([{"id":null,"name":"P"}])"), invalid);

        add("text after the object", "{\"sessions\":[]} {}", invalid);
        // The byte FF can't occur in UTF-8.
        add("task not UTF-8", backup({"{\"id\":\"a\",\"task\":\"\xFF\",\"start\":1,\"duration\":1}"}), invalid);

        add("empty id", backup({good, session("", minutesMs(300), 1)}), invalid);
        // The start equals base, inside recorded app time, yet the expected outcome is invalid: a
        // damaged session is reported as such before overlaps count. The same holds for the empty
        // task below.
        add("blank task", backup({good, R"({"id":"b","task":" \n\t ","start":1700000000000,"duration":1})"}), invalid);
        add("empty task", backup({R"({"id":"b","task":"","start":1700000000000,"duration":1})"}), invalid);
        add("negative duration", backup({good, session("b", minutesMs(300), -1)}), invalid);
        add("start before 1970", backup({session("b", -1, 10)}), invalid);
        // Starts 1 second before now and lasts 62, so it ends 61 seconds after it. A session
        // ending 59 seconds after now is accepted in acceptedAroundRecordedTime, so the tolerance
        // lies between the two.
        add("ends 61 seconds after now", backup({session("b", (now + unixEpochToReference) * 1000 - 1000, 62000)}),
            invalid);
        // This id is already in importedIDs, but the negative start still refuses the backup:
        // known sessions are validated too, not skipped first.
        add("damaged session imported before", backup({good, session("earlier", -5, 1)}), invalid);

        // The first session ends at minute 201 and the second starts a millisecond earlier.
        add("two new sessions overlap by a millisecond",
            backup({session("a", minutesMs(200), 60000), session("b", minutesMs(201) - 1, 60000)}), overlap);
        add("one second into recorded app time", backup({good, session("b", minutesMs(50) - 1000, 60000)}), overlap);
        add("inside an earlier import", backup({session("b", minutesMs(65), 1000)}), overlap);
        // Runs from minute -5 to 55. Both ends lie in free time, so testing the ends alone would
        // miss the app stretches between them.
        add("spanning recorded time", backup({session("b", minutesMs(-5), 3600000)}), overlap);
        // The second session runs from minute 290 to 350 and encloses the first, so sessions have
        // to be compared whatever their order in the backup.
        add("a later session contains an earlier one",
            backup({session("b", minutesMs(300), 1000), session("c", minutesMs(290), 3600000)}), overlap);
    }

    void refusedBackupsChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, outcome);
        Ledger ledger = recordedLedger();
        // The encoded bytes stand for the whole ledger, so the last check also covers importedIDs
        // and the open stretch.
        const QByteArray before = LedgerEncoder::encodeWhole(ledger);
        const ImportResult result = importBrowser(ledger, bytes, now);
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY(!result.ok());
        QCOMPARE(result.added, 0);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(LedgerEncoder::encodeWhole(ledger), before);
    }

    void sessionBecomesAnImportedActivity()
    {
        Ledger ledger;
        // The id p2 is listed twice, and the first entry gives the project its name. 1800000 ms
        // are 30 minutes, hence the end at 22:43:20.
        const QByteArray bytes =
            backup({session("s1", baseMs, 1800000, ",\"projectId\":\"p2\"")},
                   R"([{"id":"p1","name":"One"},{"id":"p2","name":"Two"},{"id":"p2","name":"Later"}])");
        const ImportResult result = importBrowser(ledger, bytes, now);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.added, 1);
        QCOMPARE(ledger.history.size(), 1u);
        const Activity& a = ledger.history[0];
        QCOMPARE(a.start, utc(2023, 11, 14, 22, 13, 20));
        QCOMPARE(a.end, utc(2023, 11, 14, 22, 43, 20));
        QCOMPARE(a.kind, Kind::imported);
        QCOMPARE(a.name, "Design");
        QCOMPARE(a.task, "Design");
        QCOMPARE(a.project, "Two");
        QVERIFY(!a.appID && !a.recurringTaskID && !a.switched);
        QVERIFY(!a.id.isNull());
        // The backup's own id is remembered here, which is what later imports are checked against.
        QCOMPARE(ledger.importedIDs, std::set<QString>({"s1"}));
    }

    void projectsMayBeMissing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no projects") << backup({session("s", baseMs, 1000, ",\"projectId\":\"p\"")});
        QTest::newRow("projects null") << backup({session("s", baseMs, 1000, ",\"projectId\":\"p\"")}, "null");
        // Project ids are compared with case: "P" doesn't find "p".
        QTest::newRow("no match") << backup({session("s", baseMs, 1000, ",\"projectId\":\"P\"")},
                                            R"([{"id":"p","name":"N"}])");
        QTest::newRow("projectId null") << backup({session("s", baseMs, 1000, ",\"projectId\":null")},
                                                  R"([{"id":"p","name":"N"}])");
        // The raw string keeps the escapes for the JSON parser, where they spell id and start.
        // Keys must be unescaped before they are matched, or both would seem to be missing.
        QTest::newRow("escaped keys") << QByteArray(
            R"({"sessions":[{"\u0069d":"s","task":"T","st\u0061rt":1700000000000,"duration":1000}]})");
        QTest::newRow("unknown keys ignored")
            << backup({session("s", baseMs, 1000, ",\"colour\":\"red\"")}, R"([{"id":"p","name":"N","x":1}])");
    }

    void projectsMayBeMissing()
    {
        QFETCH(QByteArray, bytes);
        Ledger ledger;
        const ImportResult result = importBrowser(ledger, bytes, now);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.added, 1);
        QVERIFY(!ledger.history[0].project);
    }

    void acceptedAroundRecordedTime()
    {
        Ledger ledger = recordedLedger();
        // Idle, sleep, pause and the open stretch don't block an import, and neither does
        // touching. "touching app" fills minutes 50 to 60 exactly, between an app stretch and the
        // earlier import.
        const QByteArray bytes = backup({
            session("in idle", minutesMs(11), 60000),
            session("in sleep", minutesMs(20), 600000),
            session("in pause", minutesMs(35), 60000),
            session("touching app", minutesMs(50), 600000),
            session("touching the last", minutesMs(-1), 60000),
            session("over the open stretch", minutesMs(75), 60000),
            session("ends 59 s after now", (now + unixEpochToReference) * 1000 - 1000, 60000),
        });
        const ImportResult result = importBrowser(ledger, bytes, now);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.added, 7);
        // Six stretches were there and seven are added; importedIDs grows from one to eight.
        QCOMPARE(ledger.history.size(), 13u);
        QCOMPARE(ledger.importedIDs.size(), 8u);
    }

    void sessionsKeepFileOrder()
    {
        Ledger ledger;
        // The sessions run backwards in time, and history keeps that order instead of sorting by
        // start.
        const QByteArray bytes = backup({session("c", minutesMs(20), 60000), session("b", minutesMs(10), 60000),
                                         session("a", minutesMs(0), 60000)});
        QCOMPARE(importBrowser(ledger, bytes, now).added, 3);
        QCOMPARE(ledger.history[0].start, base + 1200);
        QCOMPARE(ledger.history[2].start, base);
        // Touching, not overlapping.
        Ledger chained;
        QCOMPARE(
            importBrowser(chained, backup({session("x", minutesMs(0), 60000), session("y", minutesMs(1), 60000)}), now)
                .added,
            2);
    }

    void eachSessionAtMostOnce()
    {
        Ledger ledger = recordedLedger();
        // The second "a" has another time but a known id, so it is passed over and two sessions
        // are added.
        const QByteArray bytes = backup({session("a", minutesMs(100), 60000), session("a", minutesMs(300), 60000),
                                         session("b", minutesMs(110), 60000)});
        QCOMPARE(importBrowser(ledger, bytes, now).added, 2);
        const QByteArray after = LedgerEncoder::encodeWhole(ledger);
        // Known ids must be skipped before overlaps are checked. Otherwise the sessions would
        // collide with their own copies from the first import, and repeating a backup would be
        // refused instead of adding nothing.
        const ImportResult again = importBrowser(ledger, bytes, now);
        QCOMPARE(again.outcome, ImportOutcome::added);
        QCOMPARE(again.added, 0);
        QCOMPARE(LedgerEncoder::encodeWhole(ledger), after);
    }

    void zeroLengthSessionsAreRememberedOnly()
    {
        Ledger ledger = recordedLedger();
        const std::size_t before = ledger.history.size();
        // A session without length adds no stretch, but its id is kept. That is why the same id
        // with a full minute, in free time, still adds nothing below.
        QCOMPARE(importBrowser(ledger, backup({session("z", minutesMs(100), 0)}), now).added, 0);
        QCOMPARE(ledger.history.size(), before);
        QVERIFY(ledger.importedIDs.contains("z"));
        QCOMPARE(importBrowser(ledger, backup({session("z", minutesMs(100), 60000)}), now).added, 0);
        QCOMPARE(ledger.history.size(), before);

        // It is the backup that is empty here; the ledger holds the usual stretches.
        Ledger empty = recordedLedger();
        const QByteArray unchanged = LedgerEncoder::encodeWhole(empty);
        QCOMPARE(importBrowser(empty, "{\"sessions\":[]}", now).added, 0);
        QCOMPARE(LedgerEncoder::encodeWhole(empty), unchanged);
    }

    void importsIntoAGeneratedLedger()
    {
        Ledger ledger = generateLedger(5000);
        // After the last recorded stretch, one an hour.
        const Instant after = ledger.current->end + 3600;
        QList<QByteArray> sessions;
        // Sessions last half an hour and start an hour apart, so they can't overlap each other.
        for (int i = 0; i < 200; ++i)
            sessions << session(qPrintable(QStringLiteral("g%1").arg(i)),
                                (after + unixEpochToReference + i * 3600.0) * 1000, 1800000);
        const std::size_t before = ledger.history.size();
        // The last session ends 199.5 hours after the first one starts, so 300 hours puts them all
        // in the past.
        const ImportResult result = importBrowser(ledger, backup(sessions), after + 300 * 3600.0);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(ledger.history.size(), before + 200);
        // Back into recorded time: refused.
        const Activity& app = *std::find_if(ledger.history.begin(), ledger.history.end(),
                                            [](const Activity& a) { return a.kind == Kind::app; });
        // One millisecond from the start of an app stretch is enough to overlap it.
        const double inside = (app.start + unixEpochToReference) * 1000;
        QCOMPARE(importBrowser(ledger, backup({session("late", inside, 1)}), after).outcome,
                 ImportOutcome::overlappingTime);
    }
};

QTEST_GUILESS_MAIN(BrowserImportTest)
#include "BrowserImportTest.moc"
