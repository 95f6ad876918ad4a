#pragma once

#include "ledger/Activity.h"

#include <algorithm>
#include <limits>

namespace horavel {

// Where one computer's recorded application and idle stretches overlap (a wall clock set back leaves them so), each
// second counts once, for the stretch that began first; of stretches that began together, for the one listed first.
// So the parts of a report (applications, tasks, chart bars) add up to its whole. The other kinds keep the rules they
// always had and neither cut nor are cut: imported sessions come from elsewhere, and asleep or paused time counts
// nowhere, so it must not hide work.
//
// Fed a record's stretches by start, equal starts in list order, from() gives the instant from which each counts:
// its start, or later when a stretch before it already covered its beginning (after its end: it counts nothing).
class CountedOnce final {
public:
    Instant from(Instant start, Instant end, Kind kind)
    {
        if (kind != Kind::app && kind != Kind::idle) return start;
        const Instant counted = std::max(start, m_latest);
        m_latest = std::max(m_latest, end);
        return counted;
    }

private:
    Instant m_latest = -std::numeric_limits<Instant>::infinity(); // the latest end of the stretches fed so far
};

} // namespace horavel
