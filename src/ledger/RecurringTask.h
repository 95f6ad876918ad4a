#pragma once

#include "RepeatCadence.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace horavel {

// A task the user times again and again. Identified by its id; name, cadence and project never change once made.
struct RecurringTask {
    QUuid id;
    QString name;
    RepeatCadence cadence = RepeatCadence::daily;
    std::optional<QString> project;

    static RecurringTask make(QString name, RepeatCadence cadence, std::optional<QString> project = std::nullopt)
    {
        return {QUuid::createUuid(), std::move(name), cadence, std::move(project)};
    }
};

} // namespace horavel
