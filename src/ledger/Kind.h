#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace horavel {

// What a recorded stretch of time was. The text values are the ledger file's and the CSV export's form.
enum class Kind : std::uint8_t { app, idle, sleep, imported, pause };

std::string_view kindText(Kind kind);
std::optional<Kind> kindFromText(std::string_view text);
inline std::optional<Kind> kindFromText(const QString& text)
{
    return kindFromText(std::string_view(text.toUtf8()));
}

} // namespace horavel
