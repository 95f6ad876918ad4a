#pragma once

#include <QUuid>
#include <optional>
#include <string_view>

namespace horavel {

// The standard 36-character form, 8-4-4-4-12 hexadecimal digits. Either letter case is accepted; nothing else
// (no braces, no surrounding space). Returns none for anything else.
std::optional<QUuid> parseUuid(std::string_view text);

// Writes the 36-character upper-case form to out, which must have room for 36 bytes.
void writeUuid(const QUuid& id, char* out);

QString uuidText(const QUuid& id);

} // namespace horavel
