#include "CommandLine.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("horavel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HORAVEL_VERSION));
    return horavel::CommandLine::run(app.arguments());
}
