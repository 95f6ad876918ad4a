/*
 * Sorts the command line into the fields of one struct in a single pass and supplies the help
 * text. Parsing prints nothing and ends nothing: acting on the result is left to the caller.
 */
#include "LaunchOptions.h"

#include <QCoreApplication>

namespace horavel {

LaunchOptions LaunchOptions::parse(const QStringList& arguments)
{
    LaunchOptions options;
    // Starts at 1 because the first entry is the program's own name. Only the first unknown
    // argument is kept: "--foo --qa --bar" gives the error "--foo" and still sets qa.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--qa")
            options.qa = true;
        else if (a == atLoginArgument())
            options.atLogin = true;
        else if (a == u"-h" || a == u"--help")
            options.help = true;
        else if (a == u"--version")
            options.version = true;
        // Qt's own options (-platform, -display, -style, ...) are taken by the application object; the rest are
        // reported but do not keep the tracker from starting.
        else if (options.error.isEmpty())
            options.error = a;
    }
    return options;
}

QString LaunchOptions::helpText()
{
    // Looked up at each call, so the text stays English unless a translation is installed by then.
    return QCoreApplication::translate(
        "LaunchOptions",
        "Usage: horavel [--qa] [--autostart]\n"
        "\n"
        "Horavel, a personal time tracker: a tray icon, a floating timer strip and a workspace window. Once a\n"
        "session runs it records which application is in front and whether you are idle, every second, in one\n"
        "ledger. Starting it again while it runs brings the running copy's workspace forward.\n"
        "\n"
        "Options:\n"
        "  --qa           use the QA ledger, with a 15-second idle threshold for a new one\n"
        "  --autostart    started at login: open collapsed to the strip unless the workspace was left open\n"
        "  -h, --help     show this help\n"
        "  --version      show the version\n");
}

} // namespace horavel
