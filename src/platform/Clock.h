#pragma once

#include "ledger/Time.h"

#include <QDateTime>

namespace horavel {

// The current instant. Everything that reads the time goes through one, so tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Now, in seconds since the reference date; cannot fail.
    virtual Instant now() const = 0;
};

// The wall clock (UTC, millisecond resolution).
class SystemClock final : public Clock {
public:
    Instant now() const override { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference; }
};

} // namespace horavel
