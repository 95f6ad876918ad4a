#pragma once

#include "ledger/Activity.h"

#include <QUuid>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace horavel {

// The ledger's history ordered by start, with the running maximum of ends, so that the activities overlapping a
// range are found by two binary searches instead of a scan of years of history. Recording appends in time order
// and costs O(1) per stretch; imports append out of order and are merged in. The owner calls update() after the
// history changes; a report built with a stale index notices and scans instead.
class ActivityIndex final {
public:
    // Brings the index up to date with the history. Stretches appended since the last update are added; any other
    // change (another history, one that shrank) rebuilds the index.
    void update(const std::vector<Activity>& history);

    // Whether the index describes exactly this history (same length, same first and last stretch).
    bool matches(const std::vector<Activity>& history) const;

    // Calls visit(position) for every position of the history whose activity may overlap the range: a superset of
    // those that do, ordered by start, latest first, equal starts in history order. Activities whose start or end
    // is not a number overlap nothing and are never visited.
    template<typename Visit> void visitCandidates(DateInterval range, Visit&& visit) const
    {
        const auto [lo, hi] = candidates(range);
        for (auto it = hi; it != lo;) {
            --it;
            visit(std::size_t(it->position));
        }
    }

    // How many positions visitCandidates would visit.
    std::size_t candidateCount(DateInterval range) const
    {
        const auto [lo, hi] = candidates(range);
        return std::size_t(hi - lo);
    }

    std::size_t size() const { return m_count; }

private:
    // Ordered by start, then by position descending, so that walking backwards gives equal starts in history order.
    struct Slot {
        Instant start;
        Instant maxEnd; // the latest end of this slot and every slot before it
        std::uint32_t position;
    };
    static bool before(const Slot& a, const Slot& b)
    {
        return a.start < b.start || (a.start == b.start && a.position > b.position);
    }

    // The slots that start before the range ends, from the first whose running maximum of ends passes its start.
    std::pair<std::vector<Slot>::const_iterator, std::vector<Slot>::const_iterator> candidates(DateInterval range) const
    {
        const auto hi =
            std::partition_point(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.start < range.end; });
        const auto lo =
            std::partition_point(m_slots.begin(), hi, [&](const Slot& s) { return s.maxEnd <= range.start; });
        return {lo, hi};
    }

    void rebuild(const std::vector<Activity>& history);
    void append(const std::vector<Activity>& history);
    void fillMaxEnds(std::size_t from, const std::vector<Activity>& history);

    std::vector<Slot> m_slots;
    std::size_t m_count = 0; // history stretches covered, including those left out for not-a-number times
    QUuid m_first;
    QUuid m_last;
};

} // namespace horavel
