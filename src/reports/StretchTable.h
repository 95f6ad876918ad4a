#pragma once

#include "ledger/Activity.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace horavel {

// Another record's stretches, kept small: each stretch refers to its texts by number, with one copy of each distinct
// text, and none keeps its identifier (a report of several computers never needs it). A year of another computer
// takes about a fifth of the memory its stretches take as activities. Ordered by start, with the running latest end,
// so that the stretches overlapping a range are found by binary search.
class StretchTable final {
public:
    struct Stretch {
        Instant start = 0;
        Instant end = 0;
        std::uint32_t name = 0; // a text's number; 0 for none
        std::uint32_t appID = 0;
        std::uint32_t project = 0;
        std::uint32_t task = 0;
        Kind kind = Kind::app;
        bool switched = false;
        bool recurring = false; // began under a recurring task

        Duration seconds(const DateInterval& interval) const
        {
            const Duration overlap = std::min(end, interval.end) - std::max(start, interval.start);
            return overlap > 0 ? overlap : 0;
        }
    };

    StretchTable() = default;
    explicit StretchTable(const std::vector<Activity>& activities);

    std::size_t size() const { return m_stretches.size(); }
    const Stretch& operator[](std::size_t i) const { return m_stretches[i]; }
    const QString& text(std::uint32_t number) const { return m_texts[number]; }
    // The positions that may overlap the range, [first, last): a superset of those that do, by start.
    std::pair<std::size_t, std::size_t> candidates(DateInterval range) const;
    // The stretch as an activity (with no identifier).
    Activity activity(std::size_t i) const;
    // The instant from which the stretch counts (CountedOnce): its start, unless one before it covers it.
    Instant countsFrom(std::size_t i) const { return m_countsFrom.empty() ? m_stretches[i].start : m_countsFrom[i]; }

private:
    std::vector<Stretch> m_stretches;
    std::vector<Instant> m_maxEnd;
    std::vector<Instant> m_countsFrom; // only while stretches overlap
    std::vector<QString> m_texts{QString()};
};

} // namespace horavel
