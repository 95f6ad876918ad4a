#pragma once

#include "Kind.h"
#include "Time.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace horavel {

// One recorded stretch of time. project, task and recurringTaskID are copies taken when the stretch began, so
// deleting a task never changes what was recorded.
struct Activity {
    QUuid id;
    Instant start = 0;
    Instant end = 0;
    Kind kind = Kind::app;
    bool switched = false; // began because the user moved from one application to another
    QString name;
    std::optional<QString> appID; // only on app stretches
    std::optional<QString> project;
    std::optional<QString> task;
    std::optional<QUuid> recurringTaskID;

    // The seconds of this stretch that fall inside the interval; never negative.
    Duration seconds(const DateInterval& interval) const;
};

} // namespace horavel
