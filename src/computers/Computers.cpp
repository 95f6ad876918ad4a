#include "Computers.h"

#include "ledger/FreedPages.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <future>

namespace horavel {

namespace {

// A clock this far ahead of this computer's is worth a word.
constexpr Instant clockSlack = 60;

} // namespace

struct Computers::InFlight {
    std::shared_future<Publication::Outcome> outcome;
};

Computers::Computers(bool qa, Tracker& tracker, QObject* parent)
    : QObject(parent), m_qa(qa), m_tracker(tracker), m_settings(ComputerSettings::load(qa)),
      m_peers(std::make_shared<Peers>())
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("computers"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);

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
    waitForPublish(std::chrono::milliseconds(4000));
    m_thread->quit();
    m_thread->wait();
}

void Computers::restart()
{
    // A publication under way belongs to the folder left. Let it end (a publisher for the same folder would read
    // the manifest it writes) and forget it: its answer is dropped with the generation, and one never taken in
    // would hold back every later publication.
    if (m_inFlight) m_inFlight->outcome.wait_for(std::chrono::seconds(4));
    m_inFlight.reset();
    ++m_generation;
    m_publisher.reset();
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
        m_reader = std::make_shared<PeerReader>(m_settings.folder, m_settings.id);
        m_readTimer->start();
        watchFolders();
        readPeers();
        if (!m_tracker.loading()) publish();
    }
    emit changed();
}

void Computers::watchFolders()
{
    if (!sharing()) return;
    const QString root = SharedFolder::root(m_settings.folder);
    QStringList wanted{m_settings.folder};
    if (QDir(root).exists()) {
        wanted << root;
        for (const QString& id : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (SharedFolder::isComputerId(id) && id != m_settings.id) wanted << QDir(root).filePath(id);
    }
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

void Computers::publish()
{
    if (!m_publisher || m_duplicate || m_tracker.loading() || m_tracker.blocked()) return;
    if (m_inFlight) {
        m_publishAgain = true;
        return;
    }
    QString error;
    auto publication = m_publisher->prepare(m_tracker.ledger(), m_tracker.clock().now(), &error);
    if (m_publisher->duplicate()) {
        m_duplicate = true;
        m_duplicateName = m_publisher->duplicateName();
        emit changed();
        return;
    }
    if (!error.isEmpty()) {
        m_publishError = error;
        emit changed();
        return;
    }
    m_neverPublished = false;
    if (!publication) return;
    auto task = std::make_shared<std::packaged_task<Publication::Outcome()>>(
        [p = std::move(*publication)] { return p.carryOut(); });
    m_inFlight = std::make_unique<InFlight>(InFlight{task->get_future().share()});
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(m_worker, [this, task, generation, outcome = m_inFlight->outcome] {
        (*task)();
        returnFreedPages();
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome] {
                if (generation == m_generation) published(outcome.get());
            },
            Qt::QueuedConnection);
    });
}

bool Computers::waitForPublish(std::chrono::milliseconds limit)
{
    if (!m_inFlight) return true;
    const auto outcome = m_inFlight->outcome;
    if (outcome.wait_for(limit) != std::future_status::ready) return false;
    published(outcome.get());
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
        if (m_publisher) m_publisher->failed();
    } else if (!outcome.ok) {
        m_publishError = outcome.error;
        if (m_publisher) m_publisher->failed();
    } else {
        m_publishError.clear();
        if (m_publisher) m_publisher->succeeded();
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
    QMetaObject::invokeMethod(m_worker, [this, reader = m_reader, generation, now] {
        Peers peers = reader->read(now);
        returnFreedPages();
        QMetaObject::invokeMethod(
            this,
            [this, generation, peers = std::move(peers)]() mutable {
                m_reading = false;
                if (generation != m_generation) return;
                peersRead(std::move(peers));
            },
            Qt::QueuedConnection);
    });
}

void Computers::peersRead(Peers peers)
{
    // A file rewritten in place tells nothing to the folder's watch: read again when its grace ends.
    if (peers.readAgainIn) QTimer::singleShot(int(*peers.readAgainIn * 1000) + 500, this, &Computers::readPeers);
    m_peers = std::make_shared<const Peers>(std::move(peers));
    watchFolders();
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
    return reportOfComputers(thisComputer(), m_tracker.report(range), *m_peers, range, m_tracker.clock().now(), only);
}

} // namespace horavel
