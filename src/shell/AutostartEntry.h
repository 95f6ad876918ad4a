#pragma once

#include <QString>

namespace horavel {

// The user's autostart entry for this program (the freedesktop autostart rule: a desktop entry in
// $XDG_CONFIG_HOME/autostart, started by the desktop at login). The QA copy has an entry of its own.
class AutostartEntry final {
public:
    explicit AutostartEntry(bool qa);

    QString path() const { return m_path; }
    // Whether the desktop will start the program at the next login: the entry exists and is not hidden or
    // switched off.
    bool enabled() const;
    // Writes the entry (whole and atomically) or removes it; false with the reason in error when that failed.
    bool setEnabled(bool enabled, QString* error = nullptr) const;
    // The entry's text, starting this very program file with the arguments of a start at login.
    QString text() const;

private:
    bool m_qa;
    QString m_path;
};

} // namespace horavel
