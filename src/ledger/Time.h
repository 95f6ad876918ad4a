#pragma once

namespace horavel {

// An absolute point in time: seconds since 2001-01-01T00:00:00Z, fractions kept. This is also the ledger file's form.
using Instant = double;
// A length of time in seconds.
using Duration = double;

// Seconds from the Unix epoch to the ledger's reference date, 2001-01-01T00:00:00Z.
inline constexpr double unixEpochToReference = 978307200.0;

// A closed range of instants, start not after end.
struct DateInterval {
    Instant start = 0;
    Instant end = 0;

    Duration duration() const { return end - start; }
    bool contains(Instant t) const { return start <= t && t <= end; }
};

} // namespace horavel
