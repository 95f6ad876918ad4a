#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace horavel {

// horavel-cli: parses the command and its options and runs it. Exit status 0 on success, 1 when the command was
// refused or failed (the reason on standard error), 2 for a usage error.
class CommandLine final {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum Status { success = 0, failure = 1, usage = 2 };

    // arguments as the process got them, the program's name first.
    static int run(const QStringList& arguments);
};

} // namespace horavel
