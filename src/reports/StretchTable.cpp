/*
 * Packs activities into a table sorted by start and finds those that may overlap a range with two
 * binary searches. The constructor numbers the texts, sorts the stretches, then derives the
 * running latest ends and the counting instants, which are both looked up by sorted position.
 * candidates and activity only read what it built.
 */
#include "StretchTable.h"

#include "CountedOnce.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace horavel {

StretchTable::StretchTable(const std::vector<Activity>& activities)
{
    QHash<QString, std::uint32_t> numbers;
    const auto number = [&](const std::optional<QString>& text) -> std::uint32_t {
        // m_texts already holds one entry, so the first new text gets 1 and 0 stays free for an
        // absent one.
        if (!text) return 0;
        auto it = numbers.constFind(*text);
        if (it == numbers.constEnd()) {
            it = numbers.insert(*text, std::uint32_t(m_texts.size()));
            m_texts.push_back(*text);
        }
        return it.value();
    };
    m_stretches.reserve(activities.size());
    for (const Activity& a : activities) {
        // A time that is not a number overlaps nothing.
        if (!std::isfinite(a.start) || !std::isfinite(a.end)) continue;
        m_stretches.push_back({a.start, a.end, number(a.name), number(a.appID), number(a.project), number(a.task),
                               a.kind, a.switched, a.recurringTaskID.has_value()});
    }
    std::stable_sort(m_stretches.begin(), m_stretches.end(),
                     [](const Stretch& x, const Stretch& y) { return x.start < y.start; });
    m_maxEnd.reserve(m_stretches.size());
    Instant latest = -INFINITY;
    for (const Stretch& s : m_stretches)
        m_maxEnd.push_back(latest = std::max(latest, s.end));
    CountedOnce sweep;
    for (std::size_t i = 0; i < m_stretches.size(); ++i) {
        const Stretch& s = m_stretches[i];
        const Instant from = sweep.from(s.start, s.end, s.kind);
        if (from == s.start) continue;
        // Every start is filled in at the first difference, so stretches that count in full need
        // no entry written later.
        if (m_countsFrom.empty())
            for (const Stretch& each : m_stretches)
                m_countsFrom.push_back(each.start);
        m_countsFrom[i] = from;
    }
    m_texts.shrink_to_fit();
}

std::pair<std::size_t, std::size_t> StretchTable::candidates(DateInterval range) const
{
    const auto hi = std::partition_point(m_stretches.begin(), m_stretches.end(),
                                         [&](const Stretch& s) { return s.start < range.end; });
    // The ends are in no order, but their running maximum never falls. With stretches 0-100,
    // 10-20, 55-70 and 80-90, the range 50-60 gives hi 3 and lo 0, so 10-20 is included and the
    // caller must still check each overlap.
    const auto lo = std::partition_point(m_maxEnd.begin(), m_maxEnd.begin() + (hi - m_stretches.begin()),
                                         [&](Instant end) { return end <= range.start; });
    return {std::size_t(lo - m_maxEnd.begin()), std::size_t(hi - m_stretches.begin())};
}

Activity StretchTable::activity(std::size_t i) const
{
    const Stretch& s = m_stretches[i];
    Activity a;
    a.start = s.start;
    a.end = s.end;
    a.kind = s.kind;
    a.switched = s.switched;
    a.name = m_texts[s.name];
    if (s.appID) a.appID = m_texts[s.appID];
    if (s.project) a.project = m_texts[s.project];
    if (s.task) a.task = m_texts[s.task];
    // The optional is set although its id is null: Report::taskOf tests only whether there is one.
    if (s.recurring) a.recurringTaskID = QUuid(); // only whether it was under a recurring task is kept
    return a;
}

} // namespace horavel
