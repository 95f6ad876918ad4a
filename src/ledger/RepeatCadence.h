#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace horavel {

// How often a recurring task repeats.
enum class RepeatCadence : std::uint8_t { daily, weekly };

inline constexpr std::array<RepeatCadence, 2> allRepeatCadences{RepeatCadence::daily, RepeatCadence::weekly};

// "Daily" or "Weekly": the file form and the cadence's identity in lists. Compared exactly, letter case included.
std::string_view rawValue(RepeatCadence cadence);
std::optional<RepeatCadence> repeatCadenceFromText(std::string_view text);
// The phrase naming the cadence's current period in the task list: "today", "this week" (translated).
QString currentLabel(RepeatCadence cadence);

} // namespace horavel
