#include "Computers.h"

#include "OwnFolder.h"
#include "ledger/FreedPages.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <future>
#include <mutex>

namespace horavel {

namespace {

// A clock this far ahead of this computer's is worth a word.
constexpr Instant clockSlack = 60;
// How long the end of the program waits for a thread to finish the file it is at, once told to stop.
constexpr std::chrono::milliseconds threadEndLimit{2000};

QThread* startThread(QObject* parent, const QString& name, QObject*& worker)
{
    auto* thread = new QThread(parent);
    thread->setObjectName(name);
    worker = new QObject;
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
    return thread;
}

// Ends the thread, waiting until the deadline. One that is still inside a call of the file system then (a share
// that does not answer) is left to end with the process, where nothing it does can reach the program any more.
void endThread(QThread* thread, std::chrono::steady_clock::time_point deadline)
{
    thread->quit();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (thread->wait(QDeadlineTimer(std::max<qint64>(0, left.count())))) return;
    qWarning("The %s thread did not end in time; it is left to end with the program", qPrintable(thread->objectName()));
    // Kept where a leak check finds it, to the end of the process (a vector of its own would be freed before).
    static auto* leftBehind = new std::vector<QThread*>;
    thread->setParent(nullptr);
    leftBehind->push_back(thread);
}

} // namespace

struct Computers::InFlight {
    std::shared_future<Publication::Outcome> outcome;
};

struct Computers::Link {
    std::mutex mutex;
    Computers* to = nullptr;
};

template<typename F> void Computers::post(const std::shared_ptr<Link>& link, F answer)
{
    // Posting under the lock: the destructor takes it before anything of this object goes, and Qt drops the events
    // posted to an object that is deleted.
    const std::lock_guard lock(link->mutex);
    if (link->to) QMetaObject::invokeMethod(link->to, std::move(answer), Qt::QueuedConnection);
}

Computers::Computers(bool qa, Tracker& tracker, QObject* parent)
    : QObject(parent), m_qa(qa), m_tracker(tracker), m_settings(ComputerSettings::load(qa)),
      m_link(std::make_shared<Link>()), m_peers(std::make_shared<Peers>())
{
    m_link->to = this;
    m_publishThread = startThread(this, QStringLiteral("publishing"), m_publishWorker);
    m_readThread = startThread(this, QStringLiteral("reading"), m_readWorker);

    m_publishTimer = new QTimer(this);
    m_publishTimer->setInterval(publishInterval);
    connect(m_publishTimer, &QTimer::timeout, this, &Computers::publish);
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(readInterval);
    connect(m_readTimer, &QTimer::timeout, this, &Computers::readPeers);
    m_readSoon = new QTimer(this);
    m_readSoon->setSingleShot(true);
    m_readSoon->setInterval(1000); // a sync tool renames several files in a row
    connect(m_readSoon, &QTimer::timeout, this, &Computers::readPeers);
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_readSoon, qOverload<>(&QTimer::start));

    connect(&m_tracker, &Tracker::changed, this, &Computers::trackerChanged);
    restart();
}

Computers::~Computers()
{
    // The session's end reaches the other computers when it can (unless the end of the program just waited for it
    // in vain).
    if (!m_gaveUpWaiting) waitForPublish(std::chrono::milliseconds(4000));
    if (m_cancel) *m_cancel = true;
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->to = nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + threadEndLimit;
    endThread(m_publishThread, deadline);
    endThread(m_readThread, deadline);
}

void Computers::restart()
{
    // A publication under way belongs to the folder left: it stops at its next file, and its answer is dropped with
    // the generation. Whatever runs next for a folder (its survey) runs on the same thread after it.
    if (m_cancel) *m_cancel = true;
    m_cancel.reset();
    m_copying.reset();
    m_inFlight.reset();
    ++m_generation;
    m_publisher.reset();
    m_folder.reset();
    m_survey.reset();
    m_surveying = false;
    m_reader.reset();
    m_peers = std::make_shared<Peers>();
    m_duplicate = false;
    m_duplicateName.clear();
    m_publishError.clear();
    m_publishAgain = m_readAgain = false;
    if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
    m_publishTimer->stop();
    m_readTimer->stop();
    if (sharing()) {
        // Each running copy publishes under a nonce of its own; the one before it is kept, so that its manifest is
        // known as this computer's own and another copy's is not.
        const QString previous = m_settings.nonce;
        m_settings.nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_settings.save(m_qa);
        m_publisher =
            std::make_unique<Publisher>(m_settings.folder, m_settings.id, m_settings.name, m_settings.nonce, previous);
        m_folder = std::make_shared<OwnFolder>(m_settings.folder, m_settings.id);
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        m_reader = std::make_shared<PeerReader>(m_settings.folder, m_settings.id);
        m_readTimer->start();
        watchFolders({m_settings.folder});
        readPeers();
        survey();
    }
    emit changed();
}

void Computers::watchFolders(const QStringList& wanted)
{
    if (!sharing()) return;
    QStringList missing;
    const QStringList watched = m_watcher->directories();
    for (const QString& path : wanted)
        if (!watched.contains(path)) missing << path;
    if (!missing.isEmpty()) m_watcher->addPaths(missing);
}

std::vector<Computer> Computers::list() const
{
    return computerList(thisComputer(), *m_peers);
}

void Computers::setFolder(const QString& folder)
{
    m_settings = ComputerSettings::load(m_qa);
    m_settings.folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    m_settings.save(m_qa);
    restart();
}

void Computers::setName(const QString& name)
{
    if (name.trimmed().isEmpty()) return;
    m_settings = ComputerSettings::load(m_qa);
    m_settings.name = name.trimmed();
    m_settings.save(m_qa);
    if (m_publisher) {
        m_publisher->setName(m_settings.name);
        publish();
    }
    emit changed();
}

void Computers::makeNewComputer()
{
    m_settings = ComputerSettings::load(m_qa);
    m_settings.id = SharedFolder::newComputerId();
    m_settings.nonce.clear();
    m_settings.save(m_qa);
    restart();
}

void Computers::reload()
{
    const ComputerSettings now = ComputerSettings::load(m_qa);
    if (now.folder == m_settings.folder && now.id == m_settings.id && now.name == m_settings.name) return;
    const bool sameFolder = now.folder == m_settings.folder && now.id == m_settings.id;
    m_settings = now;
    if (sameFolder && m_publisher) {
        m_publisher->setName(m_settings.name);
        publish();
        emit changed();
        return;
    }
    restart();
}

void Computers::trackerChanged()
{
    if (!m_publisher || m_tracker.loading()) return;
    const bool running = m_tracker.running();
    if (running && !m_publishTimer->isActive()) m_publishTimer->start();
    if (!running) m_publishTimer->stop();
    // A session's edges (stop, sleep, switch-away, an import) publish at once; a running session on its timer.
    const std::size_t length = m_tracker.ledger().history.size();
    const bool edge = running != m_seenRunning || (!running && length != m_seenHistory);
    m_seenRunning = running;
    m_seenHistory = length;
    if (edge || m_neverPublished) publish();
}

// What this computer's folder holds is read on the publishing thread (a share may take long to answer); publishing
// starts from it.
void Computers::survey()
{
    if (!m_folder || m_surveying) return;
    m_surveying = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(m_publishWorker, [this, link = m_link, folder = m_folder, generation] {
        Publisher::Survey survey = folder->survey();
        post(link, [this, generation, survey = std::move(survey)]() mutable {
            if (generation != m_generation) return;
            m_surveying = false;
            if (!survey.error.isEmpty()) {
                // Asked again at the next publication.
                m_publishAgain = false;
                if (std::exchange(m_publishError, survey.error) != survey.error) emit changed();
                return;
            }
            m_survey = std::move(survey);
            publish();
        });
    });
}

void Computers::publish()
{
    if (!m_publisher || m_duplicate || m_tracker.loading() || m_tracker.blocked()) return;
    if (m_copying || m_inFlight || m_surveying) {
        m_publishAgain = true;
        return;
    }
    if (!m_publisher->started()) {
        if (!m_survey) return survey();
        m_publisher->start(*m_survey, m_tracker.ledger());
        m_survey.reset();
    }
    // The stretches to publish are copied here, a part at a time for a whole history; their encoding and the files
    // are the publishing thread's.
    auto publication = m_publisher->prepare(m_tracker.ledger(), m_tracker.clock().now(), copyBudget);
    if (m_publisher->duplicate()) {
        m_duplicate = true;
        m_duplicateName = m_publisher->duplicateName();
        emit changed();
        return;
    }
    m_neverPublished = false;
    if (!publication) return;
    m_copying = std::move(publication);
    copyMore();
}

void Computers::copyMore()
{
    if (!m_copying) return;
    bool gone = false;
    if (!m_copying->fill(m_tracker.ledger(), copyBudget, &gone)) {
        if (!gone) {
            QTimer::singleShot(0, this, &Computers::copyMore);
            return;
        }
        // Another history replaced the one being copied: the publisher starts over from the new one.
        m_copying.reset();
        if (m_publisher) m_publisher->failed({});
        publish();
        return;
    }
    Publication publication = std::move(*m_copying);
    m_copying.reset();
    send(std::move(publication));
}

void Computers::send(Publication publication)
{
    auto task = std::make_shared<std::packaged_task<Publication::Outcome()>>(
        [p = std::move(publication), folder = m_folder, cancel = m_cancel] {
            return folder->carryOut(p, cancel.get());
        });
    m_inFlight = std::make_unique<InFlight>(InFlight{task->get_future().share()});
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(m_publishWorker, [this, link = m_link, task, generation, outcome = m_inFlight->outcome] {
        (*task)();
        *task = {}; // the copies of the stretches are freed here, not on the main thread
        returnFreedPages();
        post(link, [this, generation, outcome] {
            if (generation == m_generation) published(outcome.get());
        });
    });
}

bool Computers::waitForPublish(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (m_copying && m_copying->fill(m_tracker.ledger(), std::size_t(-1))) {
        Publication publication = std::move(*m_copying);
        m_copying.reset();
        send(std::move(publication));
    }
    m_gaveUpWaiting = false;
    while (m_inFlight) {
        const auto outcome = m_inFlight->outcome;
        if (outcome.wait_until(deadline) != std::future_status::ready) {
            m_gaveUpWaiting = true;
            return false;
        }
        try {
            published(outcome.get()); // may start the one asked for meanwhile
        } catch (const std::future_error&) {
            // The publishing thread ended before it took the publication up (the program ends): nothing was written.
            m_inFlight.reset();
            return false;
        }
    }
    return true;
}

void Computers::published(const Publication::Outcome& outcome)
{
    if (!m_inFlight) return; // already taken in by waitForPublish
    m_inFlight.reset();
    m_bytesPublished += outcome.bytes;
    const QString before = m_publishError;
    const bool wasDuplicate = m_duplicate;
    if (outcome.duplicate) {
        m_duplicate = true;
        m_duplicateName = outcome.otherName;
        if (m_publisher) m_publisher->failed(outcome);
    } else if (!outcome.ok) {
        m_publishError = outcome.error;
        if (m_publisher) m_publisher->failed(outcome);
        // Files gone from the folder are written again at once, before a manifest lists them.
        if (!outcome.missing.isEmpty()) m_publishAgain = true;
    } else {
        m_publishError.clear();
        if (m_publisher) m_publisher->succeeded(outcome);
    }
    if (before != m_publishError || wasDuplicate != m_duplicate) emit changed();
    if (std::exchange(m_publishAgain, false) && !m_duplicate) publish();
}

void Computers::readPeers()
{
    if (!m_reader) return;
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const quint64 generation = m_generation;
    const Instant now = m_tracker.clock().now();
    QMetaObject::invokeMethod(m_readWorker, [this, link = m_link, reader = m_reader, generation, now,
                                             folder = m_settings.folder, own = m_settings.id] {
        Peers peers = reader->read(now);
        returnFreedPages();
        // The folders to watch are listed here too: a share that is slow to answer never holds the main thread.
        QStringList folders{folder};
        const QString root = SharedFolder::root(folder);
        if (QDir(root).exists()) {
            folders << root;
            for (const QString& id : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (SharedFolder::isComputerId(id) && id != own) folders << QDir(root).filePath(id);
        }
        post(link, [this, generation, peers = std::move(peers), folders = std::move(folders)]() mutable {
            m_reading = false;
            // A reading for the folder left: the one asked for meanwhile is for this folder.
            if (generation != m_generation) {
                if (std::exchange(m_readAgain, false)) readPeers();
                return;
            }
            peersRead(std::move(peers), folders);
        });
    });
}

void Computers::peersRead(Peers peers, const QStringList& folders)
{
    // A file rewritten in place tells nothing to the folder's watch: read again when its grace ends.
    if (peers.readAgainIn) QTimer::singleShot(int(*peers.readAgainIn * 1000) + 500, this, &Computers::readPeers);
    m_peers = std::make_shared<const Peers>(std::move(peers));
    watchFolders(folders);
    emit changed();
    if (std::exchange(m_readAgain, false)) readPeers();
}

QString Computers::ownProblem() const
{
    if (m_duplicate) return tr("another copy of Horavel publishes as this computer (“%1”)").arg(m_duplicateName);
    return m_publishError;
}

QStringList Computers::problems() const
{
    QStringList out;
    if (m_duplicate)
        out << tr("Another copy of Horavel publishes as this computer in %1 (as “%2”), perhaps from a copied home "
                  "folder, so this computer stopped publishing. Choose “Make this a new computer”.")
                   .arg(m_settings.folder, m_duplicateName);
    if (!m_publishError.isEmpty())
        out << tr("Couldn’t publish this computer’s record to %1: %2").arg(m_settings.folder, m_publishError);
    if (!m_peers->problem.isEmpty())
        out << tr("Couldn’t read the other computers’ records in %1 (%2).").arg(m_settings.folder, m_peers->problem);
    const Instant now = m_tracker.clock().now();
    const std::vector<Computer> shown = list(); // this computer first, then the peers in their order
    for (std::size_t i = 0; i < m_peers->computers.size(); ++i) {
        const PeerRecord& peer = *m_peers->computers[i];
        const QString& name = shown[i + 1].name;
        if (!peer.problem.isEmpty()) {
            out << (peer.everRead ? tr("Couldn’t read the newest record of %1 (%2); its last good copy still counts.")
                                  : tr("Couldn’t read the record of %1 (%2)."))
                       .arg(name, peer.problem);
        }
        const Instant ahead = std::max(peer.published, peer.lastEnd) - now;
        if (ahead > clockSlack)
            out << tr("The clock of %1 runs %2 ahead of this computer’s; its time counts up to this computer’s "
                      "present.")
                       .arg(name, duration(ahead));
    }
    return out;
}

MergedReport Computers::report(DateInterval range, const std::optional<QString>& only) const
{
    const auto& open = m_tracker.ledger().current;
    return reportOfComputers(thisComputer(), m_tracker.report(range), *m_peers, range, m_tracker.clock().now(), only,
                             open ? &*open : nullptr);
}

} // namespace horavel
