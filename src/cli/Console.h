#pragma once

#include <QByteArray>
#include <QString>

namespace horavel {

// Standard output and error as UTF-8, written at once and unbuffered by us, so that messages and data keep their
// order and bytes (a CSV's CR LF line ends reach a pipe unchanged).
class Console final {
public:
    static bool out(const QByteArray& bytes);
    static bool out(const QString& text) { return out(text.toUtf8()); }
    static void err(const QString& text);
};

} // namespace horavel
