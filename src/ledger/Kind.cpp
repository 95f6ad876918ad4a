/*
 * Converts a Kind to its text and back through one table indexed by the enum's value.
 */
#include "Kind.h"

#include <array>

namespace horavel {

namespace {
// In the enum's order: a text's index is its Kind's number.
constexpr std::array<std::string_view, 5> kindTexts{"app", "idle", "sleep", "imported", "pause"};
}

std::string_view kindText(Kind kind)
{
    return kindTexts[static_cast<std::size_t>(kind)];
}

std::optional<Kind> kindFromText(std::string_view text)
{
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text) return static_cast<Kind>(i);
    return std::nullopt;
}

} // namespace horavel
