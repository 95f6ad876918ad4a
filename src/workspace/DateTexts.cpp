/*
 * Writes instants as text in one calendar's time zone and locale. The constructor derives the date
 * pattern and the clock style once; the text methods then pass their instant through local(),
 * which turns it into the zone's wall-clock time, before the locale formats it. Another zone or
 * locale therefore needs a new object.
 */
#include "DateTexts.h"

#include <QDateTime>
#include <cmath>

namespace horavel {

namespace {

// The locale's long date without its weekday and with the short month name: a medium date in any locale.
QString abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longer token goes first: taking "ddd" out of "dddd" would leave a stray "d", which
    // prints the day number. "dddd, MMMM d, yyyy" ends as "MMM d, yyyy".
    format.remove(QStringLiteral("dddd"));
    format.remove(QStringLiteral("ddd"));
    // What the weekday leaves behind at either end: its separator.
    const auto separator = [](QChar c) { return c.isSpace() || c == u',' || c == u'\u060C'; };
    while (!format.isEmpty() && separator(format.front()))
        format.remove(0, 1);
    while (!format.isEmpty() && separator(format.back()))
        format.chop(1);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : format;
}

} // namespace

DateTexts::DateTexts(const Calendar& calendar)
    : m_timeZone(calendar.timeZone()), m_locale(calendar.locale()), m_dateFormat(abbreviatedDateFormat(m_locale)),
      m_timeFormat(m_locale.timeFormat(QLocale::ShortFormat))
{
    // "h:mm AP" makes hour() write "9 AM", "HH:mm" makes it write "09".
    m_twelveHour = m_timeFormat.contains(QStringLiteral("AP"), Qt::CaseInsensitive);
}

QDateTime DateTexts::local(Instant at) const
{
    // Flooring keeps instants before 1970 in the right millisecond: -0.5 becomes -1, where the
    // cast alone would give 0.
    const double msecs = std::floor((at + unixEpochToReference) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), m_timeZone);
}

QString DateTexts::date(Instant at) const
{
    return m_locale.toString(local(at).date(), m_dateFormat);
}

QString DateTexts::dateTime(Instant at) const
{
    const QDateTime t = local(at);
    return m_locale.toString(t.date(), m_dateFormat) + QStringLiteral(", ") + m_locale.toString(t.time(), m_timeFormat);
}

QString DateTexts::hour(Instant at) const
{
    return m_locale.toString(local(at).time(), m_twelveHour ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

QString DateTexts::month(Instant at, bool withYear) const
{
    return m_locale.toString(local(at).date(), withYear ? QStringLiteral("MMM yyyy") : QStringLiteral("MMM"));
}

QString DateTexts::weekday(Instant at) const
{
    return m_locale.toString(local(at).date(), QStringLiteral("ddd d"));
}

QString DateTexts::dayOfMonth(Instant at) const
{
    return m_locale.toString(local(at).date(), QStringLiteral("d"));
}

} // namespace horavel
