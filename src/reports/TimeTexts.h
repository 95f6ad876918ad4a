#pragma once

#include "ledger/Time.h"

#include <QString>

namespace horavel {

// The compact text of a length of time, whole seconds rounded down: "45s", "5m 3s", "2h 5m" (hours not capped).
// Negative lengths and not-a-number count as zero.
QString duration(Duration seconds);

// The clock text of a length of time: "01:01:01", hours of three or more digits past 99. Negative lengths and
// not-a-number count as zero.
QString clock(Duration seconds);

// The UTC text of an instant to the nearest millisecond, "2025-03-04T09:05:07.250Z", appended to out; clamped to
// years 1 to 9999 (not-a-number gives 1970-01-01T00:00:00.000Z).
void appendUtcTimestamp(QString& out, Instant at);

} // namespace horavel
