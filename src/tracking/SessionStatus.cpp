/*
 * Builds the snapshot of a session that is shown outside the program, and converts it to and from
 * a property map. of() fills it from a ledger, taking the title and state from SessionTexts;
 * properties() and fromProperties() then carry it as named values. Those two must agree on keys
 * and value types, since a text or a number of another type is dropped on reading.
 */
#include "SessionStatus.h"

#include "SessionTexts.h"

#include <array>
#include <cmath>

namespace horavel {

namespace {

// Indexed by the value of State, so the order must follow the enum: State::paused is 2 and gives
// "paused".
constexpr std::array<const char*, 5> stateNames{"stopped", "recording", "paused", "idle", "unavailable"};

// Rounds down, so 59.9 gives 59; a negative time or NaN fails the comparison and gives 0.
qint64 wholeSeconds(Duration seconds)
{
    return seconds > 0 ? qint64(std::floor(seconds)) : 0;
}

} // namespace

SessionStatus SessionStatus::of(const Ledger& ledger, bool running, Duration active, Duration workedToday)
{
    SessionStatus status;
    status.title = SessionTexts::title(ledger, running);
    status.workedTodaySeconds = wholeSeconds(workedToday);
    // Without a running session or an open stretch the defaults stand: stopped, no names, zero
    // active seconds.
    if (!running || !ledger.current) return status;
    status.state = SessionTexts::stateOf(ledger);
    status.project = ledger.project.value_or(QString());
    status.task = ledger.task.value_or(QString());
    if (ledger.current->kind == Kind::app) status.application = ledger.current->name;
    status.activeSeconds = wholeSeconds(active);
    return status;
}

QString SessionStatus::stateName(State state)
{
    return QString::fromLatin1(stateNames[std::size_t(state)]);
}

std::optional<SessionStatus::State> SessionStatus::stateNamed(const QString& name)
{
    for (std::size_t i = 0; i < stateNames.size(); ++i)
        if (name == QLatin1String(stateNames[i])) return State(i);
    return std::nullopt;
}

QVariantMap SessionStatus::properties() const
{
    return {
        {QStringLiteral("State"), stateName(state)},
        {QStringLiteral("Title"), title},
        {QStringLiteral("Project"), project},
        {QStringLiteral("Task"), task},
        {QStringLiteral("CurrentApplication"), application},
        {QStringLiteral("ActiveSeconds"), activeSeconds},
        {QStringLiteral("WorkedTodaySeconds"), workedTodaySeconds},
        {QStringLiteral("Limitation"), limitation},
    };
}

SessionStatus SessionStatus::fromProperties(const QVariantMap& properties)
{
    SessionStatus s;
    const auto text = [&](const char* name, QString& field) {
        const QVariant value = properties.value(QLatin1String(name));
        if (value.typeId() == QMetaType::QString) field = value.toString();
    };
    const auto seconds = [&](const char* name, qint64& field) {
        const QVariant value = properties.value(QLatin1String(name));
        // No conversion is tried: a 32-bit int leaves the default, so the sender must store a
        // qint64.
        if (value.typeId() == QMetaType::LongLong) field = value.toLongLong();
    };
    // A missing or unknown name reads as stopped.
    s.state = stateNamed(properties.value(QStringLiteral("State")).toString()).value_or(State::stopped);
    text("Title", s.title);
    text("Project", s.project);
    text("Task", s.task);
    text("CurrentApplication", s.application);
    seconds("ActiveSeconds", s.activeSeconds);
    seconds("WorkedTodaySeconds", s.workedTodaySeconds);
    text("Limitation", s.limitation);
    return s;
}

} // namespace horavel
