/*
 * Compares reports that read a ledger through an ActivityIndex with PlainReport, which gets the
 * same entries and range and serves as the yardstick. RandomLedger makes the history from a seed;
 * one index takes it in through update() in many steps, another takes the finished history at
 * once. The helpers return the first mismatch as text and an empty string on agreement. The
 * smaller tests cover an index that does not match the history, equal starts, and times that are
 * not a number.
 */
#include "PlainReport.h"
#include "ReportSupport.h"
#include "reports/ActivityIndex.h"
#include "reports/ChartBins.h"
#include "reports/Report.h"
#include "support/Compare.h"

#include <QTest>
#include <random>

using namespace horavel;
using namespace horavel::testing;

namespace {

// A history of chained recorded stretches of every kind (with gaps, equal starts and a clock set back now and then),
// followed by imported sessions appended out of order, some overlapping recorded time; and an open stretch.
struct RandomLedger {
    std::vector<Activity> history;
    // Kept apart from the history because the report gets the open stretch through its own
    // pointer; entriesOf appends it last for the plain report.
    std::optional<Activity> current;
    std::mt19937_64 random;

    explicit RandomLedger(std::uint64_t seed) : random(seed) {}

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    // n must be at least 1: for 0 the unsigned n - 1 wraps round to the largest value. below(5)
    // gives 0 to 4.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

    Activity make(Instant start, Instant end)
    {
        static const QString apps[] = {"Firefox", "Terminal", "Kate", "firefox", "=cmd"};
        static const QString projects[] = {"Acme", "acme", "", "Zeta"};
        Activity a = stretch(start, end, Kind(below(5)), apps[below(5)]);
        // The id is drawn apart from the name, so one id can turn up under several names and one
        // name under several ids. A quarter of the app stretches get none.
        if (a.kind == Kind::app && below(4) != 0) a.appID = QStringLiteral("id-%1").arg(below(4));
        a.switched = below(2) == 0;
        if (below(3) == 0) a.project = projects[below(4)];
        if (below(3) == 0) a.task = QStringLiteral("task %1").arg(below(3));
        // createUuid does not draw from the seeded engine, so these ids differ from run to run.
        if (below(4) == 0) a.recurringTaskID = QUuid::createUuid();
        return a;
    }

    // Appends n recorded stretches from t on, in time order apart from the occasional clock set back.
    Instant record(Instant t, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            // One roll settles both choices: below 0.05 the clock goes back, from there to 0.15
            // there is a gap, and above 0.97 the stretch takes the start of the one before it.
            // Otherwise it begins exactly where the last one ended.
            const double roll = uniform(0, 1);
            if (roll < 0.05)
                t -= uniform(0, 7200); // the clock was set back
            else if (roll < 0.15)
                t += uniform(0, 20000); // between sessions
            const Instant start = roll > 0.97 && !history.empty() ? history.back().start : t;
            const Instant end = start + (below(10) == 0 ? uniform(3600, 3 * 86400) : uniform(1, 3000));
            history.push_back(make(start, end));
            t = end;
        }
        // This is the end of the stretch added last, not the latest end in the history: after a
        // clock set back or a shared start an earlier stretch may run on past it.
        return t;
    }

    void import(Instant from, Instant to, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const Instant start = uniform(from, to);
            Activity a = make(start, start + uniform(60, 9000));
            // Overwritten after make has drawn a kind, so some imported sessions carry an appID.
            a.kind = Kind::imported;
            history.push_back(a);
        }
    }
};

QString sameRows(const std::vector<const Activity*>& fast, const std::vector<Activity>& plain)
{
    if (fast.size() != plain.size()) return QStringLiteral("%1 rows instead of %2").arg(fast.size()).arg(plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i)
        if (QString d = activityDifference(*fast[i], plain[i]); !d.isEmpty())
            return QStringLiteral("row %1: %2").arg(i).arg(d);
    return {};
}

// The first way the report differs from the plain one, or "".
QString difference(const Report& fast, const PlainReport& plain)
{
    if (QString d = sameRows(fast.rows(), plain.rows); !d.isEmpty()) return d;
    for (Kind kind : {Kind::app, Kind::idle, Kind::sleep, Kind::imported, Kind::pause})
        if (!sameInstant(fast.total(kind), plain.total(kind))) return QStringLiteral("total %1").arg(int(kind));
    if (!sameInstant(fast.active(), plain.active())) return "active";
    if (fast.switches() != plain.switches()) return "switches";
    const auto apps = fast.apps();
    const auto plainApps = plain.apps();
    if (apps.size() != plainApps.size()) return "apps size";
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // Entries equal in seconds and name have no defined order, so only the values are compared.
        if (apps[i].name != plainApps[i].first || !sameInstant(apps[i].seconds, plainApps[i].second))
            return QStringLiteral("apps[%1] %2 %3 vs %4 %5")
                .arg(i)
                .arg(apps[i].name)
                .arg(apps[i].seconds)
                .arg(plainApps[i].first)
                .arg(plainApps[i].second);
    }
    const auto tasks = fast.tasks();
    const auto plainTasks = plain.tasks();
    if (tasks.size() != plainTasks.size()) return "tasks size";
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const auto& [project, task, seconds] = plainTasks[i];
        if (tasks[i].key.project != project || tasks[i].key.task != task || !sameInstant(tasks[i].seconds, seconds))
            return QStringLiteral("tasks[%1]").arg(i);
    }
    return {};
}

QString binsDifference(const std::vector<Bin>& fast, const std::vector<Bin>& plain)
{
    if (fast.size() != plain.size()) return QStringLiteral("%1 bins instead of %2").arg(fast.size()).arg(plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (!sameInstant(fast[i].start, plain[i].start) || fast[i].unit != plain[i].unit ||
            !sameInstant(fast[i].active, plain[i].active) || !sameInstant(fast[i].idle, plain[i].idle))
            return QStringLiteral("bin %1: %2 %3 %4 vs %5 %6 %7")
                .arg(i)
                .arg(fast[i].start, 0, 'f', 3)
                .arg(fast[i].active)
                .arg(fast[i].idle)
                .arg(plain[i].start, 0, 'f', 3)
                .arg(plain[i].active)
                .arg(plain[i].idle);
    }
    return {};
}

std::vector<Activity> entriesOf(const RandomLedger& ledger)
{
    std::vector<Activity> all = ledger.history;
    if (ledger.current) all.push_back(*ledger.current);
    return all;
}

} // namespace

class FastPathsTest final : public QObject {
    Q_OBJECT

private slots:
    void reportsMatchThePlainDefinition_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<quint64>("seed");
        // Weeks around the spring and autumn changes of each zone.
        QTest::newRow("Berlin, Monday first") << "Europe/Berlin" << int(Qt::Monday) << quint64(1);
        QTest::newRow("New York, Sunday first") << "America/New_York" << int(Qt::Sunday) << quint64(2);
        QTest::newRow("UTC, Saturday first") << "UTC" << int(Qt::Saturday) << quint64(3);
    }

    void reportsMatchThePlainDefinition()
    {
        QFETCH(QString, zone);
        QFETCH(int, firstWeekday);
        QFETCH(quint64, seed);
        const Calendar calendar(QTimeZone(zone.toLatin1()), Qt::DayOfWeek(firstWeekday), QLocale::c());

        RandomLedger ledger(seed);
        ActivityIndex index;
        const Instant springStart = localInstant(zone.toLatin1(), 2024, 3, 20);
        const Instant autumnStart = localInstant(zone.toLatin1(), 2024, 10, 20);
        // 400 stretches come to about 70 days on average, so this block normally ends well before
        // autumnStart and leaves a gap of months.
        Instant t = ledger.record(springStart, 400);
        index.update(ledger.history);
        // Growing one stretch at a time, as recording does, then by an import batch out of order.
        for (int i = 0; i < 50; ++i) {
            t = ledger.record(t, 1);
            index.update(ledger.history);
        }
        t = ledger.record(autumnStart, 400);
        index.update(ledger.history);
        // These start anywhere from the day before springStart up to t but are appended behind
        // stretches that begin later, so the index has to cope with starts out of order.
        ledger.import(springStart - 86400, t, 80);
        index.update(ledger.history);
        ledger.current = ledger.make(t, t + 30);
        ledger.current->kind = Kind::app;
        // Given the whole history in one update, this index must lead to the same reports as the
        // one that grew over 53 updates.
        ActivityIndex rebuilt;
        rebuilt.update(ledger.history);

        const std::vector<Activity> entries = entriesOf(ledger);
        // Points into the optional, so ledger.current must not be reset while check is in use; the
        // loop below draws from the ledger's random engine and changes nothing else in it.
        const Activity* current = &*ledger.current;
        // The plain report is built once per range and held against both indexes. A failing
        // QVERIFY2 returns from this lambda alone, so the loop below goes on to its next range.
        const auto check = [&](DateInterval range, std::optional<Period> period, const QString& what) {
            const PlainReport plain(entries, range);
            const std::vector<Bin> plainBins = period ? plainChartBins(plain, *period, calendar) : std::vector<Bin>();
            for (const ActivityIndex* used : {&index, &rebuilt}) {
                const Report fast(*used, ledger.history, current, range);
                const QString d = difference(fast, plain);
                QVERIFY2(d.isEmpty(), qPrintable(what + ": " + d));
                if (period) {
                    const QString b = binsDifference(chartBins(fast, *period, calendar), plainBins);
                    QVERIFY2(b.isEmpty(), qPrintable(what + " chart: " + b));
                }
            }
            // The constructor without an index is checked too, on entries that already contain the
            // open stretch.
            QVERIFY2(sameRows(Report(entries, range).rows(), plain.rows).isEmpty(), qPrintable(what));
        };

        for (int i = 0; i < 300; ++i) {
            // About half the anchors fall in each block, with a day's margin before it, so ranges
            // also reach past the edges of the ledger. For Berlin the blocks take in the clock
            // changes of 31 March and 27 October 2024.
            const Instant anchor = ledger.uniform(0, 1) < 0.5
                                       ? ledger.uniform(springStart - 86400, springStart + 20 * 86400)
                                       : ledger.uniform(autumnStart - 86400, t + 86400);
            const Period period = allPeriods[ledger.below(allPeriods.size())];
            check(range(period, anchor, calendar), period,
                  QStringLiteral("%1 of %2").arg(rawValue(period).data()).arg(anchor));
            // Arbitrary ranges as a session's total uses them, starting on a stretch's edge now and then.
            const Activity& edge = entries[ledger.below(entries.size())];
            // A third of these ranges start exactly where an entry ends, which is where an
            // inclusive and an exclusive comparison part ways.
            const Instant from = ledger.below(3) == 0 ? edge.end : anchor;
            // One in five is empty, with both ends equal, and the reports must agree on that as
            // well.
            const Instant to = from + (ledger.below(5) == 0 ? 0 : ledger.uniform(0, 3 * 86400));
            check({from, to}, std::nullopt, QStringLiteral("[%1, %2)").arg(from).arg(to));
        }
    }

    // The index of a ledger that was replaced (loaded again, recovered) is rebuilt, and one that was not updated is
    // not trusted.
    void staleIndexIsNeverUsed()
    {
        RandomLedger ledger(7);
        ledger.record(1000, 100);
        ActivityIndex index;
        index.update(ledger.history);
        // Made with the same count and first instant as the ledger above, so the length of the
        // history does not tell the two apart.
        RandomLedger other(8);
        other.record(1000, 100);
        QVERIFY(!index.matches(other.history));
        const DateInterval range{1000, 1e9};
        QVERIFY(sameRows(Report(index, other.history, nullptr, range).rows(), PlainReport(other.history, range).rows)
                    .isEmpty());
        index.update(other.history);
        QVERIFY(index.matches(other.history));
        // The index now holds the other ledger's 100 stretches while this one has 103. The longer
        // history does not continue what was indexed, so taking in just the last three would give
        // wrong rows.
        ledger.record(5e5, 3);
        QVERIFY(!index.matches(ledger.history));
        index.update(ledger.history);
        QVERIFY(sameRows(Report(index, ledger.history, nullptr, range).rows(), PlainReport(ledger.history, range).rows)
                    .isEmpty());
    }

    // The open stretch comes last in the entries: among equal starts it follows the history's rows.
    void openStretchFollowsEqualStarts()
    {
        const std::vector<Activity> history{stretch(0, 100, Kind::app, "a"), stretch(100, 150, Kind::app, "b"),
                                            stretch(100, 120, Kind::idle, "c")};
        ActivityIndex index;
        index.update(history);
        // It shares its start with b and c but ends before either, so sorting by end would put it
        // ahead of them. Its place comes from following them in the entries.
        const Activity current = stretch(100, 100.5, Kind::app, "open");
        std::vector<Activity> entries = history;
        entries.push_back(current);
        for (const DateInterval range : {DateInterval{0, 1000}, DateInterval{100, 100.25}}) {
            const Report fast(index, history, &current, range);
            QVERIFY(sameRows(fast.rows(), PlainReport(entries, range).rows).isEmpty());
            QCOMPARE(fast.rows()[2]->name, "open");
        }
    }

    void notANumberMatchesNothing()
    {
        // Ordered comparisons with a NaN are false, so a stretch with one at either edge cannot be
        // shown to overlap the range. The bad ones stand between valid stretches: 0 to 100 and 100
        // to 300 remain, two rows.
        std::vector<Activity> history{stretch(0, 100), stretch(qQNaN(), 200), stretch(150, qQNaN()), stretch(100, 300)};
        ActivityIndex index;
        index.update(history);
        const Report report(index, history, nullptr, {0, 1000});
        QVERIFY(sameRows(report.rows(), PlainReport(history, {0, 1000}).rows).isEmpty());
        QCOMPARE(report.rows().size(), 2u);
    }
};

QTEST_GUILESS_MAIN(FastPathsTest)
#include "FastPathsTest.moc"
