#pragma once

#include "Entries.h"
#include "LedgerStore.h"
#include "ledger/Ledger.h"
#include "platform/Clock.h"
#include "platform/FilePicker.h"
#include "platform/FrontmostAppProbe.h"
#include "platform/IdleProbe.h"
#include "platform/RunningApp.h"
#include "reports/ActivityIndex.h"
#include "reports/Calendar.h"
#include "reports/Period.h"
#include "reports/Report.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace horavel {

// The one controller of the recorded time: it owns the ledger, samples the machine on every heartbeat, runs the
// user's commands, reports their outcome in message and storage problems in storageError, and keeps the ledger
// file up to date. Everything is called on the main thread; the durable file writes run on a thread of their own,
// so no call here waits on the disk (except waitForWrites).
//
// changed() is emitted after every change of the ledger, of message and of storageError.
class Tracker final : public QObject {
    Q_OBJECT

public:
    // What the tracker asks of the machine. All must outlive the tracker.
    struct Machine {
        Clock& clock;
        FrontmostAppProbe& frontmost;
        IdleProbe& idle;
        FilePicker& files;
    };

    // (display name, application identifier) as recorded.
    using AppIdentity = std::pair<QString, QString>;

    static constexpr Duration checkpointInterval = 5;
    // Between two readings the wall clock may drift from the steady clock by this much (NTP slews it); more, and it
    // was set.
    static constexpr Duration clockTolerance = 3;
    static constexpr qint64 qaIdleThreshold = 15;
    // How long the tracker waits for a write before the machine may sleep: logind's delay lasts 5 s by default.
    static constexpr std::chrono::milliseconds sleepWriteLimit{4000};

    // How store() writes (LedgerStore::Write). Whole writes come at the session's edges: stop, quit, sleep,
    // switch-away.
    using Write = LedgerStore::Write;

    // The ledger file as read and prepared for recording, made by preload().
    using Loaded = LedgerStore::Loaded;
    // Lets a read begun by preload() go on from the file's bytes to the ledger.
    class ReadGate;
    // A read of the ledger file on a thread of its own. The kernel is asked at once to bring the file into memory
    // (from a cold disk that is the long part); reading it and making a ledger of it (a year takes most of a second
    // of a core, and memory the interface's start also asks for) waits until the tracker's releaseRead(), or
    // holdLimit, so that on a small machine it does not compete with the interface's first paint.
    struct Preload {
        Preload() = default;
        // A read that does not wait (or that the caller holds back itself).
        Preload(std::future<std::unique_ptr<Loaded>> result) : result(std::move(result)) {}
        std::future<std::unique_ptr<Loaded>> result;
        std::shared_ptr<ReadGate> gate;
    };
    static constexpr std::chrono::milliseconds holdLimit{1000};
    // Starts reading the ledger file (the QA one with qa), so that a caller can do other start-up work meanwhile
    // and hand the read to the constructor.
    static Preload preload(bool qa);

    // Finds the ledger file (the QA one with qa), loads it, and closes a session left open by a previous run at
    // its last checkpoint. An unreadable file blocks every change and is never written, until the user has it read
    // again (useFileOnDisk).
    Tracker(bool qa, Machine machine, QObject* parent = nullptr);
    // The same with the file read by preload(qa); an empty read reads it here. When the read is still going on,
    // the tracker starts empty and loading(): the interface can show itself meanwhile, and the ledger arrives on
    // the main thread as soon as it is read (changed() is emitted), or when a command needs it first.
    Tracker(bool qa, Machine machine, Preload preloaded, QObject* parent = nullptr);
    // Waits for the last asked write to reach the disk.
    ~Tracker() override;

    // The ledger file's location for the given mode, under the user's data folder.
    static QString ledgerPath(bool qa);

    const Ledger& ledger() const { return m_ledger; }
    const QString& message() const { return m_message; }
    const QString& storageError() const { return m_storageError; }
    // Why the message's outcome came about where its own words keep to what the user can do (the reason a backup
    // was refused): shown in the message's tooltip and on horavel-cli's standard error.
    const QString& messageDetail() const { return m_messageDetail; }
    // The file that the storage error or the message names for the user to find (empty when they name none): the
    // ledger that could not be used, or where this computer's own history was kept.
    const QString& namedFile() const { return m_aside.isEmpty() ? m_namedFile : m_aside; }
    const QString& file() const { return m_store.file(); }
    bool blocked() const { return m_blocked; }
    // Another program changed the ledger file while this one held a newer history: recording stopped, the file on
    // disk was left as it is, and this history was kept in aside() (empty until it is on disk). Blocked meanwhile.
    bool conflicted() const { return m_conflicted; }
    const QString& aside() const { return m_aside; }
    // Reads the ledger file again, as at start-up, and records into it from now on: offered while blocked, once
    // nothing of this run's history can be lost (it is in the file kept aside). False when that is not so yet.
    bool useFileOnDisk();
    // The ledger is still being read: everything reads as an empty ledger until it arrives.
    bool loading() const { return m_loading; }
    // Takes the ledger in now if it is still being read, waiting for the read. Every command calls it first, so
    // that nothing acts on the empty ledger shown meanwhile.
    void ensureLoaded();
    // The interface has shown itself: the read may take the machine now.
    void releaseRead();
    const std::set<QString>& unavailable() const { return m_unavailable; }
    const AppIdentity& previousApp() const { return m_previousApp; }
    Instant lastWrite() const { return m_lastWrite; }
    bool dirty() const { return m_dirty; }

    bool running() const { return m_ledger.current.has_value(); }
    bool paused() const { return m_ledger.current && m_ledger.current->kind == Kind::pause; }
    Entries entries() const { return {m_ledger.history, m_ledger.current}; }
    const std::vector<RecurringTask>& tasks() const;

    // The heartbeat: app is the application known to be in front (from an activation event), none to ask the
    // machine. force writes at once instead of following the checkpoint rule.
    void tick(const std::optional<RunningApp>& app = std::nullopt, bool force = false);
    // Starts a session for the task (none: general tracking), or stops the running one whatever task is given.
    void toggle(const std::optional<RecurringTask>& task = std::nullopt);
    void stop();
    void pauseOrResume();
    // reason is "sleep" or "session"; the machine is unavailable while any reason holds.
    void availability(const QString& reason, bool available);
    // The application to credit: app (or the frontmost one) unless it is none or this program, else the last one.
    AppIdentity foreground(const std::optional<RunningApp>& app = std::nullopt);

    // Asks for a Strevo web backup and adds its new sessions; between sessions only. The outcome is in message.
    void importBackup();
    // The same import of a backup's bytes (horavel-cli reads them, and hands them to the running app). Does nothing
    // and returns false while blocked; otherwise the outcome is in message (a running session refuses it), and true
    // means the backup was taken, also when it held no new sessions.
    bool importBackupBytes(const QByteArray& backup);
    // The same of a file: only a regular file is read (a pipe or a device could hold the caller's thread without end),
    // and none larger than a backup can be.
    bool importBackupFile(const QString& file);
    // Asks where to save the report's rows as CSV and writes them there; the outcome is in message.
    void exportReport(const Report& report, Period period);
    // The same for CSV text made elsewhere (a report of several computers): the same panel, file name and messages.
    void exportCsv(const QByteArray& csv, Period period);

    // The report of the entries over a range, found through the history's index: cheap enough for every redraw.
    Report report(DateInterval range) const;
    // Counts every change of the ledger but a sample that only moved the open stretch's end: while it stays the
    // same, a report built earlier differs from a new one only by that stretch's added time.
    quint64 historyRevision() const { return m_historyRevision; }
    // Active seconds of the running session so far; 0 when none runs.
    Duration sessionActive() const;
    // Active seconds recorded for the task (by its identifier) in its current day or week.
    Duration currentHours(const RecurringTask& task) const;
    // The calendar that day and week ranges follow: the user's current one (read again at every tick, so that the
    // views' many queries each second do not each read the system's zone and locale) unless a fixed one is set.
    const Calendar& calendar() const { return m_calendar ? *m_calendar : m_systemCalendar; }
    // The clock every instant of the tracker comes from.
    const Clock& clock() const { return m_machine.clock; }
    void setCalendar(std::optional<Calendar> calendar) { m_calendar = std::move(calendar); }

    std::optional<RecurringTask> addTask(const QString& name, RepeatCadence cadence, const QString& project);
    void deleteTask(const RecurringTask& task);
    void restoreTask();
    void setThreshold(qint64 seconds);

    // Writes the ledger now, unless blocked. Returns at once; the outcome arrives in dirty and storageError.
    void store(Write how = Write::checkpoint);
    // Writes the ledger whole if anything is pending or the journal holds anything: at the session's edges.
    void fold();
    // The journal's size past which checkpoints write whole (LedgerStore::journalBound unless set): for tests and
    // benchmarks.
    void setJournalBound(qsizetype bytes) { m_store.setJournalBound(bytes); }
    // Blocks until the last asked write is on disk or has failed, and publishes its outcome. For termination and
    // for tests.
    void waitForWrites();
    // The same for at most limit (before the machine sleeps); false when a write was still running then.
    bool waitForWrites(std::chrono::milliseconds limit);

signals:
    void changed();

private:
    void load(bool qa, std::unique_ptr<Loaded> loaded);
    void loadWhenRead(std::future<std::unique_ptr<Loaded>> preloaded);
    void collectWrites();
    void setMessage(const QString& text, const QString& detail = QString());
    void setStorageError(const QString& text);
    // Every ledger operation goes through here, so that none is missed by the views or by the write bookkeeping.
    template<typename Change> void changeLedger(Change&& change)
    {
        change(m_ledger);
        ledgerChanged();
    }
    void ledgerChanged();
    void beginStretch(Instant now, const AppIdentity& app);
    // The wall clock's instant. Every reading of the tracker goes through here, so that a wall clock that was set
    // is noticed once, before the instant is used.
    Instant readClock();
    void clockSet(Instant lastAgreed, Instant now, Duration by);
    void conflict(const QString& change);
    void keepAside();

    Machine m_machine;
    Ledger m_ledger;
    QString m_message;
    QString m_storageError;
    QString m_namedFile;
    QString m_messageDetail;
    bool m_blocked = false;
    bool m_conflicted = false;
    bool m_keepingAside = false; // the history is being written aside
    QString m_aside;
    std::set<QString> m_unavailable;
    AppIdentity m_previousApp;
    Instant m_lastWrite;
    bool m_dirty = false;
    // The last reading on which the wall and the steady clock agreed.
    Instant m_agreedWall = 0;
    Duration m_agreedSteady = 0;

    ActivityIndex m_index;
    std::optional<Calendar> m_calendar;
    Calendar m_systemCalendar = Calendar::current();
    quint64 m_revision = 0; // counts ledger changes
    quint64 m_historyRevision = 0;
    std::optional<std::size_t> m_sampledFrom; // while a sample is taken: the history's length before it
    LedgerStore m_store;                      // its writer's thread must stop before anything it reports to goes away
    // While the ledger is read: the thread that waits for the read, and what it hands over (read once it ended).
    bool m_loading = false;
    bool m_qa = false;
    std::unique_ptr<Loaded> m_arrived;
    std::shared_ptr<ReadGate> m_readGate;
    std::thread m_loadWaiter; // last: joined before anything else goes away
};

} // namespace horavel
