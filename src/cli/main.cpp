#include "CommandLine.h"

#include <QCoreApplication>
#include <unistd.h>

int main(int argc, char* argv[])
{
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("horavel-cli"));
        QCoreApplication::setApplicationVersion(QStringLiteral(HORAVEL_VERSION));
        status = horavel::CommandLine::run(app.arguments());
    }
    // Everything is written and closed by now (the console is unbuffered, files are made durable). Qt's D-Bus thread
    // would go on reading from the bus while exit() takes down the types it decodes with, and print warnings into
    // the command's errors, so the process ends here without the exit handlers.
    ::_exit(status);
}
