#pragma once

#include "platform/FrontmostAppProbe.h"
#include "platform/IdleProbe.h"

#include <QString>

namespace horavel::testing {

// A desktop whose frontmost application and idle time the test sets by hand.
class FakeMachine final : public FrontmostAppProbe, public IdleProbe {
public:
    std::optional<RunningApp> front;
    std::optional<Duration> idle = 0.0;
    int frontmostQueries = 0;
    int idleQueries = 0;

    std::optional<RunningApp> frontmost() override
    {
        ++frontmostQueries;
        return front;
    }
    std::optional<Duration> idleSeconds() override
    {
        ++idleQueries;
        return idle;
    }

    // An application named by a letter: "X" has the identifier "x" and a process id of its own.
    static RunningApp app(const QString& name) { return {name, name.toLower(), 1000 + name.front().unicode(), false}; }
    static RunningApp self() { return {QStringLiteral("Horavel"), QStringLiteral("horavel"), 42, true}; }

    void bringToFront(const QString& name) { front = app(name); }
};

} // namespace horavel::testing
