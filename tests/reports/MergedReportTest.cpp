/*
 * Checks how MergedReport joins the time of two computers, using intervals short enough to work
 * out by hand. Active time is the union of both computers' active stretches, idle time counts
 * where neither is active, and each computer's own active time is kept beside the merged figure.
 * The overlap test feeds the same stretches in as a ledger, as one table and as several tables,
 * and expects equal results. Totals, groups and chart bars are held against the same expected
 * numbers, so they must also agree with each other.
 */
#include "reports/MergedReport.h"
#include "ReportSupport.h"
#include "reports/ChartBins.h"
#include "reports/StretchTable.h"

#include <QTest>

using namespace horavel;
using namespace horavel::testing;

// Lets a test column carry the vector inside a QVariant; it has to stand at global scope, ahead of
// the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(std::vector<horavel::Activity>)

namespace {

const Instant day = utc(2026, 12, 1);
constexpr Instant hour = 3600;

// A null project or task leaves the field unset, which the report lists under general tracking.
// The name is fixed, so all bookings fall into one application.
Activity booked(Instant start, Instant end, const char* project, const char* task, Kind kind = Kind::app)
{
    Activity a = stretch(start, end, kind, QStringLiteral("Editor"));
    if (project) a.project = QString::fromUtf8(project);
    if (task) a.task = QString::fromUtf8(task);
    return a;
}

struct Case {
    const char* name;
    std::vector<Activity> here;
    std::vector<Activity> there;
    DateInterval range;
    Instant now; // the other computer counts up to this
    // The first two are merged figures, the last two what each computer did by itself, so those
    // can add up to more: 2 and 2 hours merge to 3 when one hour overlaps.
    Duration active, idle, hereActive, thereActive;
};

MergedReport merge(const std::vector<Activity>& here, const std::vector<Activity>& there, DateInterval range,
                   Instant now)
{
    std::vector<MergedReport::Part> parts;
    parts.push_back({0, Report(here, range)});
    // The max keeps the end from falling before the start: with now an hour before the range, min
    // gives now and max turns that into an empty range at range.start. The first computer's part
    // is not cut at now.
    parts.push_back({1, Report(there, DateInterval{range.start, std::max(range.start, std::min(range.end, now))})});
    return MergedReport({{"a", "Desk", true}, {"b", "Laptop", false}}, std::move(parts), range);
}

// "X 3600, Y 1800": the applications of a report, as it orders them.
QString describe(const std::vector<Report::AppTime>& apps)
{
    QStringList parts;
    // The default number format prints whole seconds below a million as plain digits, which the
    // expected texts rely on; larger values would switch to an exponent.
    for (const Report::AppTime& app : apps)
        parts << QStringLiteral("%1 %2").arg(app.name).arg(app.seconds);
    return parts.join(", ");
}

template<typename Figures> Duration sum(const Figures& figures)
{
    Duration total = 0;
    for (const auto& f : figures)
        total += f.seconds;
    return total;
}

} // namespace

class MergedReportTest final : public QObject {
    Q_OBJECT

private slots:
    void mergeRules()
    {
        const DateInterval today{day, day + 24 * hour};
        // Lies beyond the end of today, so it cuts nothing from the second computer's part.
        const Instant late = day + 48 * hour;
        // In hours from midnight: idle 0 to 2 against active 1 to 3 leaves 0 to 1 idle; -1 to 1
        // and 23 to 25 keep one hour each inside the day; with now at 3, a stretch from 2 to 5
        // counts for one hour.
        const std::vector<Case> cases{
            {"active overlapping active counts once",
             {stretch(day, day + 2 * hour)},
             {stretch(day + hour, day + 3 * hour)},
             today,
             late,
             3 * hour,
             0,
             2 * hour,
             2 * hour},
            {"idle under the other's active is not idle",
             {stretch(day, day + 2 * hour, Kind::idle)},
             {stretch(day + hour, day + 3 * hour)},
             today,
             late,
             2 * hour,
             hour,
             0,
             2 * hour},
            {"idle on both counts once",
             {stretch(day, day + 2 * hour, Kind::idle)},
             {stretch(day + hour, day + 3 * hour, Kind::idle)},
             today,
             late,
             0,
             3 * hour,
             0,
             0},
            {"one asleep hides nothing of the other's work",
             {stretch(day, day + 4 * hour, Kind::sleep)},
             {stretch(day + hour, day + 2 * hour)},
             today,
             late,
             hour,
             0,
             0,
             hour},
            {"paused or switched away counts nowhere",
             {stretch(day, day + hour, Kind::pause)},
             {stretch(day, day + hour, Kind::idle)},
             today,
             late,
             0,
             hour,
             0,
             0},
            {"a stretch crossing midnight counts inside the day only",
             {stretch(day - hour, day + hour)},
             {stretch(day + 23 * hour, day + 25 * hour)},
             today,
             late,
             2 * hour,
             0,
             hour,
             hour},
            {"a clock ahead counts up to this computer's present",
             {stretch(day, day + hour)},
             {stretch(day + 2 * hour, day + 5 * hour)},
             today,
             day + 3 * hour,
             2 * hour,
             0,
             hour,
             hour},
        };
        for (const Case& c : cases) {
            const MergedReport r = merge(c.here, c.there, c.range, c.now);
            // qFuzzyCompare has a relative tolerance, which shrinks to nothing when a value is 0,
            // so 1 is added to both sides for the cases that expect no time.
            QVERIFY2(qFuzzyCompare(1 + r.active(), 1 + c.active), c.name);
            QVERIFY2(qFuzzyCompare(1 + r.idle(), 1 + c.idle), c.name);
            const auto computers = r.computers();
            QCOMPARE(computers.size(), std::size_t(2));
            QVERIFY2(qFuzzyCompare(1 + computers[0].active, 1 + c.hereActive), c.name);
            QVERIFY2(qFuzzyCompare(1 + computers[1].active, 1 + c.thereActive), c.name);
            // The chart's bars add up to the same merged figures.
            Duration chartActive = 0, chartIdle = 0;
            for (const Bin& bin : r.chart(Period::day, calendarIn("UTC"))) {
                chartActive += bin.active;
                chartIdle += bin.idle;
            }
            QVERIFY2(qFuzzyCompare(1 + chartActive, 1 + c.active), c.name);
            QVERIFY2(qFuzzyCompare(1 + chartIdle, 1 + c.idle), c.name);
        }
    }

    // A wall clock set back while recording leaves one computer's stretches overlapping: each second counts once
    // (for the stretch that began first), in this computer's report and in the report of all computers, from the
    // ledger or from another computer's record, and the parts (applications, tasks, chart) add up to the whole.
    void oneComputersOverlapCountsOnce_data()
    {
        QTest::addColumn<std::vector<Activity>>("stretches");
        QTest::addColumn<Duration>("active");
        QTest::addColumn<Duration>("idle");
        QTest::addColumn<QString>("apps");

        const auto at = [](const char* name, Duration from, Duration to, Kind kind = Kind::app) {
            Activity a = stretch(day + from, day + to, kind, QString::fromUtf8(name));
            if (kind == Kind::app) a.appID = a.name.toLower();
            return a;
        };
        // Both start together, so the one listed first keeps the hour, and Y, left with nothing,
        // is not among the applications. The zero is written 0.0 because a value's type must match
        // that of its column.
        QTest::newRow("set back an hour") << std::vector{at("X", 0, hour), at("Y", 0, hour)} << hour << 0.0 << "X 3600";
        // X keeps 0 to 3600; Y runs from 1800 to 5400 and gets what is left, 3600 to 5400.
        QTest::newRow("set back half an hour")
            << std::vector{at("X", 0, hour), at("Y", hour / 2, 1.5 * hour)} << 1.5 * hour << 0.0 << "X 3600, Y 1800";
        // Y began before the idle stretch though it is listed after it. X keeps 0 to 1800, Y gets
        // 1800 to 2500, and 2500 to 3600 stays idle: 700 seconds for Y, 1100 idle, 2500 active.
        QTest::newRow("idle under a later application")
            << std::vector{at("X", 0, 1800), at("Idle", 1800, 3600, Kind::idle), at("Y", 1000, 2500)} << 2500.0
            << 1100.0 << "X 1800, Y 700";
        // Asleep or paused time counts nowhere and hides no work.
        QTest::newRow("paused under a later application")
            << std::vector{at("X", 0, 1800), at("Paused", 1800, 3600, Kind::pause), at("Y", 1000, 2500)} << 2500.0
            << 0.0 << "X 1800, Y 700";
    }

    void oneComputersOverlapCountsOnce()
    {
        QFETCH(std::vector<Activity>, stretches);
        QFETCH(Duration, active);
        QFETCH(Duration, idle);
        QFETCH(QString, apps);
        const DateInterval today{day, day + 24 * hour};
        const Calendar utcCalendar = calendarIn("UTC");
        const auto chartAddsUp = [&](const std::vector<Bin>& bins) {
            Duration binsActive = 0, binsIdle = 0;
            for (const Bin& bin : bins) {
                binsActive += bin.active;
                binsIdle += bin.idle;
            }
            QCOMPARE(binsActive, active);
            QCOMPARE(binsIdle, idle);
        };

        const Report here(stretches, today);
        QCOMPARE(here.active(), active);
        QCOMPARE(here.idle(), idle);
        QCOMPARE(describe(here.apps()), apps);
        QCOMPARE(sum(here.tasks()), active);
        chartAddsUp(chartBins(here, Period::day, utcCalendar));

        const std::vector<Activity> none;
        const StretchTable table(stretches);
        // The same record in files, in time order, as a clock set back over midnight leaves it: a file per start.
        std::vector<Activity> byStart = stretches;
        // Stable, because the first listed of two equal starts wins the shared time: swapping X
        // and Y in the first data row would turn "X 3600" into "Y 3600".
        std::stable_sort(byStart.begin(), byStart.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        std::vector<StretchTable> files;
        // Stretches with the same start stay in one table, so their order there still decides a
        // tie. Starts 0, 1000 and 1800 give three tables; 0 and 0 give one.
        for (std::size_t i = 0; i < byStart.size();) {
            std::size_t next = i + 1;
            while (next < byStart.size() && byStart[next].start == byStart[i].start)
                ++next;
            files.emplace_back(
                std::vector<Activity>(byStart.begin() + qsizetype(i), byStart.begin() + qsizetype(next)));
            i = next;
        }
        // The tables all belong to computer 1, and their overlap must still count once: 5400
        // seconds in the second data row, not 7200.
        std::vector<MergedReport::TablePart> fileParts;
        // Pointers are taken once the vector is complete, since growing it could move the tables
        // and leave earlier pointers dangling.
        for (const StretchTable& file : files)
            fileParts.push_back({1, &file, today});

        const std::vector<Computer> computers{{"a", "Desk", true}, {"b", "Laptop", false}};
        std::vector<MergedReport::Part> fromLedger, fromRecord, fromFiles;
        fromLedger.push_back({0, Report(stretches, today)});
        fromRecord.push_back({0, Report(none, today)});
        fromFiles.push_back({0, Report(none, today)});
        // Each report has its own list of parts because the list is moved in. The table parts
        // point at table and files, which are declared earlier and so outlive the reports.
        const MergedReport all[] = {MergedReport(computers, std::move(fromLedger), today),
                                    MergedReport(computers, std::move(fromRecord), today, {{1, &table, today}}),
                                    MergedReport(computers, std::move(fromFiles), today, fileParts)};
        for (int c = 0; c < 3; ++c) {
            const MergedReport& r = all[c];
            QCOMPARE(r.active(), active);
            QCOMPARE(r.idle(), idle);
            QCOMPARE(describe(r.apps()), apps);
            QCOMPARE(sum(r.tasks()), active);
            // The ledger was given to the first computer, the tables to the second.
            QCOMPARE(r.computers()[c == 0 ? 0 : 1].active, active);
            chartAddsUp(r.chart(Period::day, utcCalendar));
        }
    }

    void tasksAndAppsAreGroupedAcrossComputers()
    {
        const DateInterval today{day, day + 24 * hour};
        // The same task on both at once counts once; a task on one and general tracking on the other count apart.
        const std::vector<Activity> here{booked(day, day + 2 * hour, "Work", "Report")};
        // Work covers 0 to 2 here and 1 to 3 there, 3 hours together. The unbooked hour from 3 to
        // 4 makes 4 in all, where a plain sum over both computers would give 5.
        const std::vector<Activity> there{booked(day + hour, day + 3 * hour, "Work", "Report"),
                                          booked(day + 3 * hour, day + 4 * hour, nullptr, nullptr)};
        const MergedReport r = merge(here, there, today, day + 48 * hour);
        const auto tasks = r.tasks();
        QCOMPARE(tasks.size(), std::size_t(2));
        // General tracking comes first with 1 hour against 3, so the tasks are not ordered by
        // longest time.
        QCOMPARE(tasks[0].key.project, Report::generalTracking);
        QCOMPARE(tasks[0].seconds, hour);
        QCOMPARE(tasks[1].key.project, QStringLiteral("Work"));
        QCOMPARE(tasks[1].seconds, 3 * hour);
        const auto apps = r.apps();
        QCOMPARE(apps.size(), std::size_t(1));
        QCOMPARE(apps[0].seconds, 4 * hour);
        QCOMPARE(r.active(), 4 * hour);
    }

    void csvNamesEachRowsComputer()
    {
        const DateInterval today{day, day + 24 * hour};
        const std::vector<Activity> here{stretch(day, day + hour)}, there{stretch(day + 2 * hour, day + 3 * hour)};
        const MergedReport r = merge(here, there, today, day + 48 * hour);
        const QStringList lines = r.csv().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral(",Computer")));
        QVERIFY2(lines[1].startsWith(QStringLiteral("2026-12-01T00:00:00")) &&
                     lines[1].endsWith(QStringLiteral(",\"Desk\"")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(QStringLiteral(",\"Laptop\"")), qPrintable(lines[2]));
        // Without the last column each line is the one computer's own CSV line.
        const QString own = Report(here, today).csv();
        // Cutting at the last comma works because the computer's name holds none; index 1 skips
        // the header of the computer's own CSV.
        QCOMPARE(lines[1].left(lines[1].lastIndexOf(u',')), own.split(QStringLiteral("\r\n"))[1]);
    }
};

// This main creates no QCoreApplication, so a test added here cannot rely on one.
QTEST_APPLESS_MAIN(MergedReportTest)
#include "MergedReportTest.moc"
