#pragma once

#include "FrontmostAppProbe.h"
#include "IdleProbe.h"
#include "SystemEvents.h"

#include <QString>
#include <memory>

namespace horavel {

// The machine as the tracker and the shell see it, from the backend chosen at start-up (PlatformFactory).
struct Platform {
    QString backend; // "x11", "wlroots", "kde", "gnome" or "null", for the log and diagnostics
    std::unique_ptr<FrontmostAppProbe> frontmost;
    std::unique_ptr<IdleProbe> idle;
    // Declared last so that it goes first: its watchers ask the probes above.
    std::unique_ptr<SystemEvents> events;
};

} // namespace horavel
