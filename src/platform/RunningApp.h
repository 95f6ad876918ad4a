#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace horavel {

// An application as the machine names it. Either text may be missing: the tracker then falls back to
// "Unnamed app" and "pid-<processID>".
struct RunningApp {
    std::optional<QString> name;       // display name, localized where the desktop entry has one
    std::optional<QString> identifier; // stable id, e.g. the desktop entry's id without ".desktop"
    qint64 processID = 0;              // 0 when unknown
    bool self = false;                 // this program's own window (menu, strip, workspace)
};

} // namespace horavel
