#pragma once

#include "platform/Clock.h"

namespace horavel::testing {

// Time that moves only when the test says so. set and advance move both readings, as time passing does;
// jumpWall moves the wall clock alone, as someone setting it does.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = 725796000.0) : m_now(start) {} // 2024-01-01T10:00:00Z

    Instant now() const override { return m_now; }
    Duration steady() const override { return m_steady; }
    void set(Instant t) { advance(t - m_now); }
    void advance(Duration seconds)
    {
        m_now += seconds;
        m_steady += seconds;
    }
    void jumpWall(Duration seconds) { m_now += seconds; }

private:
    Instant m_now;
    Duration m_steady = 1000.0;
};

} // namespace horavel::testing
