#pragma once

#include "RunningApp.h"

#include <optional>

namespace horavel {

// Which application has the user's attention. Asked once a second by the heartbeat, so it must be cheap and must
// not block.
class FrontmostAppProbe {
public:
    virtual ~FrontmostAppProbe() = default;

    // The application in front now; none when no window is active or the desktop cannot tell.
    virtual std::optional<RunningApp> frontmost() = 0;
};

} // namespace horavel
