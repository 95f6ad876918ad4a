#pragma once

#include "ComputerSettings.h"
#include "PeerReader.h"
#include "Publisher.h"
#include "reports/MergedReport.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QThread;
class QTimer;

namespace horavel {

class Tracker;

class OwnFolder;

// This computer among the others that share a folder, for the running app: it publishes the tracker's ledger into
// the folder (when a session stops, at the session's other edges, and every few minutes while one records) and
// reads the other computers' records, each on a thread of its own, so that neither delays the heartbeat or the
// strip, and a folder of another computer that does not answer never holds back publishing. The main thread never
// waits for either, except for a bounded time before the machine sleeps or the program ends. The views ask it for
// the computers known and for reports of all of them.
//
// changed() is emitted when the peers read, the settings or the problems to show change.
class Computers final : public QObject {
    Q_OBJECT

public:
    // How often a running session is published, and the other computers read when nothing tells of a change.
    static constexpr std::chrono::seconds publishInterval{180};
    static constexpr std::chrono::seconds readInterval{30};
    // Stretches the main thread copies for a publication in one turn of its event loop (a few milliseconds).
    static constexpr std::size_t copyBudget = 20000;

    Computers(bool qa, Tracker& tracker, QObject* parent = nullptr);
    ~Computers() override;

    bool sharing() const { return m_settings.sharing(); }
    const QString& folder() const { return m_settings.folder; }
    Computer thisComputer() const { return {m_settings.id, m_settings.name, true}; }
    // This computer, then every other one known, by name.
    std::vector<Computer> list() const;
    const Peers& peers() const { return *m_peers; }

    // Starts sharing through the folder (empty: stops; nothing is deleted).
    void setFolder(const QString& folder);
    void setName(const QString& name);
    // Takes a new id (after a copy of this computer's settings was found publishing as it) and publishes the whole
    // history under it.
    void makeNewComputer();
    // The settings changed outside (horavel-cli computers …): follow them.
    void reload();

    // Publishes the ledger now, if anything changed since the last publication.
    void publish();
    // Waits up to limit for the publication under way, and the one asked for meanwhile (before the machine sleeps,
    // or the program ends). False when the limit came first.
    bool waitForPublish(std::chrono::milliseconds limit);
    // Reads the other computers again now.
    void readPeers();

    // The end of the last stretch this computer published (0: none yet).
    Instant lastPublished() const { return m_publisher ? m_publisher->lastEnd() : 0; }
    // Why this computer does not publish, when it does not (empty otherwise).
    QString ownProblem() const;
    // Another copy publishes as this computer: publishing stopped.
    bool duplicate() const { return m_duplicate; }
    // What the message line says: other computers that could not be read, a duplicate, clocks ahead, a failed
    // publication. Empty when all is well.
    QStringList problems() const;

    // The report of the range over every computer (only: the one with this id).
    MergedReport report(DateInterval range, const std::optional<QString>& only = std::nullopt) const;

    // Bytes this copy wrote into the shared folder: for benchmarks.
    qint64 bytesPublished() const { return m_bytesPublished; }

signals:
    void changed();

private:
    // Where the threads' answers go: nowhere once this is gone (a thread that does not end in time is left).
    struct Link;
    template<typename F> static void post(const std::shared_ptr<Link>& link, F answer);
    void restart();
    void survey();
    void copyMore();
    void send(Publication publication);
    void trackerChanged();
    void published(const Publication::Outcome& outcome);
    void peersRead(Peers peers, const QStringList& folders);
    void watchFolders(const QStringList& wanted);

    bool m_qa;
    Tracker& m_tracker;
    ComputerSettings m_settings;
    std::unique_ptr<Publisher> m_publisher;
    std::shared_ptr<OwnFolder> m_folder;         // used on the publishing thread only
    std::shared_ptr<PeerReader> m_reader;        // used on the reading thread only
    std::shared_ptr<std::atomic<bool>> m_cancel; // stops the publications for this folder between files
    std::shared_ptr<Link> m_link;
    std::shared_ptr<const Peers> m_peers;
    QThread* m_publishThread = nullptr;
    QObject* m_publishWorker = nullptr; // lives on m_publishThread
    QThread* m_readThread = nullptr;
    QObject* m_readWorker = nullptr; // lives on m_readThread
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_publishTimer = nullptr;
    QTimer* m_readTimer = nullptr;
    QTimer* m_readSoon = nullptr;
    struct InFlight;
    std::optional<Publication> m_copying;      // the publication whose stretches the main thread copies, a part a turn
    std::unique_ptr<InFlight> m_inFlight;      // the publication under way
    std::optional<Publisher::Survey> m_survey; // of the folder, once read, until the publisher takes it
    bool m_surveying = false;
    bool m_gaveUpWaiting = false;
    bool m_neverPublished = true;
    bool m_publishAgain = false;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_duplicate = false;
    QString m_duplicateName;
    QString m_publishError;
    quint64 m_generation = 0; // counts restarts, so that answers for an earlier folder are dropped
    std::size_t m_seenHistory = 0;
    bool m_seenRunning = false;
    qint64 m_bytesPublished = 0;
};

} // namespace horavel
