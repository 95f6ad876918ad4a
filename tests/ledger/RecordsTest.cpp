/*
 * Checks that activity kinds and repeat cadences are read only from their exact text, and how many
 * seconds of an activity fall within an interval. Qt Test runs secondsIn once for each row added
 * by secondsIn_data, pairing the two by the _data suffix, and QFETCH finds a value by its column
 * name, so the names must match. Each slot builds what it needs, so the slots can run in any
 * order.
 */
#include "ledger/Activity.h"
#include "ledger/RepeatCadence.h"

#include <QTest>

using namespace horavel;

class RecordsTest final : public QObject {
    Q_OBJECT

private slots:
    void kindTexts()
    {
        for (const char* text : {"app", "idle", "sleep", "imported", "pause"}) {
            const auto kind = kindFromText(std::string_view(text));
            QVERIFY2(kind, text);
            QCOMPARE(kindText(*kind), std::string_view(text));
        }
        // Case counts and nothing is trimmed: "App" and "app " are both refused although "app" is
        // a kind.
        for (const char* text : {"", "App", "Idle", "IDLE", "paused", "app "})
            QVERIFY2(!kindFromText(std::string_view(text)), text);
    }

    void cadenceTexts()
    {
        QCOMPARE(repeatCadenceFromText("Daily"), RepeatCadence::daily);
        QCOMPARE(repeatCadenceFromText("Weekly"), RepeatCadence::weekly);
        for (const char* text : {"", "daily", "WEEKLY", "Monthly"})
            QVERIFY2(!repeatCadenceFromText(text), text);
        QCOMPARE(allRepeatCadences.size(), 2u);
        QCOMPARE(allRepeatCadences[0], RepeatCadence::daily);
        QCOMPARE(allRepeatCadences[1], RepeatCadence::weekly);
        QCOMPARE(currentLabel(RepeatCadence::daily), QStringLiteral("today"));
        QCOMPARE(currentLabel(RepeatCadence::weekly), QStringLiteral("this week"));
    }

    void secondsIn_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("seconds");
        // 10:00 is 36000.
        QTest::newRow("overlapping the interval's start") << 36000.0 << 37800.0 << 37200.0 << 39600.0 << 600.0;
        // The later start is 39600 and the earlier end 37800, so a plain difference would be
        // -1800; the result has to stop at zero.
        QTest::newRow("after the activity: zero, not negative") << 36000.0 << 37800.0 << 39600.0 << 43200.0 << 0.0;
        QTest::newRow("before the activity") << 36000.0 << 37800.0 << 30000.0 << 33000.0 << 0.0;
        QTest::newRow("activity inside the interval") << 36000.0 << 37800.0 << 0.0 << 86400.0 << 1800.0;
        QTest::newRow("interval inside the activity") << 36000.0 << 37800.0 << 36600.0 << 36660.0 << 60.0;
        QTest::newRow("zero-length activity") << 36000.0 << 36000.0 << 0.0 << 86400.0 << 0.0;
        QTest::newRow("touching at one instant") << 36000.0 << 37800.0 << 37800.0 << 39600.0 << 0.0;
        // Comparisons with NaN are false, so a result clamped carelessly could itself be NaN,
        // which would not equal the expected 0.
        QTest::newRow("NaN end counts nothing") << 36000.0 << qQNaN() << 0.0 << 86400.0 << 0.0;
    }

    void secondsIn()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, seconds);
        Activity a;
        a.start = start;
        a.end = end;
        QCOMPARE(a.seconds({from, to}), seconds);
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "RecordsTest.moc"
