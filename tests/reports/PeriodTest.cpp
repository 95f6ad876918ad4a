/*
 * Checks how a period, given with an instant or a local date, becomes a stretch of time in a
 * calendar, and how the calendar steps from one period to the next. Most expected instants come
 * from localInstant(), which resolves local time through QTimeZone; around clock changes they are
 * written in UTC, so that the expectation does not lean on the conversion under test. Ranges are
 * half open: the end of one day is the first instant of the next. The tables keep to past dates,
 * because future zone rules can change.
 */
#include "reports/Period.h"
#include "ReportSupport.h"

#include <QTest>

using namespace horavel;
using namespace horavel::testing;

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills a
// table first, and the slot without that ending then runs once per row.
class PeriodTest final : public QObject {
    Q_OBJECT

private slots:
    void rawValues()
    {
        const char* texts[] = {"Day", "Week", "Month", "Year", "All time"};
        // A failed QCOMPARE returns from the slot, so a sixth period stops here instead of reading
        // past the end of texts. The texts must stay in the order of allPeriods.
        QCOMPARE(allPeriods.size(), 5u);
        for (std::size_t i = 0; i < allPeriods.size(); ++i) {
            QCOMPARE(rawValue(allPeriods[i]), std::string_view(texts[i]));
            QCOMPARE(periodFromText(std::string_view(texts[i])), allPeriods[i]);
        }
        // Parsing is exact: other capitals, a leading space, a shortened form and the empty text
        // all give no period. The text doubles as the failure message.
        for (const char* text : {"day", "WEEK", "All", "all time", "All Time", "", " Day"})
            QVERIFY2(!periodFromText(std::string_view(text)), text);
        QCOMPARE(periodFromText(QStringLiteral("All time")), Period::all);
    }

    void components()
    {
        QCOMPARE(component(Period::day), CalendarUnit::day);
        QCOMPARE(component(Period::week), CalendarUnit::weekOfYear);
        QCOMPARE(component(Period::month), CalendarUnit::month);
        QCOMPARE(component(Period::year), CalendarUnit::year);
        // Year and all time share a unit, so the unit alone cannot tell them apart; code that
        // needs the difference has to look at the period itself.
        QCOMPARE(component(Period::all), CalendarUnit::year);
        QCOMPARE(period(RepeatCadence::daily), Period::day);
        QCOMPARE(period(RepeatCadence::weekly), Period::week);
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("date");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");

        // QTestData checks the type of each value against its column, so the enums are cast to int
        // here and cast back in ranges().
        const auto row = [](const char* name, const char* zone, Qt::DayOfWeek first, Period p, Instant date,
                            Instant start, Instant end) {
            QTest::newRow(name) << QString::fromLatin1(zone) << int(first) << int(p) << date << start << end;
        };
        const char* ny = "America/New_York";
        const char* berlin = "Europe/Berlin";
        row("midnight begins its own day", berlin, Qt::Monday, Period::day, localInstant(berlin, 2024, 6, 5),
            localInstant(berlin, 2024, 6, 5), localInstant(berlin, 2024, 6, 6));
        // One millisecond before 6 June still belongs to 5 June, while the row above puts midnight
        // itself in the day it opens.
        row("last instant before midnight", berlin, Qt::Monday, Period::day, localInstant(berlin, 2024, 6, 6) - 0.001,
            localInstant(berlin, 2024, 6, 5), localInstant(berlin, 2024, 6, 6));
        // Midnight on 10 March is 05:00 UTC at -05:00. The next midnight is at -04:00, so 04:00
        // UTC on the 11th, which is 23 hours later. Adding a fixed 24 hours to the start would run
        // an hour into the next day.
        row("New York spring day: 23 hours", ny, Qt::Sunday, Period::day, localInstant(ny, 2024, 3, 10, 12),
            utc(2024, 3, 10, 5), utc(2024, 3, 10, 5) + 23 * 3600);
        row("New York autumn day: 25 hours", ny, Qt::Sunday, Period::day, localInstant(ny, 2024, 11, 3, 12),
            utc(2024, 11, 3, 4), utc(2024, 11, 3, 4) + 25 * 3600);
        row("Berlin spring day: 23 hours", berlin, Qt::Monday, Period::day, localInstant(berlin, 2024, 3, 31, 12),
            utc(2024, 3, 30, 23), utc(2024, 3, 30, 23) + 23 * 3600);
        // The instant is 01:00 local, before the repeated hour, yet the end has to count both
        // passes of it: 22:00 UTC on the 26th to 23:00 UTC on the 27th.
        row("Berlin autumn day: 25 hours", berlin, Qt::Monday, Period::day, localInstant(berlin, 2024, 10, 27, 1),
            utc(2024, 10, 26, 22), utc(2024, 10, 26, 22) + 25 * 3600);
        // Chile moved its clocks from 00:00 to 01:00 on 11 September 2022: that day begins at 01:00 (-03).
        row("Santiago day without midnight", "America/Santiago", Qt::Monday, Period::day, utc(2022, 9, 11, 12),
            utc(2022, 9, 11, 4), utc(2022, 9, 12, 3));
        // This day ends at 04:00 UTC, exactly where the row above begins, so the missing midnight
        // leaves neither a gap nor an overlap.
        row("Santiago day before it", "America/Santiago", Qt::Monday, Period::day, utc(2022, 9, 10, 12),
            utc(2022, 9, 10, 4), utc(2022, 9, 11, 4));
        row("Sao Paulo day without midnight", "America/Sao_Paulo", Qt::Sunday, Period::day, utc(2018, 11, 4, 15),
            utc(2018, 11, 4, 3), utc(2018, 11, 5, 2));
        // Samoa went from 2011-12-29T23:59:59-10:00 to 2011-12-31T00:00:00+14:00: the days either side are whole.
        const char* apia = "Pacific/Apia";
        // 09:59 UTC is 23:59 local on 29 December at -10:00. One minute later, in the next row,
        // the local date is already the 31st.
        row("Apia day before the skipped day", apia, Qt::Monday, Period::day, utc(2011, 12, 30, 9, 59),
            utc(2011, 12, 29, 10), utc(2011, 12, 30, 10));
        row("Apia day after the skipped day", apia, Qt::Monday, Period::day, utc(2011, 12, 30, 10),
            utc(2011, 12, 30, 10), utc(2011, 12, 31, 10));
        // From 00:00 at -10:00 to 00:00 at +14:00 on 1 January, December lasts 30 times 24 hours
        // here, not 31.
        row("Apia month of the skipped day", apia, Qt::Monday, Period::month, utc(2011, 12, 15), utc(2011, 12, 1, 10),
            utc(2011, 12, 31, 10));
        // Sunday 9 June 2024.
        row("Monday-first week of a Sunday", berlin, Qt::Monday, Period::week, localInstant(berlin, 2024, 6, 9, 18),
            localInstant(berlin, 2024, 6, 3), localInstant(berlin, 2024, 6, 10));
        // Same instant as the row above with another first weekday: the Sunday closes the week of
        // 3 June in one and opens the week of 9 June in the other.
        row("Sunday-first week of the same Sunday", berlin, Qt::Sunday, Period::week,
            localInstant(berlin, 2024, 6, 9, 18), localInstant(berlin, 2024, 6, 9), localInstant(berlin, 2024, 6, 16));
        // 7 June 2024 is a Friday, the last day of a week that begins on Saturday.
        row("Saturday-first week", "UTC", Qt::Saturday, Period::week, utc(2024, 6, 7), utc(2024, 6, 1),
            utc(2024, 6, 8));
        row("week across the spring change", berlin, Qt::Monday, Period::week, localInstant(berlin, 2024, 3, 28),
            localInstant(berlin, 2024, 3, 25), localInstant(berlin, 2024, 4, 1));
        row("February of a leap year", ny, Qt::Sunday, Period::month, localInstant(ny, 2024, 2, 29, 23, 59),
            localInstant(ny, 2024, 2, 1), localInstant(ny, 2024, 3, 1));
        row("December into January", "UTC", Qt::Monday, Period::month, utc(2024, 12, 31, 23), utc(2024, 12, 1),
            utc(2025, 1, 1));
        row("year", berlin, Qt::Monday, Period::year, localInstant(berlin, 2024, 7, 1),
            localInstant(berlin, 2024, 1, 1), localInstant(berlin, 2025, 1, 1));
        row("all time", berlin, Qt::Monday, Period::all, utc(2024, 7, 1), farPast, farFuture);
        // All time does not depend on the date, so even infinity gives the full range.
        row("all time of an instant no calendar places", "UTC", Qt::Monday, Period::all, qInf(), farPast, farFuture);
        // Where the calendar has no day to offer, the expected range is one second from the
        // instant itself. At 1e15 a double still holds the added second exactly.
        row("day of an instant no calendar places", "UTC", Qt::Monday, Period::day, 1e15, 1e15, 1e15 + 1);
    }

    void ranges()
    {
        QFETCH(QString, zone);
        QFETCH(int, firstWeekday);
        QFETCH(int, period);
        QFETCH(double, date);
        QFETCH(double, start);
        QFETCH(double, end);
        // Built directly rather than with calendarIn(), since the first weekday varies by row.
        const Calendar calendar(QTimeZone(zone.toLatin1()), Qt::DayOfWeek(firstWeekday), QLocale::c());
        const DateInterval r = range(Period(period), date, calendar);
        QCOMPARE(r.start, start);
        QCOMPARE(r.end, end);
    }

    // By local date, as the command line names a period: the same ranges as by an instant in them, and a day that
    // the time zone skipped as an empty day where the day before ends.
    void rangesOfDates_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");

        // No weekday column: rangesOfDates() takes the Monday default of calendarIn(), which the
        // week row relies on.
        const auto row = [](const char* name, const char* zone, Period p, QDate date, Instant start, Instant end) {
            QTest::newRow(name) << QString::fromLatin1(zone) << int(p) << date << start << end;
        };
        const char* apia = "Pacific/Apia";
        row("Apia 29 December 2011: 24 hours", apia, Period::day, QDate(2011, 12, 29), utc(2011, 12, 29, 10),
            utc(2011, 12, 30, 10));
        // Start and end are both the jump at 10:00 UTC, so the range is empty but still present.
        row("Apia 30 December 2011: skipped", apia, Period::day, QDate(2011, 12, 30), utc(2011, 12, 30, 10),
            utc(2011, 12, 30, 10));
        row("Apia 31 December 2011: 24 hours", apia, Period::day, QDate(2011, 12, 31), utc(2011, 12, 30, 10),
            utc(2011, 12, 31, 10));
        // Monday 26 December at -10:00 to Monday 2 January at +14:00 is 144 hours.
        row("Apia week of the skipped day: six days", apia, Period::week, QDate(2011, 12, 30), utc(2011, 12, 26, 10),
            utc(2012, 1, 1, 10));
        row("Apia month of the skipped day", apia, Period::month, QDate(2011, 12, 30), utc(2011, 12, 1, 10),
            utc(2011, 12, 31, 10));
        row("Apia year of the skipped day", apia, Period::year, QDate(2011, 12, 30), utc(2011, 1, 1, 10),
            utc(2011, 12, 31, 10));
        const char* berlin = "Europe/Berlin";
        row("Berlin spring day: 23 hours", berlin, Period::day, QDate(2024, 3, 31), utc(2024, 3, 30, 23),
            utc(2024, 3, 31, 22));
        row("Berlin autumn day: 25 hours", berlin, Period::day, QDate(2024, 10, 27), utc(2024, 10, 26, 22),
            utc(2024, 10, 27, 23));
        row("Santiago day without midnight", "America/Santiago", Period::day, QDate(2022, 9, 11), utc(2022, 9, 11, 4),
            utc(2022, 9, 12, 3));
        row("all time", berlin, Period::all, QDate(2024, 7, 1), farPast, farFuture);
    }

    void rangesOfDates()
    {
        QFETCH(QString, zone);
        QFETCH(int, period);
        QFETCH(QDate, date);
        QFETCH(double, start);
        QFETCH(double, end);
        // The temporary byte array lives until the end of this statement, so the pointer is valid
        // during the call. Kept in a variable for later use, it would dangle.
        const Calendar calendar = calendarIn(zone.toLatin1().constData());
        const std::optional<DateInterval> r = range(Period(period), date, calendar);
        // A date can fail to give a range, unlike an instant, so this must pass before r is
        // dereferenced.
        QVERIFY(r);
        QCOMPARE(r->start, start);
        QCOMPARE(r->end, end);
        // A day that exists holds its first instant, and the range by that instant is the same; a skipped day
        // begins at the jump, which belongs to the day after it.
        const std::optional<Instant> first = calendar.startOfDay(date);
        QVERIFY(first);
        if (calendar.date(*first) == date) {
            const DateInterval byInstant = range(Period(period), *first, calendar);
            QCOMPARE(byInstant.start, start);
            QCOMPARE(byInstant.end, end);
        } else {
            // For 30 December 2011 in Apia the first instant is 10:00 UTC, which reads as the
            // 31st, and a millisecond earlier reads as the 29th. The month, week and year rows of
            // that date take this branch too.
            QCOMPARE(calendar.date(*first), date.addDays(1));
            QCOMPARE(calendar.date(*first - 0.001), date.addDays(-1));
        }
        // An invalid date must give no range, except for all time, where either result is
        // accepted.
        QVERIFY(!range(Period(period), QDate(), calendar) || Period(period) == Period::all);
    }

    void farPastAndFuture()
    {
        // Pins the bounds of all time to 1 January of the years 1 and 4001 in UTC.
        QCOMPARE(localInstant("UTC", 1, 1, 1), farPast);
        QCOMPARE(localInstant("UTC", 4001, 1, 1), farFuture);
    }

    // The reports pane steps back from the first instant of the shown period.
    void steppingMonthsAndDays()
    {
        const Calendar berlin = calendarIn("Europe/Berlin");
        const Instant march31 = localInstant("Europe/Berlin", 2025, 3, 31, 15);
        // Going to the start of the month first avoids short months: 31 March becomes 1 March, and
        // one month back is 1 February.
        const auto back = berlin.adding(CalendarUnit::month, -1, range(Period::month, march31, berlin).start);
        QVERIFY(back);
        QCOMPARE(range(Period::month, *back, berlin).start, localInstant("Europe/Berlin", 2025, 2, 1));
        // From the 31st itself the day becomes the month's last.
        QCOMPARE(berlin.adding(CalendarUnit::month, -1, march31), localInstant("Europe/Berlin", 2025, 2, 28, 15));
        // 29 February has no counterpart in 2025, so the day falls back to the 28th and the time
        // of day stays.
        QCOMPARE(berlin.adding(CalendarUnit::year, 1, localInstant("Europe/Berlin", 2024, 2, 29, 8)),
                 localInstant("Europe/Berlin", 2025, 2, 28, 8));
        // A day keeps the local time of day across a daylight-saving change.
        QCOMPARE(berlin.adding(CalendarUnit::day, 1, localInstant("Europe/Berlin", 2024, 3, 30, 9, 30)),
                 localInstant("Europe/Berlin", 2024, 3, 31, 9, 30));
        // Weeks are local days too: 09:00 in winter time goes back to 09:00 in summer time, 337
        // hours earlier rather than 336.
        QCOMPARE(berlin.adding(CalendarUnit::weekOfYear, -2, localInstant("Europe/Berlin", 2024, 11, 2, 9)),
                 localInstant("Europe/Berlin", 2024, 10, 19, 9));
        // Hours are elapsed time, and the fraction of the second survives: 1000.25 becomes
        // 11800.25.
        QCOMPARE(berlin.adding(CalendarUnit::hour, 3, 1000.25), 1000.25 + 3 * 3600);
        // A time the clocks skip moves forward by the gap, so stepping never gets stuck on such a day.
        QCOMPARE(berlin.adding(CalendarUnit::day, 1, localInstant("Europe/Berlin", 2024, 3, 30, 2, 30)),
                 utc(2024, 3, 31, 1, 30));
        const Calendar santiago = calendarIn("America/Santiago");
        const Instant dayBefore = range(Period::day, utc(2022, 9, 10, 12), santiago).start;
        // Midnight on 11 September does not exist, so the step lands on 01:00 local, 04:00 UTC.
        // The range of that instant starts at the same instant, so a further step moves on.
        const auto next = santiago.adding(CalendarUnit::day, 1, dayBefore);
        QCOMPARE(next, utc(2022, 9, 11, 4));
        QCOMPARE(range(Period::day, *next, santiago).start, utc(2022, 9, 11, 4));
        // Not a number gives no result, so callers have to test the optional before using it.
        QVERIFY(!berlin.adding(CalendarUnit::day, 1, qQNaN()));
    }

    void hoursAroundChanges()
    {
        const Calendar berlin = calendarIn("Europe/Berlin");
        // 02:30 happens twice on 27 October 2024: once at 00:30 UTC, once at 01:30 UTC.
        QCOMPARE(berlin.interval(CalendarUnit::hour, utc(2024, 10, 27, 0, 30))->start, utc(2024, 10, 27, 0));
        // Local time alone would give both instants the same hour; the offset in force must decide
        // which of the two it is.
        QCOMPARE(berlin.interval(CalendarUnit::hour, utc(2024, 10, 27, 1, 30))->start, utc(2024, 10, 27, 1));
        // Half-hour zones have their hours on the half hour of UTC.
        const Calendar kolkata = calendarIn("Asia/Kolkata");
        // 10:45 UTC is 16:15 in Kolkata, whose hour began at 16:00, or 10:30 UTC. Rounding down in
        // UTC would give 10:00.
        QCOMPARE(kolkata.interval(CalendarUnit::hour, utc(2024, 5, 1, 10, 45))->start, utc(2024, 5, 1, 10, 30));
    }

    void userCalendarFollowsTheSystem()
    {
        // The result depends on the machine, so it is compared with what Qt reports there instead
        // of fixed values.
        const Calendar calendar = Calendar::current();
        QCOMPARE(calendar.timeZone(), QTimeZone::systemTimeZone());
        QCOMPARE(calendar.locale(), QLocale::system());
        QCOMPARE(calendar.firstWeekday(), QLocale::system().firstDayOfWeek());
    }
};

// Runs without a GUI application. The .moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(PeriodTest)
#include "PeriodTest.moc"
