/*
 * Keeps a list of slots ordered by start in step with the ledger's history. A history of the same
 * length with the same end identifiers is left alone, one that grew past its old last stretch is
 * appended to, and everything else is rebuilt. Both routes finish by refilling the running maximum
 * of ends. The count and end identifiers are stored last, because appending still needs the old
 * count.
 */
#include "ActivityIndex.h"

#include <cmath>

namespace horavel {

namespace {
// A NaN start compares false with everything, which would break the ordering that the sort and the
// binary searches rely on.
bool indexable(const Activity& a)
{
    return !std::isnan(a.start) && !std::isnan(a.end);
}
} // namespace

bool ActivityIndex::matches(const std::vector<Activity>& history) const
{
    if (history.size() != m_count) return false;
    return history.empty() || (history.front().id == m_first && history.back().id == m_last);
}

void ActivityIndex::update(const std::vector<Activity>& history)
{
    if (matches(history)) return;
    const bool appended =
        m_count > 0 && history.size() > m_count && history.front().id == m_first && history[m_count - 1].id == m_last;
    if (appended)
        append(history);
    else
        rebuild(history);
    m_count = history.size();
    m_first = history.empty() ? QUuid() : history.front().id;
    m_last = history.empty() ? QUuid() : history.back().id;
}

void ActivityIndex::rebuild(const std::vector<Activity>& history)
{
    m_slots.clear();
    m_slots.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i)
        if (indexable(history[i])) m_slots.push_back({history[i].start, 0, std::uint32_t(i)});
    // Recorded history is already in time order, which std::sort handles quickly.
    if (!std::is_sorted(m_slots.begin(), m_slots.end(), before)) std::sort(m_slots.begin(), m_slots.end(), before);
    fillMaxEnds(0, history);
}

void ActivityIndex::append(const std::vector<Activity>& history)
{
    const std::size_t oldSize = m_slots.size();
    // Starts at m_count rather than the number of slots, which is smaller once a stretch has been
    // left out.
    for (std::size_t i = m_count; i < history.size(); ++i)
        if (indexable(history[i])) m_slots.push_back({history[i].start, 0, std::uint32_t(i)});
    const auto added = m_slots.begin() + std::ptrdiff_t(oldSize);
    std::size_t firstChanged = oldSize;
    if (!std::is_sorted(added, m_slots.end(), before)) std::sort(added, m_slots.end(), before);
    if (oldSize > 0 && added != m_slots.end() && before(*added, m_slots[oldSize - 1])) {
        // Out of order (an import, or a clock set back): merge, and redo the running maximum from the first slot
        // that moved.
        const auto moved = std::upper_bound(m_slots.begin(), added, *added, before);
        // With starts 10, 20, 30 and a new 15, the first slot to move is 1; slot 0 keeps its place
        // and its maximum.
        firstChanged = std::size_t(moved - m_slots.begin());
        std::inplace_merge(moved, added, m_slots.end(), before);
    }
    fillMaxEnds(firstChanged, history);
}

void ActivityIndex::fillMaxEnds(std::size_t from, const std::vector<Activity>& history)
{
    // Ends of 5, 9 and 7 give 5, 9 and 9: the maximum never falls, so it can be searched by
    // halves.
    Instant running = from > 0 ? m_slots[from - 1].maxEnd : -INFINITY;
    for (std::size_t i = from; i < m_slots.size(); ++i) {
        running = std::max(running, history[m_slots[i].position].end);
        m_slots[i].maxEnd = running;
    }
}

} // namespace horavel
