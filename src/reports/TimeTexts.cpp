#include "TimeTexts.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace horavel {

namespace {

// Whole seconds, rounded down; zero for negative and not-a-number, capped where a 64-bit count ends.
qint64 wholeSeconds(Duration seconds)
{
    if (!(seconds > 0)) return 0;
    constexpr double cap = 9.2e18;
    return seconds >= cap ? qint64(cap) : qint64(std::floor(seconds));
}

} // namespace

QString duration(Duration seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s < 60) return QCoreApplication::translate("Duration", "%1s").arg(s);
    if (s < 3600) return QCoreApplication::translate("Duration", "%1m %2s").arg(s / 60).arg(s % 60);
    return QCoreApplication::translate("Duration", "%1h %2m").arg(s / 3600).arg(s / 60 % 60);
}

QString clock(Duration seconds)
{
    const qint64 s = wholeSeconds(seconds);
    const qint64 hours = s / 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(s / 60 - 60 * hours, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(qint64 days, qint64& year, int& month, int& day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

// 2025-03-04T09:05:07.250Z: UTC, to the nearest millisecond.
void appendUtcTimestamp(QString& out, Instant at)
{
    // Years 1 to 9999 hold every instant a report range can clip to; beyond them the text is clamped.
    constexpr double lowest = -62135596800000.0, highest = 253402300799999.0;
    const double ms = std::clamp((at + unixEpochToReference) * 1000.0, lowest, highest);
    const qint64 total = std::llround(std::isnan(ms) ? 0.0 : ms);
    const qint64 days = (total >= 0 ? total : total - 86399999) / 86400000;
    const qint64 inDay = total - days * 86400000;
    qint64 year;
    int month, day;
    civilFromDays(days, year, month, day);
    std::array<char, 32> text;
    const int n =
        std::snprintf(text.data(), text.size(), "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", (long long)year, month, day,
                      int(inDay / 3600000), int(inDay / 60000 % 60), int(inDay / 1000 % 60), int(inDay % 1000));
    out += QLatin1StringView(text.data(), n);
}

} // namespace horavel
