#include "TimeTexts.h"

#include <QCoreApplication>
#include <cmath>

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

} // namespace horavel
