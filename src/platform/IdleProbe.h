#pragma once

#include "ledger/Time.h"

#include <optional>

namespace horavel {

// How long the user has left keyboard and pointer alone. Asked once a second while recording.
class IdleProbe {
public:
    virtual ~IdleProbe() = default;

    // Seconds since the last user input, never negative; none when no source can answer.
    virtual std::optional<Duration> idleSeconds() = 0;
};

} // namespace horavel
