/*
 * Writes a report as CSV text, appending piece by piece to one string. csv() puts the header first
 * and then walks the rows backwards, handing each to appendCsvLine, which clips its times to the
 * range. Names, projects and tasks go through appendField for quoting, while the other fields are
 * written bare.
 */
#include "Report.h"
#include "TimeTexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace horavel {

namespace {

constexpr QLatin1StringView header("Start UTC,End UTC,Seconds,Kind,App or activity,Project,Task,App switch");
constexpr QLatin1StringView lineEnd("\r\n");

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
    // Leading white space is skipped only for the test: a text of two spaces and =A1 gets its
    // apostrophe before the spaces, which are kept.
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace())
        ++first;
    if (first < text.size()) {
        const char16_t c = text[first].unicode();
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@') out += QLatin1Char('\'');
    }
    for (QChar c : text) {
        // A quote inside the text is doubled, so a"b is written as "a""b".
        if (c == u'"') out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

} // namespace

QLatin1StringView Report::csvHeader()
{
    return header;
}

void Report::appendCsvLine(QString& out, const Activity& a, DateInterval range, QStringView extra)
{
    appendCsvLine(out, a, range);
    // Relies on the other overload ending with lineEnd, which comes off here and goes back after
    // the extra field.
    out.chop(lineEnd.size());
    out += QLatin1Char(',');
    appendField(out, extra);
    out += lineEnd;
}

void Report::appendCsvLine(QString& out, const Activity& a, DateInterval range)
{
    appendUtcTimestamp(out, std::max(a.start, range.start));
    out += QLatin1Char(',');
    appendUtcTimestamp(out, std::min(a.end, range.end));
    out += QLatin1Char(',');
    appendSeconds(out, a.seconds(range));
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
    // Looks at the unclipped start: a row begun ten minutes before the range says no, though its
    // start field shows the range's start.
    out += switchedIn(a, range) ? QLatin1StringView("yes") : QLatin1StringView("no");
    out += lineEnd;
}

QString Report::csv() const
{
    QString out;
    out.reserve(header.size() + 2 + qsizetype(m_rows.size()) * 110);
    out += header;
    out += lineEnd;
    // The rows are newest first, so those with equal starts come out in reverse list order.
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        appendCsvLine(out, **it, m_range);
    return out;
}

} // namespace horavel
