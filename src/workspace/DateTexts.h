#pragma once

#include "ledger/Time.h"
#include "reports/Calendar.h"

#include <QDateTime>
#include <QString>

namespace horavel {

// Dates as the workspace writes them, in the calendar's time zone and locale: a short month name, the day and the
// year ("Jan 2, 2024" in American English), optionally followed by the locale's short time ("Jan 2, 2024, 9:05 AM").
class DateTexts final {
public:
    explicit DateTexts(const Calendar& calendar);

    QString date(Instant at) const;
    QString dateTime(Instant at) const;
    // The local hour, for the ticks of an hourly chart: "9 AM" or "09" depending on the locale's clock.
    QString hour(Instant at) const;
    // The short month name, with the year when asked.
    QString month(Instant at, bool withYear) const;
    // The short weekday name and the day of the month ("Mon 3").
    QString weekday(Instant at) const;
    QString dayOfMonth(Instant at) const;
    QDate localDate(Instant at) const { return local(at).date(); }
    // Whether these are the texts of that calendar's zone and locale.
    bool follows(const Calendar& calendar) const
    {
        return m_timeZone == calendar.timeZone() && m_locale == calendar.locale();
    }

private:
    QDateTime local(Instant at) const;

    QTimeZone m_timeZone;
    QLocale m_locale;
    QString m_dateFormat;
    QString m_timeFormat;
    bool m_twelveHour;
};

} // namespace horavel
