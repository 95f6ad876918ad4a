/*
 * Runs the command-line program as a separate process against ledgers prepared in a temporary
 * home, and checks its exit code, its two output streams and the files it leaves. Most tests are a
 * pair: a data function lists rows of arguments and expected results, and the function of the same
 * name fetches one row, writes a ledger, runs the command and compares. The shared fixture carries
 * the time zone and locale for a run, so these are set before the run they are meant for. Ledgers
 * are built either around the present moment, in a zone where it is midday, or on fixed dates
 * whose clock changes are known. Between them the rows fix three exit codes: 0 for success, 1 for
 * a failed operation and 2 for wrong usage.
 */
#include "CliFixture.h"
#include "ledger/Ledger.h"
#include "platform/SingleInstance.h"
#include "reports/Calendar.h"
#include "reports/Period.h"
#include "reports/Report.h"
#include "support/LedgerGenerator.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

using namespace horavel;
using namespace horavel::testing;

namespace {

// The present moment in the ledger's unit, seconds as a double. Dividing as a double keeps the
// milliseconds, and the subtraction moves the count from the Unix epoch to the reference date the
// ledger counts from.
Instant now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
}

// A fixed-offset zone in which it is now between 12:00 and 13:00, so that the last hours are all today.
QString noonZone()
{
    // At 00:30 UTC the offset is 12 and the local time 12:30; at 23:30 UTC it is -11 and the local
    // time is again 12:30. The 24 possible hours thus stay within the offsets the Etc zones offer.
    const int offset = 12 - QDateTime::currentDateTimeUtc().time().hour(); // -11 to 12
    // The sign in the Etc names is the reverse of the usual one: Etc/GMT-5 is five hours ahead of
    // UTC. A positive offset therefore takes the minus form, and swapping the two would move local
    // time away from noon.
    return offset >= 0 ? QStringLiteral("Etc/GMT-%1").arg(offset) : QStringLiteral("Etc/GMT+%1").arg(-offset);
}

// A day around the spring daylight-saving change in New York (2024-03-10 has 23 hours), with application, idle,
// imported and pause time, one stretch reaching over midnight into the day and one on the day after.
Ledger newYorkLedger()
{
    // The values of a stretch are its start, seconds, kind, name, project, task, task id and
    // whether it counts as an app switch. Two stretches set that last flag, which is why the
    // reports that cover them show two switches. The expected figures below are worked out from
    // these entries, so changing one means recalculating the reports.
    const QString ny = QStringLiteral("America/New_York");
    const QUuid design = QUuid::createUuid();
    Ledger l;
    l.history = {
        activity({localInstant(ny, 2024, 3, 10, 9), 3600, Kind::app, "Firefox", {}, {}, {}, true}),
        activity({localInstant(ny, 2024, 3, 10, 10), 600, Kind::idle, "Idle"}),
        activity(
            {localInstant(ny, 2024, 3, 10, 10, 10), 1800, Kind::app, "Terminal", "Client", "Design", design, true}),
        activity({localInstant(ny, 2024, 3, 10, 11), 1800, Kind::pause, "Paused", "Client", "Design", design}),
        activity({localInstant(ny, 2024, 3, 11, 9), 1800, Kind::app, "Firefox"}),
        // Imported after the rest, as imports are: the history is not in time order.
        activity({localInstant(ny, 2024, 3, 9, 23, 30), 3600, Kind::imported, "Design", "Client", "Design"}),
    };
    return l;
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once for each row. A new test therefore has to be declared
// here as a slot in order to run.
class CliReadTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the ledger, files or settings of the one before.
    void init();

    void status_data();
    void status();
    void reportJson_data();
    void reportJson();
    void reportText();
    void skippedDay_data();
    void skippedDay();
    void overlapCountsOnceForThisAndAllComputers();
    void exportIsTheReportsCsv();
    void exportToFile();
    void exportTargets_data();
    void exportTargets();
    void tasks();
    void unreadableLedgerIsLeftAlone_data();
    void unreadableLedgerIsLeftAlone();
    void danglingLinkIsNamed_data();
    void danglingLinkIsNamed();
    void usageErrors_data();
    void usageErrors();
    void help_data();
    void help();

private:
    // The fixture of the current row. It owns the temporary home, and replacing it in init() drops
    // the previous one.
    std::unique_ptr<CliFixture> m_cli;
};

void CliReadTest::init()
{
    // Made anew here and not in the constructor, because the test object lives for the whole run
    // while the files must not.
    m_cli = std::make_unique<CliFixture>();
    // A failed check in init() makes Qt Test skip the test function, so nothing runs against a
    // home that could not be created.
    QVERIFY(m_cli->home.isValid());
    // The app's socket, when a test plays the running app, is where horavel-cli looks for it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_cli->runtimeDir()));
}

void CliReadTest::status_data()
{
    QTest::addColumn<bool>("appRunning");
    QTest::addColumn<int>("currentKind"); // -1: no ledger file
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("sinceYesterday"); // the session began yesterday, with two hours then

    // Kinds travel through the table as int, which leaves room for -1 as "write no ledger" and
    // needs no metatype for the enum. status() casts them back.
    const int app = int(Kind::app);
    QTest::newRow("no ledger yet") << false << -1 << ""
                                   << ""
                                   << "Ready to track\nSession active time  00:00:00\nWorked today  00:00:00\n"
                                   << false;
    // The app ended without closing its session: it no longer runs, and its time counts to the checkpoint.
    QTest::newRow("open session, app not running")
        << false << app << ""
        << ""
        << "Ready to track\nSession active time  00:00:00\nWorked today  00:45:00\n"
        << false;
    // The session's 30 minutes are the 20 in the history plus 10 of the open stretch up to its
    // checkpoint. The earlier session adds its 15 to the day, giving 45. As the open stretch
    // counts to its checkpoint and not to the present, the seconds can be compared exactly however
    // long the run takes.
    QTest::newRow("general tracking") << true << app << ""
                                      << ""
                                      << "General tracking\nGeneral  /  Recording\nSession active time  00:30:00\n"
                                         "Worked today  00:45:00\n"
                                      << false;
    // An open stretch that is idle, paused or asleep adds nothing: the session keeps its 20
    // minutes and the day 15 + 20 = 35. The following two rows give the same figures for the other
    // kinds.
    QTest::newRow("task, idle") << true << int(Kind::idle) << "Write"
                                << "Client"
                                << "Write\nClient  /  Idle\nSession active time  00:20:00\nWorked today  00:35:00\n"
                                << false;
    QTest::newRow("paused") << true << int(Kind::pause) << "Write"
                            << ""
                            << "Write\nGeneral  /  Paused\nSession active time  00:20:00\nWorked today  00:35:00\n"
                            << false;
    QTest::newRow("machine unavailable")
        << true << int(Kind::sleep) << ""
        << "Client"
        << "General tracking\nClient  /  Computer unavailable\nSession active time  00:20:00\nWorked today  00:35:00\n"
        << false;
    // While the app runs, the session's time since it began counts, though the day's report reads only today.
    QTest::newRow("a session begun yesterday")
        << true << app << ""
        << ""
        << "General tracking\nGeneral  /  Recording\nSession active time  02:45:00\nWorked today  00:45:00\n"
        << true;
}

void CliReadTest::status()
{
    QFETCH(bool, appRunning);
    QFETCH(int, currentKind);
    QFETCH(QString, task);
    QFETCH(QString, project);
    QFETCH(QString, expected);
    QFETCH(bool, sinceYesterday);

    // The zone goes in before the ledger is built around the present. The oldest stretch of today
    // begins 90 minutes ago, at 10:30 or later local time, so it can't slip into yesterday
    // whatever the hour the test runs.
    m_cli->timeZone = noonZone();
    const Instant t = now();
    if (currentKind >= 0) {
        // An earlier session today, then 20 minutes of this one and its open stretch, checkpointed 10 minutes ago.
        Ledger l;
        l.history = {activity({t - 90 * 60, 15 * 60}), activity({t - 40 * 60, 20 * 60, Kind::app, "Terminal"})};
        l.current = activity({t - 20 * 60, 10 * 60, Kind(currentKind), "Current"});
        l.startedAt = t - 40 * 60;
        // Two hours that began 26 hours ago end 24 hours ago, about noon yesterday, so they are
        // wholly outside today. Moving the session's start back also brings the 15 minute stretch
        // into it: 120 + 15 + 20 + 10 minutes make the expected 02:45:00, while today stays at 45.
        // Inserting at the front keeps the history in time order.
        if (sinceYesterday) {
            l.history.insert(l.history.begin(), activity({t - 26 * 3600, 2 * 3600}));
            l.startedAt = t - 26 * 3600;
        }
        // An empty column leaves the field unset, which is the case the program prints as "General
        // tracking" or "General".
        if (!task.isEmpty()) l.task = task;
        if (!project.isEmpty()) l.project = project;
        m_cli->writeLedger(l);
    }
    // Claiming the socket makes this test process play the running app. The object has to stay in
    // scope until the command has finished, since the command looks for the socket while it runs;
    // without the claim it reports that it is ready to track.
    SingleInstance app(SingleInstance::socketPath(false));
    if (appRunning) QCOMPARE(app.claim(), SingleInstance::Role::primary);

    const CliRun run = m_cli->run({"status"});
    // Comparing the error stream first means that a failed run shows its own message in the test
    // log, and not just a wrong exit code.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, expected);
}

void CliReadTest::reportJson_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // The day runs from 05:00Z to 04:00Z, 23 hours, as New York goes from UTC-5 to UTC-4. The
    // imported hour began at 23:30 the evening before, so half of it counts: 3600 + 1800 + 1800 =
    // 7200 active. Imported time goes to its task but not to the apps, and the pause makes a row
    // yet adds to neither active nor idle.
    QTest::newRow("day of the clock change")
        << QStringList{"--period", "day", "--date", "2024-03-10"} << "C.UTF-8"
        << R"({"period":"Day","range":{"start":"2024-03-10T05:00:00.000Z","end":"2024-03-11T04:00:00.000Z"},)"
           R"("active":7200,"idle":600,"switches":2,"apps":[{"name":"Firefox","seconds":3600},)"
           R"({"name":"Terminal","seconds":1800}],"tasks":[{"project":"Client","task":"Design","seconds":3600},)"
           R"({"project":"General tracking","task":"General tracking","seconds":3600}],"rows":5})"
           "\n";
    // The week follows the locale's first weekday: Monday in C, Sunday in the United States.
    QTest::newRow("week from Monday")
        << QStringList{"--date", "2024-03-06"} << "C.UTF-8"
        << R"({"period":"Week","range":{"start":"2024-03-04T05:00:00.000Z","end":"2024-03-11T04:00:00.000Z"},)"
           R"("active":9000,"idle":600,"switches":2,"apps":[{"name":"Firefox","seconds":3600},)"
           R"({"name":"Terminal","seconds":1800}],"tasks":[{"project":"Client","task":"Design","seconds":5400},)"
           R"({"project":"General tracking","task":"General tracking","seconds":3600}],"rows":5})"
           "\n";
    // Here the week starts on the 10th, so the imported hour is again cut to 1800, and Firefox
    // gains the 1800 of the 11th: 5400 + 1800 + 1800 = 9000. The total matches the Monday week by
    // coincidence, but the split and the six rows differ. Client comes before General tracking
    // despite its smaller time, so tasks are not listed by duration.
    QTest::newRow("week from Sunday")
        << QStringList{"--period", "week", "--date", "2024-03-11"} << "en_US.UTF-8"
        << R"({"period":"Week","range":{"start":"2024-03-10T05:00:00.000Z","end":"2024-03-17T04:00:00.000Z"},)"
           R"("active":9000,"idle":600,"switches":2,"apps":[{"name":"Firefox","seconds":5400},)"
           R"({"name":"Terminal","seconds":1800}],"tasks":[{"project":"Client","task":"Design","seconds":3600},)"
           R"({"project":"General tracking","task":"General tracking","seconds":5400}],"rows":6})"
           "\n";
    // With no clipping the imported hour counts in full: 5400 + 1800 + 3600 = 10800. The format
    // option is given twice in this row, once here and once by reportJson(), and repeating it must
    // be accepted.
    QTest::newRow("all time") << QStringList{"--period", "all", "--format", "json"} << "C.UTF-8"
                              << R"({"period":"All time","range":{"start":"0001-01-01T00:00:00.000Z",)"
                                 R"("end":"4001-01-01T00:00:00.000Z"},"active":10800,"idle":600,"switches":2,)"
                                 R"("apps":[{"name":"Firefox","seconds":5400},{"name":"Terminal","seconds":1800}],)"
                                 R"("tasks":[{"project":"Client","task":"Design","seconds":5400},)"
                                 R"({"project":"General tracking","task":"General tracking","seconds":5400}],)"
                                 R"("rows":6})"
                                 "\n";
    // An empty period still gives a complete object, with zeros and empty lists in place of absent
    // keys. The date is the month's last day, while the range covers the month from its first.
    QTest::newRow("a month without time") << QStringList{"--period", "month", "--date", "2023-02-28"} << "C.UTF-8"
                                          << R"({"period":"Month","range":{"start":"2023-02-01T05:00:00.000Z",)"
                                             R"("end":"2023-03-01T05:00:00.000Z"},"active":0,"idle":0,)"
                                             R"("switches":0,"apps":[],"tasks":[],"rows":0})"
                                             "\n";
}

void CliReadTest::reportJson()
{
    QFETCH(QStringList, options);
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    m_cli->timeZone = "America/New_York";
    m_cli->locale = locale;
    m_cli->writeLedger(newYorkLedger());
    // The row's options follow the fixed ones, so a row without a period, such as "week from
    // Monday", tests the default, which is the week.
    const CliRun run = m_cli->run(QStringList{"report", "--format", "json"} + options);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The text is compared as a whole, so the order of keys, the form of numbers and the single
    // line break at the end are part of what callers may rely on.
    QCOMPARE(run.out, expected);
    QJsonParseError error;
    QVERIFY(QJsonDocument::fromJson(run.outBytes, &error).isObject());
}

void CliReadTest::reportText()
{
    m_cli->timeZone = "America/New_York";
    m_cli->writeLedger(newYorkLedger());
    const CliRun run = m_cli->run({"report", "--period", "week", "--date", "2024-03-10"});
    QCOMPARE(run.exitCode, 0);
    // The heading names the last day in the week, the 10th, whereas the JSON range ends at the
    // start of the 11th. The figures are those of the JSON week from Monday: 9000 seconds print as
    // 2h 30m and 5400 as 1h 30m. Column widths follow the longest entry, so a longer name in the
    // ledger would shift these lines.
    QCOMPARE(run.out, QString("Week  2024-03-04 – 2024-03-10\n"
                              "  Active         2h 30m\n"
                              "  Idle           10m 0s\n"
                              "  App switches        2\n"
                              "  Activity rows       5\n"
                              "\n"
                              "App usage\n"
                              "  Firefox    1h 0m\n"
                              "  Terminal  30m 0s\n"
                              "\n"
                              "Time by task\n"
                              "  Client            Design            1h 30m\n"
                              "  General tracking  General tracking   1h 0m\n"));

    // The ledger's last stretch is on the 11th, so this day has none, and each list is replaced by
    // a sentence.
    const CliRun empty = m_cli->run({"report", "--period", "day", "--date", "2024-03-12"});
    QCOMPARE(empty.exitCode, 0);
    QVERIFY2(empty.out.startsWith("Day  2024-03-12\n"), qPrintable(empty.out));
    QVERIFY(empty.out.contains("  No app usage in this period\n"));
    QVERIFY(empty.out.contains("  No tracked tasks in this period\n"));
}

void CliReadTest::skippedDay_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("rows");

    // In UTC the two hours start at 00:00 and 09:30 on the 30th, which at UTC-10 is 14:00 and
    // 23:30 on the 29th. The second is cut at 10:00Z, local midnight: 3600 + 1800 = 5400 in two
    // rows.
    QTest::newRow("the day before, whole")
        << "day"
        << "2011-12-29"
        << "Day  2011-12-29"
        << R"({"start":"2011-12-29T10:00:00.000Z","end":"2011-12-30T10:00:00.000Z"})" << 5400 << 2;
    // Start and end are the same instant, 10:00Z on the 30th. The stretch that runs across that
    // instant must not show up as a row of no length, hence 0 rows.
    QTest::newRow("the skipped day, empty")
        << "day"
        << "2011-12-30"
        << "Day  2011-12-30 (skipped in Pacific/Apia)"
        << R"({"start":"2011-12-30T10:00:00.000Z","end":"2011-12-30T10:00:00.000Z"})" << 0 << 0;
    QTest::newRow("the day after") << "day"
                                   << "2011-12-31"
                                   << "Day  2011-12-31"
                                   << R"({"start":"2011-12-30T10:00:00.000Z","end":"2011-12-31T10:00:00.000Z"})" << 1800
                                   << 1;
    // Seven dates but six days of real time, from 10:00Z on the 26th to 10:00Z on the 1st. The
    // hour across the jump is whole again and makes one row, not two: 7200 active in 2 rows.
    QTest::newRow("its week") << "week"
                              << "2011-12-30"
                              << "Week  2011-12-26 – 2012-01-01"
                              << R"({"start":"2011-12-26T10:00:00.000Z","end":"2012-01-01T10:00:00.000Z"})" << 7200
                              << 2;
}

// Samoa's clocks went from 2011-12-29T23:59:59-10:00 to 2011-12-31T00:00:00+14:00: a date that is no day there is
// still a date a user may name, and the days around it stay whole.
void CliReadTest::skippedDay()
{
    QFETCH(QString, period);
    QFETCH(QString, date);
    QFETCH(QString, heading);
    QFETCH(QString, range);
    QFETCH(int, active);
    QFETCH(int, rows);

    m_cli->timeZone = "Pacific/Apia";
    Ledger l;
    // An hour in the afternoon of the 29th, and an hour across the jump: half of it on either side.
    l.history = {activity({localInstant("UTC", 2011, 12, 30, 0), 3600}),
                 activity({localInstant("UTC", 2011, 12, 30, 9, 30), 3600, Kind::app, "Terminal"})};
    m_cli->writeLedger(l);
    const QStringList options{"--period", period, "--date", date};

    const CliRun json = m_cli->run(QStringList{"report", "--format", "json"} + options);
    QCOMPARE(json.err, QString());
    QCOMPARE(json.exitCode, 0);
    // The search text includes the comma after the number, so 1800 can't match the beginning of a
    // longer value.
    QVERIFY2(json.out.contains(R"("range":)" + range + R"(,"active":)" + QString::number(active) + ','),
             qPrintable(json.out));
    QVERIFY2(json.out.endsWith(QStringLiteral(R"("rows":%1})").arg(rows) + u'\n'), qPrintable(json.out));

    const CliRun text = m_cli->run(QStringList{"report"} + options);
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.startsWith(heading + u'\n'), qPrintable(text.out));

    // The CSV: its header and one line per row.
    const CliRun csv = m_cli->run(QStringList{"export"} + options);
    QCOMPARE(csv.exitCode, 0);
    // Rows end in CR LF and no name in this ledger holds a line break, so counting the pairs
    // counts the lines. The skipped day must still give the header, which is a count of 1.
    QCOMPARE(csv.outBytes.count("\r\n"), qsizetype(1 + rows));
}

// A wall clock set back while recording left stretches over each other: both reports count that time once, and
// their applications, tasks and computers add up to it.
void CliReadTest::overlapCountsOnceForThisAndAllComputers()
{
    // X and Y cover 09:00 to 10:00 and Z covers 09:30 to 10:30. Added up they are 10800 seconds,
    // but together they span 90 minutes, the 5400 expected below.
    const Instant t = localInstant("UTC", 2024, 3, 11, 9);
    Ledger ledger;
    for (const Stretch& s :
         {Stretch{t, 3600, Kind::app, "X"}, Stretch{t, 3600, Kind::app, "Y"}, Stretch{t + 1800, 3600, Kind::app, "Z"}})
        ledger.history.push_back(activity(s));
    m_cli->writeLedger(ledger);
    // A field that is missing or not a number adds 0, so a renamed field shows up as a wrong
    // total.
    const auto sum = [](const QJsonValue& list, const char* field) {
        double total = 0;
        for (const QJsonValue& entry : list.toArray())
            total += entry[QLatin1String(field)].toDouble();
        return total;
    };
    for (const char* computers : {"this", "all"}) {
        const CliRun run = m_cli->run({"report", "--format", "json", "--period", "all", "--computers", computers});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject report = QJsonDocument::fromJson(run.outBytes).object();
        QCOMPARE(report["active"].toDouble(), 5400.0);
        QCOMPARE(report["apps"].toArray().size(), 2); // Y lies wholly under X, which began with it and is listed first
        QCOMPARE(sum(report["apps"], "seconds"), 5400.0);
        QCOMPARE(sum(report["tasks"], "seconds"), 5400.0);
        // The list of computers is checked where a report has one; its absence is no failure in
        // either round.
        if (report.contains("computers")) QCOMPARE(sum(report["computers"], "active"), 5400.0);
    }
}

// Builds the expected bytes in this process from the same Report and Calendar classes and compares
// them with what the command prints. It thus checks that the command passes on the right entries,
// range, zone and encoding, not that the CSV itself is right.
void CliReadTest::exportIsTheReportsCsv()
{
    m_cli->timeZone = "Europe/Berlin";
    Ledger l = generateLedger(3000);
    // A name a spreadsheet would take for a formula, and a line break inside a field.
    l.history.push_back(activity({l.history.back().end, 60, Kind::app, "=SUM(A1)\n\"quoted\""}));
    m_cli->writeLedger(l);
    std::vector<Activity> entries = l.history;
    // The open stretch is kept apart from the history but belongs in the export, so the expected
    // report needs it too.
    if (l.current) entries.push_back(*l.current);
    // The calendar has to agree with the one the command builds for itself: a different zone or
    // first weekday would select other rows.
    const Calendar berlin(QTimeZone("Europe/Berlin"), Qt::Monday, QLocale::c());

    for (const auto& [period, date] : {std::pair{Period::week, QDate(2024, 1, 3)}, std::pair{Period::all, QDate()},
                                       std::pair{Period::day, QDate(2024, 1, 6)}}) {
        // Turns the period's value into the word the option takes: lower case, and the first word
        // alone, so that "All time" becomes "all".
        const QString name = QString::fromLatin1(rawValue(period)).toLower().section(u' ', 0, 0);
        QStringList arguments{"export", "--period", name};
        // The present serves as the anchor when no date is given. For all time the range is fixed,
        // so the moment doesn't matter and can't make the two sides differ.
        Instant anchor = now();
        if (date.isValid()) {
            arguments << "--date" << date.toString(Qt::ISODate);
            // Reading the result without a check relies on both dates having a start in Berlin. A
            // date skipped by its zone, as in skippedDay(), may not be used here.
            anchor = *berlin.startOfDay(date);
        }
        const QByteArray expected = Report(entries, range(period, anchor, berlin)).csv().toUtf8();
        const CliRun run = m_cli->run(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.outBytes == expected, qPrintable(name));
    }
}

void CliReadTest::exportToFile()
{
    m_cli->timeZone = "America/New_York";
    m_cli->writeLedger(newYorkLedger());
    const CliRun toStdout = m_cli->run({"export", "--period", "all"});
    QCOMPARE(toStdout.exitCode, 0);
    QVERIFY(toStdout.outBytes.startsWith("Start UTC,End UTC,Seconds,Kind,App or activity,Project,Task,App switch\r\n"));

    // An existing file is replaced as a whole.
    const QString target = m_cli->home.filePath("out.csv");
    // Far longer than the CSV of this small ledger, so writing over the old bytes without cutting
    // the file would leave a tail of x and fail the comparison.
    m_cli->writeFile(target, QByteArray(100000, 'x'));
    // The second argument is the working directory of the run, against which the relative name
    // out.csv is resolved.
    const CliRun written = m_cli->run({"export", "--period", "all", "--output", "out.csv"}, m_cli->home.path());
    QCOMPARE(written.err, QString());
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.out, QString("Activity report exported.\n"));
    QCOMPARE(m_cli->fileBytes(target), toStdout.outBytes);

    // A place that cannot be written: the message, and no file.
    m_cli->writeFile(m_cli->home.filePath("a-file"), "x");
    // A regular file stands where a directory is needed, so the open fails for any user. Removing
    // write permission instead would not stop root.
    const QString impossible = m_cli->home.filePath("a-file/out.csv");
    const CliRun failed = m_cli->run({"export", "--output", impossible});
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, QString());
    QVERIFY2(failed.err.startsWith("Couldn’t save the CSV. Choose a writable location and try again.\n"),
             qPrintable(failed.err));

    // Nor is the ledger replaced by its own export, by whatever path it is named.
    const QByteArray ledger = m_cli->fileBytes(m_cli->ledgerPath());
    // The path leaves the directory and enters it again, so comparing it as text with the ledger's
    // path would not find them equal. The bytes are compared afterwards because the error message
    // alone would not prove the ledger untouched.
    const CliRun onLedger = m_cli->run({"export", "--output", "Strevo/../Strevo/ledger.json"}, m_cli->dataHome());
    QCOMPARE(onLedger.exitCode, 1);
    QVERIFY2(onLedger.err.contains("is the ledger"), qPrintable(onLedger.err));
    QCOMPARE(m_cli->fileBytes(m_cli->ledgerPath()), ledger);
}

void CliReadTest::exportTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("reader"); // a program reading the named pipe, as from another shell
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Success is announced on standard output and failure on the error stream, so each row expects
    // text in one of them and leaves the other empty.
    const QString exported = QStringLiteral("Activity report exported.\n");
    const QString notSaved = QStringLiteral("Couldn’t save the CSV. Choose a writable location and try again.\n");
    QTest::newRow("new file") << "new.csv" << QStringList() << 0 << exported << QString();
    QTest::newRow("regular file, its permissions kept")
        << "existing.csv" << QStringList() << 0 << exported << QString();
    QTest::newRow("link to a file, kept") << "link.csv" << QStringList() << 0 << exported << QString();
    QTest::newRow("named pipe, read to its end") << "pipe" << QStringList{"cat"} << 0 << exported << QString();
    // head leaves after one byte, and the next write to the pipe fails. The command has to survive
    // that and report it with exit code 1, where the default action of SIGPIPE would end it
    // without a message.
    QTest::newRow("named pipe, its reader leaving early") << "pipe" << QStringList{"head", "-c", "1"} << 1 << QString()
                                                          << notSaved + "Reason: cannot write pipe: Broken pipe\n";
    // On Linux this device opens normally but refuses each write for lack of space, so the error
    // comes from writing and not from opening.
    QTest::newRow("full device") << "/dev/full" << QStringList() << 1 << QString()
                                 << notSaved + "Reason: cannot write /dev/full: No space left on device\n";
    // The CSV alone, as without --output.
    QTest::newRow("standard output") << "/dev/stdout" << QStringList() << 0 << "CSV" << QString();
}

// Whatever the place, it keeps its kind: only a regular file is replaced (whole), anything else is written into.
void CliReadTest::exportTargets()
{
    QFETCH(QString, target);
    QFETCH(QStringList, reader);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // More than a pipe holds, so that a reader that leaves early is noticed by the writer.
    m_cli->timeZone = "Europe/Berlin";
    m_cli->writeLedger(generateLedger(3000));
    const QByteArray csv = m_cli->run({"export", "--period", "all"}).outBytes;
    QVERIFY(csv.startsWith("Start UTC,"));
    QVERIFY(csv.size() > 256 * 1024);
    const QDir home(m_cli->home.path());
    // Gives file type and permissions in one number, or 0 if nothing is there. lstat looks at a
    // link itself; stat would follow it and not notice a link replaced by a regular file.
    const auto status = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : mode_t(0);
    };
    if (target == u"existing.csv") {
        m_cli->writeFile(home.filePath(target), QByteArray(100000, 'x'));
        // Permissions that a newly created file would not usually get, so replacing the file
        // without carrying them over shows in the comparison of modes.
        QCOMPARE(::chmod(QFile::encodeName(home.filePath(target)).constData(), 0640), 0);
    } else if (target == u"link.csv") {
        m_cli->writeFile(home.filePath("real.csv"), "old");
        // The link holds the relative name real.csv, which resolves beside the link and not in the
        // directory of whoever reads it.
        QVERIFY(QFile::link("real.csv", home.filePath(target)));
    } else if (target == u"pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(home.filePath(target)).constData(), 0600), 0);
    }
    // Relative names are placed in the home, while the /dev paths are already absolute and stay as
    // they are.
    const QString place = home.absoluteFilePath(target);
    const mode_t before = status(place);

    QProcess reading;
    // The reader must be running before the export: opening a named pipe for writing waits until
    // someone opens it for reading, so starting it afterwards would leave both sides stuck.
    if (!reader.isEmpty()) {
        reading.start(reader.first(), reader.mid(1) << place);
        QVERIFY(reading.waitForStarted());
    }
    const CliRun run = m_cli->run({"export", "--period", "all", "--output", target}, home.path());
    if (!reader.isEmpty()) {
        // If the command never opened the pipe, the reader would wait for a writer without end.
        // The limit turns that into a failed test.
        if (!reading.waitForFinished(10000)) {
            reading.kill();
            reading.waitForFinished();
        }
        const QByteArray received = reading.readAllStandardOutput();
        // A successful export must reach the reader complete. After an early exit, what arrived
        // has to be the beginning of the CSV.
        QVERIFY(exitCode == 0 ? received == csv : csv.startsWith(received));
    }

    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    // "CSV" in the table is a marker for the whole reference export, which is too large and not
    // yet known when the rows are made.
    if (out == u"CSV")
        QVERIFY(run.outBytes == csv);
    else
        QCOMPARE(run.out, out);
    // Of the same kind as before (a new file is a regular one), and with the same permissions.
    if (before)
        QCOMPARE(status(place), before);
    else
        QVERIFY(S_ISREG(status(place)));
    // A pipe or device has no content to read back, so the bytes are compared just for the places
    // that store them.
    if (target == u"new.csv" || target == u"existing.csv") QVERIFY(m_cli->fileBytes(place) == csv);
    if (target == u"link.csv") {
        QCOMPARE(QFileInfo(place).symLinkTarget(), home.filePath("real.csv"));
        QVERIFY(m_cli->fileBytes(home.filePath("real.csv")) == csv);
    }
    // No temporary file is left, here or beside a device.
    QCOMPARE(home.entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(QDir("/dev").entryList({".full.horavel-*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList());
}

void CliReadTest::tasks()
{
    // Puts the stretches of the last three hours on today's date, at 09:00 or later. A real zone
    // would lose the daily task's 25 minutes whenever the test ran shortly after midnight.
    m_cli->timeZone = noonZone();
    const Instant t = now();
    const RecurringTask write = RecurringTask::make("Write report", RepeatCadence::daily, QStringLiteral("Client"));
    const RecurringTask review = RecurringTask::make("Review", RepeatCadence::weekly);
    const RecurringTask gone = RecurringTask::make("Old", RepeatCadence::daily);
    Ledger l;
    l.recurringTasks = {write, review};
    // A deleted task keeps its time in the history but gets no line in the table.
    l.deletedTasks = {gone};
    l.history = {
        activity({t - 3 * 3600, 25 * 60, Kind::app, "Editor", "Client", "Write report", write.id}),
        activity({t - 2 * 3600, 10 * 60, Kind::idle, "Idle", "Client", "Write report", write.id}),
        activity({t - 100 * 60, 60 * 60, Kind::app, "Browser", {}, "Review", review.id}),
        activity({t - 30 * 60, 5 * 60, Kind::app, "Browser", {}, "Old", gone.id}),
        // The same name under general tracking is not the task's time.
        activity({t - 20 * 60, 5 * 60, Kind::app, "Browser", {}, "Review"}),
    };
    m_cli->writeLedger(l);

    const CliRun run = m_cli->run({"tasks"});
    QCOMPARE(run.exitCode, 0);
    // The daily task counts today and the weekly one its week. Write report shows 25 minutes, as
    // its 10 idle minutes don't count; Review shows the 60 minutes that carry its id, without the
    // 5 that share just its name. The tasks appear in the ledger's order, not by alphabet.
    QCOMPARE(run.out, QString("TASK          REPEATS  PROJECT          TRACKED\n"
                              "Write report  Daily    Client      25m 0s today\n"
                              "Review        Weekly   General  1h 0m this week\n"));

    m_cli->writeLedger(Ledger());
    QCOMPARE(m_cli->run({"tasks"}).out, QString("No tasks yet\n"));
}

void CliReadTest::unreadableLedgerIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("bytes");

    // Cut off before the closing brace, so it fails as JSON. The next value is valid JSON of the
    // wrong shape, and the tasks row uses bytes that are not valid UTF-8: three different ways for
    // reading to fail.
    const QByteArray broken = R"({"history":[{"id":"not a uuid"}])";
    const QByteArray notALedger = "[1, 2, 3]";
    QTest::newRow("status") << QStringList{"status"} << broken;
    QTest::newRow("report") << QStringList{"report", "--format", "json"} << notALedger;
    QTest::newRow("export") << QStringList{"export"} << broken;
    QTest::newRow("export to a file") << QStringList{"export", "--output", "out.csv"} << broken;
    QTest::newRow("tasks") << QStringList{"tasks"} << QByteArray("\xff\xfe{}");
    QTest::newRow("import") << QStringList{"import", "backup.json"} << broken;
    QTest::newRow("QA ledger") << QStringList{"--qa", "status"} << broken;
}

void CliReadTest::unreadableLedgerIsLeftAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, bytes);

    // The rows with --qa use a ledger at another path, so the switch decides which file is damaged
    // and then checked.
    const bool qa = arguments.contains("--qa");
    m_cli->writeFile(m_cli->ledgerPath(qa), bytes);
    // A readable backup, so that the import fails because of the ledger and not because of its own
    // input.
    m_cli->writeFile(m_cli->home.filePath("backup.json"), R"({"sessions":[]})");
    const QDateTime modified = QFileInfo(m_cli->ledgerPath(qa)).lastModified();

    // Run from the home, where the rows' relative names backup.json and out.csv are meant to be.
    const CliRun run = m_cli->run(arguments, m_cli->home.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    const QString text = "Cannot open the ledger. Your original file is preserved at " + m_cli->ledgerPath(qa) + ".\n";
    QVERIFY2(run.err.contains(text), qPrintable(run.err));
    QCOMPARE(m_cli->fileBytes(m_cli->ledgerPath(qa)), bytes);
    // The time catches a rewrite with identical bytes, which the comparison above would miss. The
    // listing that follows makes sure no copy, lock or temporary file was put beside the ledger.
    QCOMPARE(QFileInfo(m_cli->ledgerPath(qa)).lastModified(), modified);
    QCOMPARE(QDir(QFileInfo(m_cli->ledgerPath(qa)).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"ledger.json"});
    QVERIFY(!QFile::exists(m_cli->home.filePath("out.csv")));
}

void CliReadTest::danglingLinkIsNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("status") << QStringList{"status"};
    QTest::newRow("report of a day, the windowed read") << QStringList{"report", "--period", "day"};
    QTest::newRow("export") << QStringList{"export"};
}

// A ledger that is a link to nothing (a drive not mounted) is no file "preserved" anywhere: the message says where
// the link leads, and nothing is made there.
void CliReadTest::danglingLinkIsNamed()
{
    QFETCH(QStringList, arguments);
    const QString target = m_cli->home.filePath("unmounted/real.json");
    // No ledger is written through the fixture in this test, so the directory that will hold the
    // link has to be made by hand.
    QVERIFY(QDir().mkpath(QFileInfo(m_cli->ledgerPath()).path()));
    QVERIFY(QFile::link(target, m_cli->ledgerPath()));

    const CliRun run = m_cli->run(arguments);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    const QString text =
        "Cannot open the ledger: " + m_cli->ledgerPath() + " is a link to " + target + ", which does not exist.\n";
    QVERIFY2(run.err.contains(text), qPrintable(run.err));
    QVERIFY(!run.err.contains("preserved"));
    // Even the directory the link leads into must not be created: on an unmounted drive it would
    // be made below the mount point. The last check shows that the link was not replaced by a new
    // ledger.
    QVERIFY(!QFileInfo::exists(QFileInfo(target).path()));
    QCOMPARE(QFileInfo(m_cli->ledgerPath()).symLinkTarget(), target);
}

void CliReadTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("no command") << QStringList{} << "Usage: horavel-cli";
    // The column holds a piece of the message, not all of it, so the wording around it may change
    // without breaking the row.
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'";
    QTest::newRow("option before the command") << QStringList{"--period", "week", "report"} << "'--period'";
    QTest::newRow("unknown period") << QStringList{"report", "--period", "fortnight"} << "unknown period";
    QTest::newRow("period in other letter case") << QStringList{"export", "--period", "Week"} << "unknown period";
    // Well formed but not in the calendar, while the next row has a form that could be guessed at.
    // Both must be refused rather than moved to some nearby date.
    QTest::newRow("no such date") << QStringList{"report", "--date", "2024-02-30"} << "invalid date";
    QTest::newRow("short date") << QStringList{"report", "--date", "24-2-1"} << "invalid date";
    QTest::newRow("unknown format") << QStringList{"report", "--format", "xml"} << "unknown format";
    QTest::newRow("option of another command") << QStringList{"report", "--output", "x.csv"} << "output";
    QTest::newRow("option without its value") << QStringList{"export", "--output"} << "output";
    QTest::newRow("argument too many") << QStringList{"status", "now"} << "unexpected argument 'now'";
    // The files named in the import rows don't exist. The arguments have to be checked before a
    // file is opened, or the exit code would be 1.
    QTest::newRow("import without a file") << QStringList{"import"} << "missing FILE";
    QTest::newRow("import of two files") << QStringList{"import", "a.json", "b.json"} << "unexpected argument";
    QTest::newRow("start of two tasks") << QStringList{"start", "a", "b"} << "unexpected argument 'b'";
    QTest::newRow("stop with a task") << QStringList{"stop", "a"} << "unexpected argument 'a'";
    QTest::newRow("status in an unknown format") << QStringList{"status", "--format", "xml"} << "unknown format";
    QTest::newRow("wait without follow") << QStringList{"status", "--wait"} << "--wait goes with --follow";
}

void CliReadTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const CliRun run = m_cli->run(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // Wrong usage must be found before any work is done: even start, which would record something,
    // leaves no ledger behind.
    QVERIFY(!QFile::exists(m_cli->ledgerPath()));
}

void CliReadTest::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");

    QTest::newRow("general") << QStringList{"--help"} << "Usage: horavel-cli [--qa] COMMAND";
    QTest::newRow("help command") << QStringList{"help"} << "Usage: horavel-cli [--qa] COMMAND";
    // Asking for help goes before the checks on arguments: import --help works although its FILE
    // is missing. The rows also place --qa before and after the command, and both are accepted.
    QTest::newRow("status") << QStringList{"status", "--help"}
                            << "Usage: horavel-cli status [--format text|json] [--follow [--wait]] [--qa]";
    QTest::newRow("start") << QStringList{"start", "--help"} << "Usage: horavel-cli start [TASK] [--qa]";
    QTest::newRow("report") << QStringList{"report", "-h"} << "Usage: horavel-cli report [--period P]";
    QTest::newRow("export") << QStringList{"help", "export"} << "Usage: horavel-cli export [--period P]";
    QTest::newRow("import") << QStringList{"--qa", "import", "--help"} << "Usage: horavel-cli import FILE";
    QTest::newRow("tasks") << QStringList{"tasks", "--help", "--qa"} << "Usage: horavel-cli tasks [--qa]";
}

void CliReadTest::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const CliRun run = m_cli->run(arguments);
    QCOMPARE(run.exitCode, 0);
    // Help that was asked for goes to standard output with exit code 0, unlike the usage text for
    // a missing command, which goes to the error stream with 2. Only the beginning is compared, so
    // the descriptions below it may grow.
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.startsWith(usage), qPrintable(run.out));
}

// Starts the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file and not in a header, so its generated code has to be included after it,
// or linking fails.
QTEST_GUILESS_MAIN(CliReadTest)
#include "CliReadTest.moc"
