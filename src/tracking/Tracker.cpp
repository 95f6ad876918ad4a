#include "Tracker.h"

#include "DurableFile.h"
#include "LedgerTime.h"
#include "ledger/FreedPages.h"
#include "ledger/LedgerReader.h"
#include "reports/BrowserImport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

namespace {

// Texts recorded in the ledger: they are data, not interface text, so they are never translated.
const QString unknownAppName = QStringLiteral("Unknown app");
const QString unknownAppID = QStringLiteral("unknown");
const QString unnamedApp = QStringLiteral("Unnamed app");
const QString unavailableName = QStringLiteral("Computer unavailable");
const QString pausedName = QStringLiteral("Paused");

// Long before any instant the clock can give, so the first checkpoint is never held back.
constexpr Instant distantPast = -63114076800.0; // 0001-01-01T00:00:00Z

} // namespace

Tracker::Tracker(bool qa, Machine machine, QObject* parent) : Tracker(qa, machine, {}, parent) {}

class Tracker::ReadGate {
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

Tracker::Tracker(bool qa, Machine machine, Preload read, QObject* parent)
    : QObject(parent), m_machine(machine), m_previousApp(unknownAppName, unknownAppID), m_lastWrite(distantPast),
      m_store(ledgerPath(qa),
              [this] { QMetaObject::invokeMethod(this, &Tracker::collectWrites, Qt::QueuedConnection); })
{
    m_qa = qa;
    m_agreedWall = m_machine.clock.now();
    m_agreedSteady = m_machine.clock.steady();
    m_readGate = std::move(read.gate);
    std::future<std::unique_ptr<Loaded>>& preloaded = read.result;
    if (preloaded.valid() && preloaded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        loadWhenRead(std::move(preloaded));
        return;
    }
    std::unique_ptr<Loaded> loaded = preloaded.valid() ? preloaded.get() : nullptr;
    if (!loaded || loaded->file != file()) loaded = Loaded::read(file());
    load(qa, std::move(loaded));
}

void Tracker::loadWhenRead(std::future<std::unique_ptr<Loaded>> preloaded)
{
    m_loading = true;
    m_loadWaiter = std::thread([this, read = std::move(preloaded)]() mutable {
        std::unique_ptr<Loaded> loaded = read.get();
        if (loaded->file != file()) {
            loaded = Loaded::read(file());
            returnFreedPages();
        }
        m_arrived = std::move(loaded); // handed over by the join in ensureLoaded
        QMetaObject::invokeMethod(this, &Tracker::ensureLoaded, Qt::QueuedConnection);
    });
}

void Tracker::releaseRead()
{
    if (m_readGate) m_readGate->open();
}

void Tracker::ensureLoaded()
{
    if (!m_loading) return;
    releaseRead();
    m_loadWaiter.join();
    m_loading = false;
    load(m_qa, std::move(m_arrived));
    ++m_revision;
    emit changed();
}

Tracker::Preload Tracker::preload(bool qa)
{
    Preload read;
    read.gate = std::make_shared<ReadGate>();
    read.result = std::async(std::launch::async, [file = ledgerPath(qa), gate = read.gate] {
        if (const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            ::close(fd);
        }
        gate->wait(holdLimit);
        std::unique_ptr<Loaded> loaded = Loaded::read(file);
        returnFreedPages();
        return loaded;
    });
    return read;
}

Tracker::~Tracker()
{
    releaseRead();
    if (m_loadWaiter.joinable()) m_loadWaiter.join();
    m_store.waitUntilIdle();
}

QString Tracker::ledgerPath(bool qa)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = qa ? QStringLiteral("Horavel QA") : QStringLiteral("Strevo");
    return QDir(base).filePath(folder + QStringLiteral("/ledger.json"));
}

void Tracker::load(bool qa, std::unique_ptr<Loaded> loaded)
{
    StoredLedger& stored = loaded->stored;
    if (stored.missing) {
        if (qa) m_ledger.idleThreshold = qaIdleThreshold;
        // A journal without its file extends nothing; the first write replaces it.
        m_store.expectMissing();
        return;
    }
    if (!stored.ledger) {
        qWarning("Ledger %s not loaded: %s", qPrintable(file()), qPrintable(stored.reason));
        if (stored.fd >= 0) ::close(stored.fd);
        m_blocked = true;
        m_storageError = stored.refusal(file());
        m_namedFile = file();
        return;
    }

    m_ledger = std::move(*stored.ledger);
    m_index = std::move(loaded->index);
    bool recovered = false;
    if (m_store.adopt(*loaded, m_ledger)) {
        ++m_revision;
        m_dirty = true;
    }
    if (m_ledger.current) {
        // The process ended while a session was open: close it where the disk last saw it, inventing no time.
        const Instant checkpoint = m_ledger.current->end;
        m_ledger.close(checkpoint);
        m_ledger.startedAt.reset();
        ledgerChanged();
        recovered = true;
        // Read again at the user's word, the file's own story comes first: what became of this computer's history.
        if (m_message.isEmpty()) m_message = tr("Recovered your last session through its most recent checkpoint.");
    }
    if (m_dirty || m_ledger.current || recovered) store(Write::whole);
}

const std::vector<RecurringTask>& Tracker::tasks() const
{
    static const std::vector<RecurringTask> none;
    return m_ledger.recurringTasks ? *m_ledger.recurringTasks : none;
}

Tracker::AppIdentity Tracker::foreground(const std::optional<RunningApp>& app)
{
    const std::optional<RunningApp> front = app ? app : m_machine.frontmost.frontmost();
    if (front && !front->self) {
        // A blank text names nothing, so it takes the fallback like a missing one.
        const bool named = front->name && !front->name->isEmpty();
        const bool identified = front->identifier && !front->identifier->isEmpty();
        m_previousApp = {named ? *front->name : unnamedApp,
                         identified ? *front->identifier : QStringLiteral("pid-%1").arg(front->processID)};
    }
    return m_previousApp;
}

void Tracker::tick(const std::optional<RunningApp>& app, bool force)
{
    if (m_loading) return; // no session can run before the ledger is in
    if (!m_calendar) m_systemCalendar = Calendar::current();
    const AppIdentity front = foreground(app);
    const Instant now = readClock();

    if (!running() || paused() || !m_unavailable.empty()) {
        // Nothing to sample; only a write that failed earlier is tried again.
        if (m_dirty && now - m_lastWrite >= checkpointInterval) store();
        return;
    }

    // An unknown idle time never starts idle: the ledger counts a sample without a number as active.
    const Duration idle = m_machine.idle.idleSeconds().value_or(std::numeric_limits<Duration>::quiet_NaN());
    const QUuid before = m_ledger.current->id;
    m_sampledFrom = m_ledger.history.size();
    changeLedger([&](Ledger& l) { l.sample(now, idle, front.first, front.second); });
    m_dirty = true;

    const QUuid after = m_ledger.current ? m_ledger.current->id : QUuid();
    if (force || after != before || now - m_lastWrite >= checkpointInterval) store();
}

Instant Tracker::readClock()
{
    const Instant wall = m_machine.clock.now();
    const Duration steady = m_machine.clock.steady();
    const Duration set = wall - (m_agreedWall + (steady - m_agreedSteady));
    const Instant lastAgreed = m_agreedWall;
    m_agreedWall = wall;
    m_agreedSteady = steady;
    if (!(std::abs(set) > clockTolerance)) return wall;
    // The checkpoint rule measures real time: in the new wall time, the last write was as long ago as it really was.
    m_lastWrite += set;
    clockSet(lastAgreed, wall, set);
    return wall;
}

// The wall clock was set (by hand, by NTP correcting a dead clock battery, by a virtual machine resumed): the
// stretch being recorded ends at the last instant both clocks agreed on, so that nothing recorded before is lost
// and the jump is counted nowhere, and recording goes on as a new session from the new wall time. A new session,
// not a gap in the old one: each session stays one unbroken chain, and its time since it started stays true.
void Tracker::clockSet(Instant lastAgreed, Instant now, Duration by)
{
    if (!running()) {
        qInfo("The wall clock was set by %+.0f s", by);
        return;
    }
    qWarning("The wall clock was set by %+.0f s: the running session ends at its last instant before, and goes on as "
             "a new one",
             by);
    const Activity open = *m_ledger.current;
    changeLedger([&](Ledger& l) {
        l.close(lastAgreed);
        l.startedAt.reset();
        if (m_blocked) return; // recording is stopping (another program changed the file): nothing goes on
        l.startedAt = now;
        l.transition(now, open.kind, open.name, open.appID);
    });
    m_dirty = true;
    if (!m_blocked) store();
}

void Tracker::beginStretch(Instant now, const AppIdentity& app)
{
    if (m_unavailable.empty())
        changeLedger([&](Ledger& l) { l.transition(now, Kind::app, app.first, app.second); });
    else
        changeLedger([&](Ledger& l) { l.transition(now, Kind::sleep, unavailableName, std::nullopt); });
}

void Tracker::toggle(const std::optional<RecurringTask>& task)
{
    ensureLoaded();
    if (m_blocked) return;
    if (running()) {
        stop();
        return;
    }
    const AppIdentity front = foreground();
    const Instant now = readClock();
    changeLedger([&](Ledger& l) {
        l.project = task ? task->project : std::nullopt;
        l.task = task ? std::optional(task->name) : std::nullopt;
        l.recurringTaskID = task ? std::optional(task->id) : std::nullopt;
        l.startedAt = now;
    });
    beginStretch(now, front);
    setMessage(QString());
    store();
}

void Tracker::stop()
{
    ensureLoaded();
    if (!running()) {
        fold();
        return;
    }
    tick();
    const Instant now = readClock();
    changeLedger([&](Ledger& l) {
        l.close(now);
        l.startedAt.reset();
    });
    setMessage(tr("Session stopped."));
    store(Write::whole);
}

void Tracker::pauseOrResume()
{
    ensureLoaded();
    if (!running() || m_blocked) return;
    if (paused()) {
        const AppIdentity front = foreground();
        beginStretch(readClock(), front);
    } else {
        tick();
        const Instant now = readClock();
        changeLedger([&](Ledger& l) { l.transition(now, Kind::pause, pausedName, std::nullopt); });
    }
    store();
}

void Tracker::availability(const QString& reason, bool available)
{
    ensureLoaded();
    const bool wasEmpty = m_unavailable.empty();
    if (available) {
        m_unavailable.erase(reason);
    } else {
        // Sample the last stretch before the machine goes away.
        if (wasEmpty) tick();
        m_unavailable.insert(reason);
    }
    if (!running() || paused() || wasEmpty == m_unavailable.empty()) {
        // Before sleep or a switch to another user, the file is brought up to date whatever runs.
        if (!available) fold();
        return;
    }

    const AppIdentity front = foreground();
    beginStretch(readClock(), front);
    store(available ? Write::checkpoint : Write::whole);
}

std::optional<RecurringTask> Tracker::addTask(const QString& name, RepeatCadence cadence, const QString& project)
{
    ensureLoaded();
    if (m_blocked) return std::nullopt;
    std::optional<RecurringTask> added = m_ledger.addRecurringTask(name, cadence, project);
    if (!added) return std::nullopt;
    ledgerChanged();
    store();
    return added;
}

void Tracker::deleteTask(const RecurringTask& task)
{
    ensureLoaded();
    if (m_blocked) return;
    if (running() && m_ledger.recurringTaskID == task.id) return;
    changeLedger([&](Ledger& l) { l.deleteTask(task.id); });
    setMessage(tr("Task removed. Its recorded time is still in your reports."));
    store();
}

void Tracker::restoreTask()
{
    ensureLoaded();
    if (m_blocked) return;
    if (!m_ledger.restoreLastTask()) {
        setMessage(tr("Rename or delete the active task with the same name before restoring."));
        return;
    }
    ledgerChanged();
    setMessage(tr("Task restored."));
    store();
}

void Tracker::setThreshold(qint64 seconds)
{
    ensureLoaded();
    if (m_blocked || running()) return;
    changeLedger([&](Ledger& l) { l.idleThreshold = seconds; });
    store();
}

void Tracker::importBackup()
{
    ensureLoaded();
    if (m_blocked || running()) return;
    const std::optional<QString> path = m_machine.files.openFile(tr("Import Strevo web backup"), FileType::json);
    if (path) importBackupFile(*path);
}

namespace {

// Opened without waiting for a writer (a FIFO) and refused unless it is a regular file.
BackupRead readBackupFile(const QString& path)
{
    BackupRead result;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        ::close(fd);
        return result;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        result.error = file.errorString();
        ::close(fd);
        return result;
    }
    return readBackup(file);
}

} // namespace

bool Tracker::importBackupFile(const QString& path)
{
    ensureLoaded();
    if (m_blocked) return false;
    if (running()) return importBackupBytes({}); // says why it is refused, without touching the file
    const BackupRead read = readBackupFile(path);
    if (!read.ok()) {
        qWarning("Backup %s not imported: %s", qPrintable(path),
                 read.outcome == BackupRead::Outcome::tooLarge ? "larger than any backup" : qPrintable(read.error));
        setMessage(tr("Couldn’t import this file. Choose a Strevo web JSON backup."),
                   read.outcome == BackupRead::Outcome::tooLarge ? tr("It is larger than any Strevo web backup.")
                                                                 : read.error);
        return false;
    }
    return importBackupBytes(read.bytes);
}

bool Tracker::importBackupBytes(const QByteArray& backup)
{
    ensureLoaded();
    if (m_blocked) return false;
    if (running()) {
        setMessage(tr("Stop the running session before importing a backup."));
        return false;
    }
    const ImportResult result = importBrowser(m_ledger, backup, readClock());
    switch (result.outcome) {
    case ImportOutcome::added:
        if (result.added == 0) {
            // Identifiers of sessions without length are still new: kept, a later backup that gives such a
            // session a length cannot bring it in.
            if (result.remembered > 0) store();
            setMessage(tr("No new sessions in this backup."));
            return true;
        }
        ledgerChanged();
        setMessage(result.added == 1 ? tr("Imported 1 web session.")
                                     : tr("Imported %1 web sessions.").arg(result.added));
        store();
        return true;
    case ImportOutcome::overlappingTime:
        setMessage(tr("Backup has overlapping sessions. No time was imported."));
        return false;
    case ImportOutcome::invalid:
        qWarning("Backup not imported: %s", qPrintable(result.error));
        setMessage(tr("Couldn’t import this file. Choose a Strevo web JSON backup."), result.error);
        return false;
    }
    return false;
}

void Tracker::exportReport(const Report& report, Period period)
{
    ensureLoaded();
    if (report.rows().empty()) return;
    // The report points into the ledger, and heartbeats keep recording while the save panel is open: a new stretch
    // can move the history. Take the rows as they are now, before the panel.
    exportCsv(report.csv().toUtf8(), period);
}

void Tracker::exportCsv(const QByteArray& csv, Period period)
{
    ensureLoaded();
    const QString unit = QString::fromLatin1(rawValue(period)).toLower().replace(u' ', u'-');
    const std::optional<QString> path = m_machine.files.saveFile(tr("Export activity"), FileType::commaSeparatedText,
                                                                 QStringLiteral("Palix-activity-%1.csv").arg(unit));
    if (!path) return;

    QString error;
    if (DurableFile::write(*path, {csv}, &error)) {
        setMessage(tr("Activity report exported."));
    } else {
        qWarning("Activity not exported to %s: %s", qPrintable(*path), qPrintable(error));
        setMessage(tr("Couldn’t save the CSV. Choose a writable location and try again."));
    }
}

Report Tracker::report(DateInterval range) const
{
    return LedgerTime::report(m_ledger, m_index, range);
}

Duration Tracker::sessionActive() const
{
    return LedgerTime::sessionActive(m_ledger, m_index, m_machine.clock.now());
}

Duration Tracker::currentHours(const RecurringTask& task) const
{
    return LedgerTime::currentHours(m_ledger, m_index, task, m_machine.clock.now(), calendar());
}

void Tracker::store(Write how)
{
    ensureLoaded();
    if (m_conflicted) {
        keepAside();
        return;
    }
    if (m_blocked) return;
    m_dirty = true;
    m_lastWrite = readClock();
    QString error;
    if (!m_store.write(m_ledger, m_revision, how, &error)) {
        qWarning("Ledger not written: %s", qPrintable(error));
        setStorageError(tr("Changes could not be saved. Keep the app open while it retries."));
    }
}

void Tracker::fold()
{
    ensureLoaded();
    if (m_dirty || m_store.journalHolds()) store(Write::whole);
}

void Tracker::waitForWrites()
{
    waitForWrites(std::chrono::milliseconds::max());
}

bool Tracker::waitForWrites(std::chrono::milliseconds limit)
{
    ensureLoaded();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        limit == std::chrono::milliseconds::max() ? Clock::time_point::max() : Clock::now() + limit;
    // An outcome can ask for the text to be written again (whole, or aside): wait for that one too.
    for (quint64 waited = 0; waited != m_store.askedTicket();) {
        waited = m_store.askedTicket();
        const bool idle = m_store.waitUntilIdle(deadline);
        collectWrites();
        if (!idle) return false;
    }
    return true;
}

void Tracker::collectWrites()
{
    const LedgerStore::Collected written = m_store.collect(m_revision);
    if (written.conflict && !m_conflicted) conflict(written.change);
    if (m_conflicted) {
        if (!written.aside.isEmpty()) {
            m_keepingAside = false;
            m_aside = written.aside;
            m_dirty = false;
            qWarning("Ledger %s: this program's history is kept in %s", qPrintable(file()), qPrintable(m_aside));
            m_namedFile = m_aside;
            setStorageError(tr("Another program changed %1, so Horavel stopped recording and left that file as it "
                               "is. Its own history is kept in %2.")
                                .arg(file(), m_aside));
        } else if (!written.asideError.isEmpty()) {
            m_keepingAside = false;
            qWarning("History not kept beside %s: %s", qPrintable(file()), qPrintable(written.asideError));
            setStorageError(tr("Another program changed %1, so Horavel stopped recording. Its own history could "
                               "not be saved beside it yet: keep the app open while it retries.")
                                .arg(file()));
        }
        return;
    }
    if (!written.error.isEmpty()) {
        qWarning("Ledger not written to %s: %s", qPrintable(file()), qPrintable(written.error));
        setStorageError(tr("Changes could not be saved. Keep the app open while it retries."));
    } else if (written.any) {
        if (written.clean) m_dirty = false;
        setStorageError(QString());
    }
    if (written.rewrite) store(Write::whole);
}

// The file on disk is not the one this program last wrote or read: another program restored, edited, replaced or
// removed it. Neither version may be lost, so nothing is written over it; recording stops, and this run's history
// goes into a file of its own beside it until the user chooses.
void Tracker::conflict(const QString& change)
{
    qWarning("Ledger %s: %s since this program last wrote or read it; it is left as it is", qPrintable(file()),
             qPrintable(change));
    m_conflicted = true;
    m_blocked = true;
    if (running()) {
        const Instant now = readClock();
        changeLedger([&](Ledger& l) {
            l.close(now);
            l.startedAt.reset();
        });
    }
    m_storageError = tr("Another program changed %1, so Horavel stopped recording and left that file as it is. "
                        "Keep the app open while it saves its own history beside it.")
                         .arg(file());
    m_namedFile = file();
    emit changed();
    keepAside();
}

void Tracker::keepAside()
{
    if (!m_aside.isEmpty() || m_keepingAside) return;
    m_dirty = true;
    m_lastWrite = readClock();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64((m_lastWrite + unixEpochToReference) * 1000.0));
    // Named so that nothing takes it for the ledger (not ledger.json, nor one of its temporary files).
    const QString name = QStringLiteral("ledger (this computer, %1).json").arg(at.toString(u"yyyy-MM-dd HH.mm"));
    QString error;
    if (!m_store.keepAside(m_ledger, QFileInfo(file()).dir().filePath(name), &error)) {
        qWarning("History not kept beside %s: %s", qPrintable(file()), qPrintable(error));
        return;
    }
    m_keepingAside = true;
}

bool Tracker::useFileOnDisk()
{
    ensureLoaded();
    if (!m_blocked) return false;
    waitForWrites();
    if (m_conflicted && m_aside.isEmpty()) return false; // this run's history is not on disk yet
    qInfo("Reading %s again, as the user asked", qPrintable(file()));
    m_blocked = false;
    m_conflicted = false;
    m_storageError.clear();
    // Say what became of this computer's history, which the file on disk may not hold.
    m_message =
        m_aside.isEmpty()
            ? QString()
            : tr("Reading %1 again; this computer's history stays in %2.").arg(QFileInfo(file()).fileName(), m_aside);
    m_namedFile = m_aside;
    m_aside.clear();
    m_dirty = false;
    m_ledger = Ledger();
    m_index = ActivityIndex();
    ledgerChanged();
    loadWhenRead(std::async(std::launch::async, [path = file()] {
        std::unique_ptr<Loaded> loaded = Loaded::read(path);
        returnFreedPages();
        return loaded;
    }));
    return true;
}

void Tracker::ledgerChanged()
{
    ++m_revision;
    // A sample that began no stretch only moved the open one's end.
    if (m_sampledFrom != m_ledger.history.size()) ++m_historyRevision;
    m_sampledFrom.reset();
    m_index.update(m_ledger.history);
    emit changed();
}

void Tracker::setMessage(const QString& text, const QString& detail)
{
    m_message = text;
    m_messageDetail = detail;
    if (m_storageError.isEmpty()) m_namedFile.clear(); // the new word names no file
    emit changed();
}

void Tracker::setStorageError(const QString& text)
{
    if (m_storageError == text) return;
    m_storageError = text;
    emit changed();
}

} // namespace horavel
