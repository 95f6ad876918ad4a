/*
 * Builds instants, calendars and activities for the tests from plain dates and numbers.
 */
#pragma once

#include "ledger/Activity.h"
#include "reports/Calendar.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

namespace horavel::testing {

// The instant of a local date and time in a named zone ("UTC" for UTC).
inline Instant localInstant(const char* zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
    // Qt counts milliseconds from 1970, so the value is scaled to seconds and moved to the
    // reference epoch; 1000.0 keeps fractions.
    return double(t.toMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
}

inline Instant utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return localInstant("UTC", y, mo, d, h, mi, s);
}

inline Calendar calendarIn(const char* zone, Qt::DayOfWeek firstWeekday = Qt::Monday)
{
    // The C locale keeps results independent of the machine.
    return Calendar(QTimeZone(zone), firstWeekday, QLocale::c());
}

inline Activity stretch(Instant start, Instant end, Kind kind = Kind::app,
                        const QString& name = QStringLiteral("Firefox"))
{
    Activity a;
    // A fresh id keeps otherwise equal stretches distinct.
    a.id = QUuid::createUuid();
    a.start = start;
    a.end = end;
    a.kind = kind;
    a.name = name;
    return a;
}

} // namespace horavel::testing
