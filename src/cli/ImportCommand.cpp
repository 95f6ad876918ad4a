#include "ImportCommand.h"

#include "Console.h"
#include "platform/FilePicker.h"
#include "platform/IdleProbe.h"
#include "platform/SingleInstance.h"
#include "platform/null/NullFrontmostAppProbe.h"
#include "reports/BrowserImport.h"
#include "tracking/Tracker.h"

#include <QFile>
#include <QLockFile>

namespace horavel {

namespace {

// The lock is held by a copy starting (for a moment) or another import writing the ledger (a few seconds with years
// of history): past this, something else is wrong, and the import is better given up than left hanging.
constexpr int lockWaitMs = 20000;

// No panel is ever shown: the file comes from the command line.
class NoFilePicker final : public FilePicker {
public:
    std::optional<QString> openFile(const QString&, FileType) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, FileType, const QString&) override { return std::nullopt; }
};

// Nothing is sampled here: no session runs during an import.
class NoIdleProbe final : public IdleProbe {
public:
    std::optional<Duration> idleSeconds() override { return std::nullopt; }
};

int answered(const SingleInstance::ImportAnswer& answer)
{
    if (answer.ok) {
        Console::out(answer.message + u'\n');
        return 0;
    }
    Console::err(answer.message + u'\n');
    return 1;
}

} // namespace

int ImportCommand::run(bool qa, const QString& file)
{
    // All of the backup first, whatever it is (a file, a pipe that takes its time, process substitution): nothing is
    // held meanwhile, neither the start-up lock nor the running app's attention.
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        Console::err(tr("Cannot read %1: %2. Nothing was imported.").arg(file, input.errorString()) + u'\n');
        return 1;
    }
    const BackupRead read = readBackup(input);
    input.close();
    switch (read.outcome) {
    case BackupRead::Outcome::read:
        break;
    case BackupRead::Outcome::unreadable:
        Console::err(tr("Cannot read %1: %2. Nothing was imported.").arg(file, read.error) + u'\n');
        return 1;
    case BackupRead::Outcome::tooLarge:
        Console::err(tr("%1 is larger than %2 MB, which no Strevo web backup is. Nothing was imported.")
                         .arg(file)
                         .arg(maxBackupBytes >> 20) +
                     u'\n');
        return 1;
    }

    QString error;
    const QString socket = SingleInstance::socketPath(qa, &error);
    if (socket.isEmpty()) {
        Console::err(tr("Cannot tell whether Horavel is running, so nothing was imported: %1").arg(error) + u'\n');
        return 1;
    }

    // Held until the import is written: an app starting meanwhile waits for it before it reads the ledger. Only a
    // lock whose owner is gone is stale; a live one is waited for.
    QLockFile lock(SingleInstance::startupLockPath(socket));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(lockWaitMs)) {
        Console::err(tr("Horavel is starting or another import is running. Try again in a moment.") + u'\n');
        return 1;
    }

    SingleInstance::ImportAnswer answer;
    switch (SingleInstance::askToImport(socket, read.bytes, &answer, &error)) {
    case SingleInstance::Delivery::answered:
        return answered(answer);
    case SingleInstance::Delivery::failed:
        Console::err(error + u'\n');
        return 1;
    case SingleInstance::Delivery::notRunning:
        break;
    }
    return importHere(qa, read.bytes);
}

int ImportCommand::importHere(bool qa, const QByteArray& backup)
{
    SystemClock clock;
    NullFrontmostAppProbe frontmost;
    NoIdleProbe idle;
    NoFilePicker panels;
    Tracker tracker(qa, {clock, frontmost, idle, panels});
    if (tracker.blocked()) {
        Console::err(tracker.storageError() + u'\n');
        return 1;
    }
    // A session left open by a copy that ended is closed first, as the app does when it starts.
    if (!tracker.message().isEmpty()) Console::out(tracker.message() + u'\n');

    const bool taken = tracker.importBackupBytes(backup);
    // Nothing is left in the journal when this copy ends, as when the app quits.
    tracker.fold();
    tracker.waitForWrites();
    if (!tracker.storageError().isEmpty()) {
        Console::err(tr("The ledger could not be saved, so the backup was not imported.") + u'\n');
        return 1;
    }
    // The reason comes after the message, where the message alone would not say what was wrong with the file.
    const QString detail = tracker.messageDetail();
    return answered({taken, detail.isEmpty() ? tracker.message() : tracker.message() + u'\n' + detail});
}

} // namespace horavel
