/*
 * Clips a stretch to an interval by taking the earlier end and the later start; disjoint ranges
 * give 0.
 */
#include "Activity.h"

#include <algorithm>

namespace horavel {

Duration Activity::seconds(const DateInterval& interval) const
{
    const Instant overlapEnd = interval.end < end ? interval.end : end;
    const Instant overlapStart = interval.start >= start ? interval.start : start;
    const Duration d = overlapEnd - overlapStart;
    return d >= 0 ? d : 0; // also 0 for NaN
}

} // namespace horavel
