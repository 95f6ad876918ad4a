/*
 * Turns a cadence into its text and back; repeatCadenceFromText searches with rawValue itself, so
 * reading and writing cannot drift apart.
 */
#include "RepeatCadence.h"

#include <QCoreApplication>

namespace horavel {

std::string_view rawValue(RepeatCadence cadence)
{
    return cadence == RepeatCadence::daily ? "Daily" : "Weekly";
}

std::optional<RepeatCadence> repeatCadenceFromText(std::string_view text)
{
    for (RepeatCadence cadence : allRepeatCadences)
        if (rawValue(cadence) == text) return cadence;
    // Empty text and "daily" in lower case both end here.
    return std::nullopt;
}

QString currentLabel(RepeatCadence cadence)
{
    return cadence == RepeatCadence::daily ? QCoreApplication::translate("RepeatCadence", "today")
                                           : QCoreApplication::translate("RepeatCadence", "this week");
}

} // namespace horavel
