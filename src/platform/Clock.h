#pragma once

#include "ledger/Time.h"

#include <QDateTime>
#include <ctime>

namespace horavel {

// The current instant, and a second reading that never jumps. Everything that reads the time goes through one, so
// tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Now, in seconds since the reference date; cannot fail. The person, NTP or a resumed virtual machine may set it
    // to any value at any moment.
    virtual Instant now() const = 0;
    // Seconds since an arbitrary origin on a clock that nobody sets and that keeps counting while the machine
    // sleeps: what really passed between two readings. Cannot fail.
    virtual Duration steady() const = 0;
};

// The wall clock (UTC, millisecond resolution) beside the time since boot, sleep included.
class SystemClock final : public Clock {
public:
    Instant now() const override { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference; }
    Duration steady() const override
    {
        timespec t{};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
};

} // namespace horavel
