#include "ImportCommand.h"

#include "Console.h"
#include "platform/FilePicker.h"
#include "platform/IdleProbe.h"
#include "platform/SingleInstance.h"
#include "platform/null/NullFrontmostAppProbe.h"
#include "tracking/Tracker.h"

#include <QFileInfo>
#include <QLockFile>

namespace horavel {

namespace {

// A starting app waits this long for the lock (and gives up after it); an import here takes far less.
constexpr int lockWaitMs = 5000;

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
    const QString path = QFileInfo(file).absoluteFilePath();
    QString error;
    const QString socket = SingleInstance::socketPath(qa, &error);
    if (socket.isEmpty()) {
        Console::err(tr("Cannot tell whether Horavel is running, so nothing was imported: %1").arg(error) + u'\n');
        return 1;
    }

    // Held until the import is written: an app starting meanwhile waits for it before it reads the ledger.
    QLockFile lock(SingleInstance::startupLockPath(socket));
    if (!lock.tryLock(lockWaitMs)) {
        Console::err(tr("Horavel is starting or another import is running. Try again in a moment.") + u'\n');
        return 1;
    }

    SingleInstance::ImportAnswer answer;
    switch (SingleInstance::askToImport(socket, path, &answer, &error)) {
    case SingleInstance::Delivery::answered:
        return answered(answer);
    case SingleInstance::Delivery::failed:
        Console::err(error + u'\n');
        return 1;
    case SingleInstance::Delivery::notRunning:
        break;
    }
    return importHere(qa, path);
}

int ImportCommand::importHere(bool qa, const QString& file)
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

    const bool taken = tracker.importBackupFile(file);
    // Nothing is left in the journal when this copy ends, as when the app quits.
    tracker.fold();
    tracker.waitForWrites();
    if (!tracker.storageError().isEmpty()) {
        Console::err(tr("The ledger could not be saved, so the backup was not imported.") + u'\n');
        return 1;
    }
    return answered({taken, tracker.message()});
}

} // namespace horavel
