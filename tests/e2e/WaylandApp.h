#pragma once

#include "../cli/CliFixture.h"
#include "tracking/LedgerJournal.h"

#include <optional>

namespace horavel::testing {

// The program in the Wayland session beside the test (scripts/with-wayland), started as a user's session starts it:
// the test's data folder and a runtime folder of its own (its single-instance socket), the private session's bus,
// the compositor reached by path, and the Qt platform chosen by the program for the desktop. Ended with the object.
struct WaylandApp {
    CliFixture cli;
    QProcess process;

    explicit WaylandApp(const QStringList& arguments = {QStringLiteral("--qa")})
    {
        cli.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QProcessEnvironment env = cli.environment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + qEnvironmentVariable("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(HORAVEL_APP), arguments);
    }
    // Stops the session, ends the program (its last write is on the disk then) and reads what it recorded; none when
    // the stop was refused, the program did not end or the ledger does not read.
    std::optional<Ledger> stopAndRead()
    {
        if (cli.run({QStringLiteral("--qa"), QStringLiteral("stop")}).exitCode != 0) return std::nullopt;
        process.terminate();
        if (!process.waitForFinished(15000)) return std::nullopt;
        return StoredLedger::read(cli.ledgerPath(true), false).ledger;
    }
    ~WaylandApp()
    {
        process.terminate();
        process.waitForFinished(15000);
    }
};

} // namespace horavel::testing
