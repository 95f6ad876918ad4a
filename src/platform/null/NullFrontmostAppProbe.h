#pragma once

#include "platform/FrontmostAppProbe.h"

namespace horavel {

// For a session where no frontmost application can be asked (no X server): the tracker keeps crediting the last
// application it knew, "Unknown app" from the start.
class NullFrontmostAppProbe final : public FrontmostAppProbe {
public:
    std::optional<RunningApp> frontmost() override { return std::nullopt; }
};

} // namespace horavel
