/*
 * Checks what a report makes of a list of activities and a range: which rows it keeps and in what
 * order, what they count once clipped to the range, and how they group by application and by task.
 * Small numbers serve as instants, since no calendar is involved and the sums can be done by hand.
 * The last two tables cover the texts that show a number of seconds.
 */
#include "reports/Report.h"
#include "ReportSupport.h"
#include "reports/TimeTexts.h"

#include <QSet>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Without an appID the optional stays empty, which is not the same as an empty identifier: such a
// row is grouped by its name.
Activity appStretch(Instant start, Instant end, const QString& name, std::optional<QString> appID = std::nullopt,
                    bool switched = false)
{
    Activity a = stretch(start, end, Kind::app, name);
    a.appID = std::move(appID);
    a.switched = switched;
    return a;
}

// Copies the names out of the rows, so the list remains usable after a temporary report is gone.
QStringList names(const Report& report)
{
    QStringList result;
    for (const Activity* a : report.rows())
        result << a->name;
    return result;
}

} // namespace

class ReportTest final : public QObject {
    Q_OBJECT

private slots:
    void rowsOverlapTheRangeByMoreThanZero()
    {
        // Against 100 to 200, the stretches 0 to 100 and 200 to 300 only touch the range, and 150
        // to 150 has no length, so all three drop out. 90 to 101 overlaps by one second and stays.
        const std::vector<Activity> list{
            stretch(0, 100, Kind::app, "ends at the start"),    stretch(90, 101, Kind::app, "one second inside"),
            stretch(200, 300, Kind::idle, "starts at the end"), stretch(150, 150, Kind::app, "no length"),
            stretch(50, 250, Kind::sleep, "spans the range"),   stretch(120, 130, Kind::pause, "inside"),
        };
        const Report report(list, {100, 200});
        // Latest start first: 120, 90, 50.
        QCOMPARE(names(report), QStringList({"inside", "one second inside", "spans the range"}));
        // Unclipped.
        QCOMPARE(report.rows()[2]->start, 50.0);
        QCOMPARE(report.rows()[2]->end, 250.0);
        // Rows keep their full times, but totals are clipped: 50 to 250 counts 100 seconds, and 90
        // to 101 counts 1.
        QCOMPARE(report.total(Kind::sleep), 100.0);
        QCOMPARE(report.active(), 1.0);
        QCOMPARE(report.idle(), 0.0);
        QCOMPARE(report.range().start, 100.0);
    }

    void equalStartsKeepTheirOrder()
    {
        const std::vector<Activity> list{stretch(10, 20, Kind::app, "a"), stretch(30, 40, Kind::app, "b"),
                                         stretch(10, 15, Kind::idle, "c"), stretch(30, 31, Kind::app, "d")};
        // Sorted by start, latest first, with list order deciding ties: b before d at 30, a before
        // c at 10. The kind plays no part.
        QCOMPARE(names(Report(list, {0, 100})), QStringList({"b", "d", "a", "c"}));
    }

    void onlySleepAndPauseCountNeither()
    {
        const std::vector<Activity> list{stretch(0, 50, Kind::sleep), stretch(50, 90, Kind::pause)};
        const Report report(list, {0, 100});
        QCOMPARE(report.active(), 0.0);
        QCOMPARE(report.idle(), 0.0);
        // Sleep and pause add to neither sum but are still listed as rows.
        QCOMPARE(report.rows().size(), 2u);
    }

    void switchesInsideTheRangeOnly()
    {
        const std::vector<Activity> list{
            appStretch(99, 120, "began before", "a", true),
            appStretch(120, 150, "at start of range is fine", "b", true),
            appStretch(150, 160, "not a switch", "b", false),
            appStretch(100, 101, "at the start", "c", true),
        };
        const Report report(list, {100, 200});
        // A switch counts by its start, not by overlap: 99 is before the range although the row
        // reaches into it, 100 and 120 are inside, and the row at 150 is no switch.
        QCOMPARE(report.switches(), 2);
        QVERIFY(!report.switchedInRange(list[0]));
        QVERIFY(report.switchedInRange(list[3]));
    }

    void appsGroupByIdentifierAndSort()
    {
        const std::vector<Activity> list{
            appStretch(0, 60, "Old Name", "org.example.App"),
            appStretch(60, 120, "New Name", "org.example.App"),
            appStretch(120, 240, "beta", "beta"),
            appStretch(240, 360, "Alpha", "alpha"),
            appStretch(360, 481, "Gamma"),
            // Without identifier: grouped by name, also with rows whose identifier is that name.
            appStretch(500, 510, "Term"),
            appStretch(510, 520, "Terminal", "Term"),
            stretch(600, 700, Kind::imported, "not an app"),
            stretch(700, 800, Kind::idle, "Idle"),
        };
        // Gamma leads with 121 seconds. Alpha, New Name and beta tie at 120 and go by code point,
        // so capitals come before lower case. The imported and idle rows form no group.
        const auto apps = Report(list, {0, 1000}).apps();
        QCOMPARE(apps.size(), 5u);
        QCOMPARE(apps[0].name, "Gamma");
        QCOMPARE(apps[0].seconds, 121.0);
        QCOMPARE(apps[1].name, "Alpha");
        // Both rows of org.example.App add up to 120 seconds, under the name of the later one.
        QCOMPARE(apps[2].name, "New Name");
        QCOMPARE(apps[2].seconds, 120.0);
        QCOMPARE(apps[3].name, "beta");
        // The row without identifier has the key Term, the same as the identifier of the next row,
        // so 10 and 10 seconds merge under the later name.
        QCOMPARE(apps[4].name, "Terminal");
        QCOMPARE(apps[4].seconds, 20.0);
    }

    void appNamesSortByCodePoint()
    {
        // U+FF21 (a full-width A) is one UTF-16 unit above the surrogates of U+1F600, but a lower code point.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"), fullWidth = QString::fromUtf8("\xEF\xBC\xA1");
        // Every row lasts 10 seconds, so the names alone decide. Comparing UTF-16 units would put
        // the emoji, which starts with 0xD83D, before 0xFF21.
        const std::vector<Activity> list{appStretch(0, 10, emoji, "e"), appStretch(10, 20, fullWidth, "f"),
                                         appStretch(20, 30, "a", "a"), appStretch(30, 40, "B", "b")};
        const auto apps = Report(list, {0, 100}).apps();
        QStringList order;
        for (const auto& app : apps)
            order << app.name;
        QCOMPARE(order, QStringList({"B", "a", fullWidth, emoji}));
    }

    void tasksTakeLabelsAndSort()
    {
        Activity imported = stretch(0, 100, Kind::imported, "Design");
        imported.project = "Client";
        imported.task = "Design";
        Activity general = appStretch(100, 150, "Firefox", "firefox");
        // No project but a recurring task id: the project label becomes "Recurring tasks", while
        // the row above, with neither, falls under "General tracking".
        Activity recurring = appStretch(150, 400, "Firefox", "firefox");
        recurring.task = "Email";
        recurring.recurringTaskID = QUuid::createUuid();
        // Empty but present texts are kept as they are; the general labels replace absent values
        // only.
        Activity emptyProject = appStretch(400, 410, "Kate", "kate");
        emptyProject.project = QString("");
        emptyProject.task = QString("");
        Activity clientShort = appStretch(410, 420, "Kate", "kate");
        clientShort.project = "Client";
        clientShort.task = "Calls";
        // Idle time stays out of the tasks even with a project and a task set, so six activities
        // give five groups.
        Activity idle = stretch(420, 500, Kind::idle, "Idle");
        idle.project = "Client";
        idle.task = "Idle time";
        const std::vector<Activity> list{imported, general, recurring, emptyProject, clientShort, idle};

        const auto tasks = Report(list, {0, 1000}).tasks();
        QCOMPARE(tasks.size(), 5u);
        // A failing QCOMPARE in here leaves the lambda, not the test, so the checks after it still
        // run. The size check above keeps the indexes valid.
        const auto check = [&](std::size_t i, const QString& project, const QString& task, double seconds) {
            QCOMPARE(tasks[i].key.project, project);
            QCOMPARE(tasks[i].key.task, task);
            QCOMPARE(tasks[i].seconds, seconds);
        };
        check(0, "", "", 10);
        // Projects sort by name, but tasks within one by time: Design with 100 seconds comes
        // before Calls with 10, against the alphabet.
        check(1, "Client", "Design", 100);
        check(2, "Client", "Calls", 10);
        check(3, "General tracking", "General tracking", 50);
        check(4, "Recurring tasks", "Email", 250);
        // Keys identify the rows of the task list.
        QSet<Report::TaskKey> keys;
        for (const auto& t : tasks)
            keys.insert(t.key);
        QCOMPARE(keys.size(), 5);
        // A key built anew from equal texts must be found, so hash and equality have to go by
        // value.
        QVERIFY(keys.contains(Report::TaskKey{"Client", "Design"}));
    }

    void filteredEqualsReportOfTheFilteredList()
    {
        const QUuid task = QUuid::createUuid();
        std::vector<Activity> list;
        // Every third stretch gets the task. Of those, numbers 3, 6, 9, 12 and 15 lie in 250 to
        // 1650, giving 5 times 90, or 450 seconds. The others have no task id, and an empty
        // optional never equals a QUuid.
        for (int i = 0; i < 20; ++i) {
            list.push_back(appStretch(i * 100.0, i * 100.0 + 90, "A", "a"));
            if (i % 3 == 0) list.back().recurringTaskID = task;
        }
        const auto keep = [&](const Activity& a) { return a.recurringTaskID == task; };
        std::vector<Activity> only;
        std::copy_if(list.begin(), list.end(), std::back_inserter(only), keep);
        const Report whole(list, {250, 1650});
        // Filtering a finished report must match filtering the list first, in sums as well as in
        // rows and their order.
        QCOMPARE(whole.filtered(keep).active(), Report(only, {250, 1650}).active());
        QCOMPARE(names(whole.filtered(keep)), names(Report(only, {250, 1650})));
    }

    void durationTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // The text shows two units at most and drops the rest: 7500 is 2h 5m, and 90061 is 25h 1m,
        // with its last second gone and no unit for days.
        QTest::newRow("45") << 45.0 << "45s";
        QTest::newRow("59.9 rounds down") << 59.9 << "59s";
        QTest::newRow("60") << 60.0 << "1m 0s";
        QTest::newRow("303") << 303.0 << "5m 3s";
        QTest::newRow("3599") << 3599.0 << "59m 59s";
        QTest::newRow("3600") << 3600.0 << "1h 0m";
        QTest::newRow("7500") << 7500.0 << "2h 5m";
        QTest::newRow("90061") << 90061.0 << "25h 1m";
        QTest::newRow("negative") << -5.0 << "0s";
        // Not a number has no integer value to convert to, so it is expected to read as zero, like
        // a negative length.
        QTest::newRow("not a number") << qQNaN() << "0s";
    }

    void durationTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(duration(seconds), text);
    }

    void clockTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Fractions are cut, not rounded: 3661.7 is one hour, one minute and one second, and
        // 59.999 must not show as a full minute.
        QTest::newRow("3661.7") << 3661.7 << "01:01:01";
        QTest::newRow("0") << 0.0 << "00:00:00";
        // Hours have at least two digits and grow beyond them: 360000 / 3600 is 100.
        QTest::newRow("360000") << 360000.0 << "100:00:00";
        QTest::newRow("negative") << -1.0 << "00:00:00";
        QTest::newRow("not a number") << qQNaN() << "00:00:00";
        QTest::newRow("59.999") << 59.999 << "00:00:59";
    }

    void clockTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(clock(seconds), text);
    }
};

QTEST_GUILESS_MAIN(ReportTest)
#include "ReportTest.moc"
