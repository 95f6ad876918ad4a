#pragma once

#include "platform/Clock.h"

namespace horavel::testing {

// Time that moves only when the test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = 725796000.0) : m_now(start) {} // 2024-01-01T10:00:00Z

    Instant now() const override { return m_now; }
    void set(Instant t) { m_now = t; }
    void advance(Duration seconds) { m_now += seconds; }

private:
    Instant m_now;
};

} // namespace horavel::testing
