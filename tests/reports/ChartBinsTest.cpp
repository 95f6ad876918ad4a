/*
 * Checks how chartBins divides a report's period into hours, days or months and how much active
 * and idle time falls into each bin. Activities go into a Report limited to the period's range,
 * and the bins are then read by index. Much of the data sits on clock changes and skipped days,
 * where stepping by a fixed number of seconds would put the bin edges in the wrong place.
 */
#include "reports/ChartBins.h"
#include "ReportSupport.h"

#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Uses one period and one calendar for both the range and the bins, which have to agree. The
// Report takes the range, so time outside it doesn't reach the bins.
std::vector<Bin> binsOf(const std::vector<Activity>& list, Period period, Instant anchor, const Calendar& calendar)
{
    return chartBins(Report(list, range(period, anchor, calendar)), period, calendar);
}

} // namespace

class ChartBinsTest final : public QObject {
    Q_OBJECT

private slots:
    void dayHasHourlyBinsFromMidnight()
    {
        const char* zone = "Europe/Berlin";
        const Calendar calendar = calendarIn(zone);
        const std::vector<Activity> list{
            stretch(localInstant(zone, 2024, 6, 5, 9, 30), localInstant(zone, 2024, 6, 5, 11)),
            stretch(localInstant(zone, 2024, 6, 5, 11), localInstant(zone, 2024, 6, 5, 11, 15), Kind::idle, "Idle"),
            stretch(localInstant(zone, 2024, 6, 5, 11, 15), localInstant(zone, 2024, 6, 5, 12), Kind::pause, "Paused"),
            stretch(localInstant(zone, 2024, 6, 4, 23, 50), localInstant(zone, 2024, 6, 5, 0, 20), Kind::imported,
                    "Web"),
        };
        const auto bins = binsOf(list, Period::day, localInstant(zone, 2024, 6, 5, 15), calendar);
        QCOMPARE(bins.size(), 24u);
        QCOMPARE(bins[0].start, localInstant(zone, 2024, 6, 5));
        QCOMPARE(bins[0].unit, CalendarUnit::hour);
        QCOMPARE(bins[0].active, 1200.0);
        // The app stretch from 9:30 to 11:00 is split at the hour: 1800 seconds in bin 9 and 3600
        // in bin 10.
        QCOMPARE(bins[9].active, 1800.0);
        QCOMPARE(bins[10].active, 3600.0);
        QCOMPARE(bins[11].active, 0.0);
        // The quarter hour of idle time is counted, while the 45 paused minutes after it appear
        // neither as active nor as idle.
        QCOMPARE(bins[11].idle, 900.0);
        QCOMPARE(bins[23].start, localInstant(zone, 2024, 6, 5, 23));
    }

    void binCounts_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("anchor");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unit");
        const auto row = [](const char* name, const char* zone, Period p, Instant anchor, int count,
                            CalendarUnit unit) {
            QTest::newRow(name) << QString::fromLatin1(zone) << int(p) << anchor << count << int(unit);
        };
        // Clocks go forward on this day, so it has 23 hours; the autumn days have 25.
        row("Berlin spring day", "Europe/Berlin", Period::day, localInstant("Europe/Berlin", 2024, 3, 31, 12), 23,
            CalendarUnit::hour);
        row("Berlin autumn day", "Europe/Berlin", Period::day, localInstant("Europe/Berlin", 2024, 10, 27, 12), 25,
            CalendarUnit::hour);
        row("New York spring day", "America/New_York", Period::day, localInstant("America/New_York", 2024, 3, 10, 12),
            23, CalendarUnit::hour);
        row("New York autumn day", "America/New_York", Period::day, localInstant("America/New_York", 2024, 11, 3, 12),
            25, CalendarUnit::hour);
        // Monday 25 to Sunday 31 March. The Sunday is an hour short because of the clock change,
        // but still gets a whole bin.
        row("week", "Europe/Berlin", Period::week, localInstant("Europe/Berlin", 2024, 3, 28), 7, CalendarUnit::day);
        row("February of a leap year", "UTC", Period::month, utc(2024, 2, 10), 29, CalendarUnit::day);
        row("March across the change", "Europe/Berlin", Period::month, localInstant("Europe/Berlin", 2024, 3, 10), 31,
            CalendarUnit::day);
        // Samoa skipped 30 December 2011: the month has 30 days, each whole.
        row("Apia December 2011", "Pacific/Apia", Period::month, utc(2011, 12, 15), 30, CalendarUnit::day);
        row("year", "America/New_York", Period::year, localInstant("America/New_York", 2024, 5, 1), 12,
            CalendarUnit::month);
    }

    void binCounts()
    {
        QFETCH(QString, zone);
        QFETCH(int, period);
        QFETCH(double, anchor);
        QFETCH(int, count);
        QFETCH(int, unit);
        // Monday is given as the first day of the week, so the machine's locale can't move the
        // week row.
        const Calendar calendar(QTimeZone(zone.toLatin1()), Qt::Monday, QLocale::c());
        const DateInterval r = range(Period(period), anchor, calendar);
        // A stretch over the whole period fills every bin; bins touch and cover the period exactly.
        const std::vector<Activity> list{stretch(r.start - 100, r.end + 100)};
        const auto bins = chartBins(Report(list, r), Period(period), calendar);
        QCOMPARE(int(bins.size()), count);
        QCOMPARE(bins.front().start, r.start);
        Duration sum = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            QCOMPARE(int(bins[i].unit), unit);
            // The last bin has no successor and ends with the period. As the stretch covers
            // everything, a bin's active time must equal its length, whatever that is: the Berlin
            // spring day adds up to 23 * 3600 = 82800 seconds.
            const Instant end = i + 1 < bins.size() ? bins[i + 1].start : r.end;
            QCOMPARE(bins[i].active, end - bins[i].start);
            sum += bins[i].active;
        }
        QCOMPARE(sum, r.end - r.start);
    }

    void futureDaysOfTheWeekAreEmpty()
    {
        const Calendar calendar = calendarIn("UTC");
        // Wednesday 5 June 2024 at noon, with time recorded until then.
        const Instant wednesday = utc(2024, 6, 5, 12);
        const std::vector<Activity> list{stretch(utc(2024, 6, 3, 9), wednesday)};
        const auto bins = binsOf(list, Period::week, wednesday, calendar);
        QCOMPARE(bins.size(), 7u);
        // Wednesday is the third bin of a week starting on Monday, and is filled from midnight to
        // noon.
        QCOMPARE(bins[2].active, 12 * 3600.0);
        // Thursday to Sunday keep their bins, with no time in them.
        for (std::size_t i = 3; i < 7; ++i)
            QCOMPARE(bins[i].active + bins[i].idle, 0.0);
    }

    void allTimeShowsTheLatest24Months()
    {
        const char* zone = "Europe/Berlin";
        const Calendar calendar = calendarIn(zone);
        // From January 2022 to June 2024: 30 months.
        const std::vector<Activity> list{
            stretch(localInstant(zone, 2022, 1, 10, 9), localInstant(zone, 2022, 1, 10, 10)),
            stretch(localInstant(zone, 2023, 3, 1, 9), localInstant(zone, 2023, 3, 1, 12), Kind::idle, "Idle"),
            stretch(localInstant(zone, 2024, 6, 20, 9), localInstant(zone, 2024, 6, 20, 10)),
        };
        // The anchor of 0 has no effect on the months shown, which follow the recorded activities.
        const auto bins = binsOf(list, Period::all, 0, calendar);
        QCOMPARE(bins.size(), 24u);
        // Counting 24 months back from June 2024, that month included, gives July 2022. The
        // activity of January 2022 falls before the first bin.
        QCOMPARE(bins.front().start, localInstant(zone, 2022, 7, 1));
        QCOMPARE(bins.back().start, localInstant(zone, 2024, 6, 1));
        QCOMPARE(bins.back().active, 3600.0);
        // Eight months after July 2022.
        QCOMPARE(bins[8].start, localInstant(zone, 2023, 3, 1));
        QCOMPARE(bins[8].idle, 3 * 3600.0);

        // Younger data starts with the month of its first activity.
        const std::vector<Activity> young{
            stretch(localInstant(zone, 2024, 1, 15, 9), localInstant(zone, 2024, 1, 15, 10)),
            stretch(localInstant(zone, 2024, 4, 10, 9), localInstant(zone, 2024, 4, 10, 10))};
        const auto fewer = binsOf(young, Period::all, 0, calendar);
        // January to April: February and March have no activities but still get bins.
        QCOMPARE(fewer.size(), 4u);
        QCOMPARE(fewer.front().start, localInstant(zone, 2024, 1, 1));
        QCOMPARE(fewer.front().unit, CalendarUnit::month);
    }

    void allTimeWithoutRowsIsTheCurrentMonth()
    {
        // With no activities to give a month, the bins follow the real clock, so the expected
        // start is worked out from the current time in the machine's own calendar.
        const Calendar calendar = Calendar::current();
        const auto bins = binsOf({}, Period::all, 0, calendar);
        QCOMPARE(bins.size(), 1u);
        const Instant now = double(QDateTime::currentMSecsSinceEpoch()) / 1000 - unixEpochToReference;
        QCOMPARE(bins[0].start, calendar.interval(CalendarUnit::month, now)->start);
        QCOMPARE(bins[0].active + bins[0].idle, 0.0);
    }

    // Chile skipped 00:00-01:00 on 11 September 2022: that day's bin begins at 01:00, and the next one at midnight
    // again.
    void dayWithoutMidnightKeepsLaterBinsOnMidnight()
    {
        const char* zone = "America/Santiago";
        const Calendar calendar = calendarIn(zone);
        const auto bins = binsOf({}, Period::month, utc(2022, 9, 20), calendar);
        QCOMPARE(bins.size(), 30u);
        QCOMPARE(bins[9].start, localInstant(zone, 2022, 9, 10));
        // Given in UTC because this day has no local midnight. Its first moment, 01:00 at UTC-3,
        // is 04:00 UTC.
        QCOMPARE(bins[10].start, utc(2022, 9, 11, 4));
        // Adding 24 hours to the previous start would give 01:00 here, and the error would carry
        // on to the end of the month, which the check of bin 29 would show.
        QCOMPARE(bins[11].start, localInstant(zone, 2022, 9, 12));
        QCOMPARE(bins[29].start, localInstant(zone, 2022, 9, 30));
    }
};

QTEST_GUILESS_MAIN(ChartBinsTest)
#include "ChartBinsTest.moc"
