#pragma once

#include <QString>

namespace horavel {

// The user's autostart entry for this program (the freedesktop autostart rule: a desktop entry in
// $XDG_CONFIG_HOME/autostart, started by the desktop at login). The QA copy has an entry of its own.
class AutostartEntry final {
public:
    // program is the file the entry starts: this very program unless given.
    explicit AutostartEntry(bool qa, QString program = {});

    QString path() const { return m_path; }
    // Whether the desktop will start the program at the next login: the entry exists and is not hidden or
    // switched off.
    bool enabled() const;
    // Why no entry can start this program file at login; empty when one can.
    QString unwritable() const;
    // Writes the entry (whole and atomically) or removes it; false with the reason in error when that failed.
    bool setEnabled(bool enabled, QString* error = nullptr) const;
    // The entry's text, starting the program file with the arguments of a start at login.
    QString text() const;

private:
    bool m_qa;
    QString m_program;
    QString m_path;
};

} // namespace horavel
