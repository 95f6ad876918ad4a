#pragma once

#include <QString>
#include <QStringList>

namespace horavel {

// The arguments the program takes, read before anything else starts, so that --help and --version answer without
// a display and without touching the ledger.
struct LaunchOptions {
    bool qa = false;      // the QA ledger folder
    bool atLogin = false; // started by the desktop's autostart entry
    bool help = false;
    bool version = false;
    QString error; // an argument that is not one of ours; empty when all were understood

    static LaunchOptions parse(const QStringList& arguments);
    // What --help prints.
    static QString helpText();

    // The argument the autostart entry starts the program with.
    static QString atLoginArgument() { return QStringLiteral("--autostart"); }
};

} // namespace horavel
