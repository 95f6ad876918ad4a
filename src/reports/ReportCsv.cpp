#include "Report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace horavel {

namespace {

constexpr QLatin1StringView header("Start UTC,End UTC,Seconds,Kind,App or activity,Project,Task,App switch");
constexpr QLatin1StringView lineEnd("\r\n");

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

// 2025-03-04T09:05:07.250Z: UTC, to the nearest millisecond.
void appendTimestamp(QString& out, Instant at)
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

// Three decimals and a point whatever the user's locale: to_chars never looks at the locale.
void appendSeconds(QString& out, Duration seconds)
{
    std::array<char, 64> text;
    const auto result = std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed, 3);
    out += QLatin1StringView(text.data(), result.ec == std::errc() ? result.ptr - text.data() : 0);
}

// Quoted always; a text a spreadsheet would take for a formula gets an apostrophe in front.
void appendField(QString& out, QStringView text)
{
    out += QLatin1Char('"');
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace())
        ++first;
    if (first < text.size()) {
        const char16_t c = text[first].unicode();
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@') out += QLatin1Char('\'');
    }
    for (QChar c : text) {
        if (c == u'"') out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

} // namespace

QString Report::csv() const
{
    QString out;
    out.reserve(header.size() + 2 + qsizetype(m_rows.size()) * 110);
    out += header;
    out += lineEnd;
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        const Activity& a = **it;
        appendTimestamp(out, std::max(a.start, m_range.start));
        out += QLatin1Char(',');
        appendTimestamp(out, std::min(a.end, m_range.end));
        out += QLatin1Char(',');
        appendSeconds(out, a.seconds(m_range));
        out += QLatin1Char(',');
        const std::string_view kind = kindText(a.kind);
        out += QLatin1StringView(kind.data(), qsizetype(kind.size()));
        out += QLatin1Char(',');
        appendField(out, a.name);
        out += QLatin1Char(',');
        appendField(out, a.project ? QStringView(*a.project) : QStringView());
        out += QLatin1Char(',');
        appendField(out, a.task ? QStringView(*a.task) : QStringView());
        out += QLatin1Char(',');
        out += switchedInRange(a) ? QLatin1StringView("yes") : QLatin1StringView("no");
        out += lineEnd;
    }
    return out;
}

} // namespace horavel
