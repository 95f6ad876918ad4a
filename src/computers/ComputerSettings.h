#pragma once

#include <QString>

namespace horavel {

// This computer's part in sharing, kept in its own settings (~/.config/Palix/Horavel.conf, group Computers), never
// in the shared folder: its random id, the name the other computers show, the folder shared (empty: not sharing),
// and the copy that last published from here.
struct ComputerSettings {
    QString id;
    QString name;
    QString folder;
    QString nonce;

    // Reads the settings of the normal or the QA copy; a missing id is made and kept at once, so it never changes
    // after. A missing name is the host name.
    static ComputerSettings load(bool qa);
    void save(bool qa) const;
    bool sharing() const { return !folder.isEmpty(); }
    static QString hostName();
};

} // namespace horavel
