#include "ReportSupport.h"
#include "reports/ActivityIndex.h"
#include "reports/ChartBins.h"
#include "reports/MergedReport.h"
#include "reports/Period.h"
#include "reports/StretchTable.h"
#include "support/LedgerGenerator.h"

#include <QTest>
#include <random>

using namespace horavel;
using namespace horavel::testing;

namespace {

// What a report shows, for comparing one that followed its open stretch with one built anew. Sums may differ in the
// last bits where they were added in another order.
void compare(const MergedReport& followed, const MergedReport& built, Period period, const Calendar& calendar,
             const QByteArray& where)
{
    const auto near = [](Duration a, Duration b) { return std::abs(a - b) <= 1e-4; };
    QVERIFY2(near(followed.active(), built.active()), where);
    QVERIFY2(near(followed.idle(), built.idle()), where);
    QCOMPARE(followed.switches(), built.switches());
    QCOMPARE(followed.rowCount(), built.rowCount());
    const auto apps = followed.apps(), builtApps = built.apps();
    QCOMPARE(apps.size(), builtApps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        QCOMPARE(apps[i].name, builtApps[i].name);
        QVERIFY2(near(apps[i].seconds, builtApps[i].seconds), where);
    }
    const auto tasks = followed.tasks(), builtTasks = built.tasks();
    QCOMPARE(tasks.size(), builtTasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        QVERIFY2(tasks[i].key == builtTasks[i].key, where);
        QVERIFY2(near(tasks[i].seconds, builtTasks[i].seconds), where);
    }
    const auto computers = followed.computers(), builtComputers = built.computers();
    for (std::size_t i = 0; i < computers.size(); ++i)
        QVERIFY2(near(computers[i].active, builtComputers[i].active), where);
    const auto& bins = followed.chart(period, calendar);
    const auto builtBins = built.chart(period, calendar);
    QCOMPARE(bins.size(), builtBins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        QCOMPARE(bins[i].start, builtBins[i].start);
        QVERIFY2(near(bins[i].active, builtBins[i].active) && near(bins[i].idle, builtBins[i].idle), where);
    }
    QCOMPARE(followed.rows().size(), built.rows().size());
}

// This computer's own report shown as a report of one computer: the same figures, groups and chart as the report
// itself, which the view of this computer alone showed before it followed its open stretch.
void compareWithOwn(const MergedReport& merged, const Report& own, Period period, const Calendar& calendar,
                    const QByteArray& where)
{
    const auto near = [](Duration a, Duration b) { return std::abs(a - b) <= 1e-4; };
    QVERIFY2(near(merged.active(), own.active()), where);
    QVERIFY2(near(merged.idle(), own.idle()), where);
    QCOMPARE(merged.switches(), own.switches());
    QCOMPARE(merged.rowCount(), qsizetype(own.rows().size()));
    const auto apps = merged.apps(), ownApps = own.apps();
    QCOMPARE(apps.size(), ownApps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        QCOMPARE(apps[i].name, ownApps[i].name);
        QVERIFY2(near(apps[i].seconds, ownApps[i].seconds), where);
    }
    const auto tasks = merged.tasks(), ownTasks = own.tasks();
    QCOMPARE(tasks.size(), ownTasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        QVERIFY2(tasks[i].key == ownTasks[i].key, where);
        QVERIFY2(near(tasks[i].seconds, ownTasks[i].seconds), where);
    }
    const auto& bins = merged.chart(period, calendar);
    const auto ownBins = chartBins(own, period, calendar);
    QCOMPARE(bins.size(), ownBins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        QCOMPARE(bins[i].start, ownBins[i].start);
        QVERIFY2(near(bins[i].active, ownBins[i].active) && near(bins[i].idle, ownBins[i].idle), where);
    }
}

// Another computer's history moved in time so that it ends `lead` after this computer's open stretch began: some
// cross its added time (and the report must be built again while they do), some run ahead of now.
StretchTable peerTable(std::uint64_t seed, Instant openStart, Duration lead)
{
    Ledger peer = generateLedger(400, seed);
    if (peer.current) peer.history.push_back(*peer.current);
    Instant last = -farFuture;
    for (const Activity& a : peer.history)
        last = std::max(last, a.end);
    for (Activity& a : peer.history) {
        a.start += openStart + lead - last;
        a.end += openStart + lead - last;
    }
    return StretchTable(peer.history);
}

} // namespace

class FollowOpenStretchTest final : public QObject {
    Q_OBJECT

private slots:
    // Over random ledgers and open stretches moved on many times, a report that follows its open stretch shows what
    // one built anew at each step does, with two other computers, with none, and for the view of this computer alone
    // (where it also shows what this computer's own report does), and it follows more often than not.
    void followingEqualsBuildingAnew_data()
    {
        QTest::addColumn<int>("periodNumber");
        QTest::addColumn<bool>("peers");
        QTest::addColumn<bool>("thisOnly");
        QTest::addColumn<int>("open");
        for (const Period period : {Period::all, Period::week, Period::day})
            for (const int who : {0, 1, 2})
                for (const Kind kind : {Kind::app, Kind::idle, Kind::pause})
                    QTest::addRow("%s %s %s",
                                  period == Period::all    ? "all time"
                                  : period == Period::week ? "week"
                                                           : "day",
                                  who == 2   ? "with peers"
                                  : who == 1 ? "alone"
                                             : "this computer",
                                  kind == Kind::app    ? "app"
                                  : kind == Kind::idle ? "idle"
                                                       : "pause")
                        << int(period) << (who == 2) << (who == 0) << int(kind);
    }

    void followingEqualsBuildingAnew()
    {
        QFETCH(int, periodNumber);
        const Period period = Period(periodNumber);
        QFETCH(bool, peers);
        QFETCH(bool, thisOnly);
        QFETCH(int, open);
        const Calendar calendar = calendarIn("Europe/Berlin");
        std::mt19937_64 random(std::uint64_t(int(period) * 97 + int(peers) * 13 + int(thisOnly) * 29 + open));
        int follows = 0, steps = 0;
        for (int round = 0; round < 6; ++round) {
            Ledger ledger = generateLedger(600, random());
            QVERIFY(ledger.current);
            Activity& current = *ledger.current;
            current.kind = Kind(open);
            Instant last = -farFuture;
            for (const Activity& a : ledger.history)
                last = std::max(last, a.end);
            // Now and then the clock was set back: the open stretch begins inside stretches already recorded.
            current.start = last - std::uniform_real_distribution<double>(-600, 1800)(random);
            current.end = current.start;
            ActivityIndex index;
            index.update(ledger.history);

            std::vector<StretchTable> tables;
            if (peers) {
                // Every other round they run far ahead, across a gap between sessions.
                std::uniform_real_distribution<double> lead(-7200, round % 2 ? 12 * 3600 : 900);
                tables.push_back(peerTable(random(), current.start, lead(random)));
                tables.push_back(peerTable(random(), current.start, lead(random)));
            }
            const std::vector<Computer> computers{{"a", "Desk", true}, {"b", "Laptop", false}, {"c", "Tower", false}};
            const DateInterval shown = range(period, current.start, calendar);
            const auto build = [&](Instant now) {
                if (thisOnly)
                    return MergedReport::ofThisComputer(Report(index, ledger.history, &current, shown), &current);
                std::vector<MergedReport::Part> parts;
                parts.push_back({0, Report(index, ledger.history, &current, shown), &current});
                const DateInterval upToNow{shown.start, std::max(shown.start, std::min(shown.end, now))};
                std::vector<MergedReport::TablePart> tableParts;
                for (std::size_t t = 0; t < tables.size(); ++t)
                    tableParts.push_back({int(t) + 1, &tables[t], upToNow});
                return MergedReport(computers, std::move(parts), shown, std::move(tableParts));
            };

            std::optional<MergedReport> followed;
            std::uniform_real_distribution<double> tick(0.2, 40);
            for (int step = 0; step < 90; ++step) {
                current.end += step % 30 == 29 ? 3 * 3600 : tick(random); // now and then a long step past midnight
                const Instant now = current.end;
                // As the pane does: the report last shown follows, else it is built again.
                if (followed && followed->follow(now))
                    ++follows;
                else
                    followed.emplace(build(now));
                followed->chart(period, calendar);
                ++steps;
                const MergedReport built = build(now);
                const QByteArray where = QByteArray::number(round) + "/" + QByteArray::number(step);
                compare(*followed, built, period, calendar, where);
                if (QTest::currentTestFailed()) return;
                if (thisOnly)
                    compareWithOwn(*followed, Report(index, ledger.history, &current, shown), period, calendar, where);
                if (QTest::currentTestFailed()) return;
            }
        }
        QVERIFY2(follows > steps / 3, qPrintable(QStringLiteral("%1 of %2").arg(follows).arg(steps)));
    }
};

QTEST_GUILESS_MAIN(FollowOpenStretchTest)
#include "FollowOpenStretchTest.moc"
