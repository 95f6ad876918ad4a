/*
 * Compares the text of Report::csv() with exact expected lines: the clipping and order of
 * activities, the quoting of text fields, and the form of numbers and timestamps. Activities are
 * built at known instants, put into a Report with a chosen range, and the header is cut off where
 * a single line matters. Instants are seconds from the start of 2001 in UTC, so small numbers give
 * dates in January 2001.
 */
#include "ReportSupport.h"
#include "reports/Report.h"

#include <QTest>
#include <clocale>

using namespace horavel;
using namespace horavel::testing;

namespace {

const QString header = "Start UTC,End UTC,Seconds,Kind,App or activity,Project,Task,App switch\r\n";

// The CSV of one activity over a range wide enough to hold it.
QString lineOf(const Activity& a)
{
    const std::vector<Activity> list{a};
    // The margin of 10 seconds on both sides keeps the activity from being clipped. What remains
    // after the header still ends in a line break.
    const QString text = Report(list, {a.start - 10, a.end + 10}).csv();
    return text.mid(header.size());
}

} // namespace

class CsvTest final : public QObject {
    Q_OBJECT

private slots:
    void emptyReportIsTheHeaderOnly() { QCOMPARE(Report(std::vector<Activity>{}, {0, 100}).csv(), header); }

    void linesAreClippedOldestFirst()
    {
        Activity before = stretch(utc(2025, 3, 4, 8, 0, 0), utc(2025, 3, 4, 9, 5, 7) + 0.25, Kind::app, "Firefox");
        before.switched = true; // began before the range: not a switch of this report
        before.project = "Acme";
        before.task = "Review";
        Activity running = stretch(utc(2025, 3, 4, 23, 0, 0), utc(2025, 3, 5, 1, 0, 0), Kind::idle, "Idle");
        Activity inside = stretch(utc(2025, 3, 4, 12, 0, 0), utc(2025, 3, 4, 13, 30, 0), Kind::imported, "Design");
        inside.switched = true;
        // Handed over out of order, so the expected text also shows the sorting by start.
        const std::vector<Activity> list{running, before, inside};
        // The first activity loses the time before 9:00 and keeps 5 minutes 7.25 seconds, or
        // 307.250. The idle one is cut at midnight and keeps 3600 of its 7200 seconds.
        const Report report(list, {utc(2025, 3, 4, 9), utc(2025, 3, 5)});
        QCOMPARE(
            report.csv(),
            header +
                "2025-03-04T09:00:00.000Z,2025-03-04T09:05:07.250Z,307.250,app,\"Firefox\",\"Acme\",\"Review\",no\r\n"
                "2025-03-04T12:00:00.000Z,2025-03-04T13:30:00.000Z,5400.000,imported,\"Design\",\"\",\"\",yes\r\n"
                "2025-03-04T23:00:00.000Z,2025-03-05T00:00:00.000Z,3600.000,idle,\"Idle\",\"\",\"\",no\r\n");
    }

    void equalStartsComeOutReversed()
    {
        const std::vector<Activity> list{stretch(0, 10, Kind::app, "first"), stretch(0, 20, Kind::app, "second")};
        const QStringList lines = Report(list, {0, 100}).csv().split("\r\n");
        QVERIFY(lines[1].contains("\"second\""));
        QVERIFY(lines[2].contains("\"first\""));
    }

    void fieldsAreQuotedAndNeutralised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        // Spreadsheets may run a cell that begins with =, +, - or @ as a formula. An apostrophe in
        // front, inside the quotes, makes it text.
        QTest::newRow("formula") << "=SUM(A1)"
                                 << "\"'=SUM(A1)\"";
        // The first character after leading white space decides, and the spaces are kept behind
        // the apostrophe.
        QTest::newRow("spaces then minus") << "  -5"
                                           << "\"'  -5\"";
        QTest::newRow("plus") << "+1"
                              << "\"'+1\"";
        QTest::newRow("at sign") << "@cmd"
                                 << "\"'@cmd\"";
        QTest::newRow("tab and newline then equals") << "\t\n=x"
                                                     << "\"'\t\n=x\"";
        // An equals sign further on doesn't make a formula, so nothing is added.
        QTest::newRow("letter") << "Alpha=1"
                                << "\"Alpha=1\"";
        QTest::newRow("double quotes doubled") << "say \"hi\""
                                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("comma, tab and line break kept") << "a,b\tc\r\nd"
                                                        << "\"a,b\tc\r\nd\"";
        QTest::newRow("only spaces") << "   "
                                     << "\"   \"";
        // A no-break space counts as white space too, so it can't hide the minus sign.
        QTest::newRow("no-break space then minus")
            << QString::fromUtf8("\xC2\xA0-1") << QString::fromUtf8("\"'\xC2\xA0-1\"");
        QTest::newRow("empty") << ""
                               << "\"\"";
    }

    void fieldsAreQuotedAndNeutralised()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        // One text serves as name, project and task, so the three columns must be treated alike;
        // the single arg() fills each %1.
        Activity a = stretch(0, 1, Kind::app, name);
        a.project = name;
        a.task = name;
        QCOMPARE(
            lineOf(a),
            QStringLiteral("2001-01-01T00:00:00.000Z,2001-01-01T00:00:01.000Z,1.000,app,%1,%1,%1,no\r\n").arg(field));
    }

    void numbersIgnoreTheUserLocale()
    {
        const QLocale before;
        // German writes a decimal comma, which would split the seconds into two columns. Both Qt's
        // default and the C locale are switched, as either could affect formatting.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        const QString line = lineOf(stretch(1000000.5, 1000000.5 + 5400, Kind::app, "A"));
        // Both are set back before the comparisons, because a failing QCOMPARE leaves the function
        // at once and later tests would run with German settings.
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(before);
        QCOMPARE(line.section(',', 2, 2), "5400.000");
        QCOMPARE(line.section(',', 0, 0), "2001-01-12T13:46:40.500Z");
    }

    void timestampsHaveMilliseconds_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("text");
        QTest::newRow("reference date") << 0.0 << "2001-01-01T00:00:00.000Z";
        // 12.6 ms becomes 13; cutting off the digits would give 12.
        QTest::newRow("rounded to the millisecond") << 0.0126 << "2001-01-01T00:00:00.013Z";
        QTest::newRow("before 1970") << utc(1969, 12, 31, 23, 59, 59) + 0.5 << "1969-12-31T23:59:59.500Z";
        QTest::newRow("leap day") << utc(2024, 2, 29, 12) << "2024-02-29T12:00:00.000Z";
        // 2000 Gregorian years before the reference date; the next row is as far after it.
        QTest::newRow("far past") << -63113904000.0 << "0001-01-01T00:00:00.000Z";
        QTest::newRow("far future") << 63113904000.0 << "4001-01-01T00:00:00.000Z";
    }

    void timestampsHaveMilliseconds()
    {
        QFETCH(double, at);
        QFETCH(QString, text);
        // The activity starts 100 seconds early, so the range clips its start to exactly the
        // instant under test. A timestamp has 24 characters, which is what is taken after the
        // header.
        const std::vector<Activity> list{stretch(at - 100, at + 100)};
        QCOMPARE(Report(list, {at, at + 1}).csv().mid(header.size(), 24), text);
    }
};

QTEST_GUILESS_MAIN(CsvTest)
#include "CsvTest.moc"
