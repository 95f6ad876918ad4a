#include "PeerReader.h"

#include "ledger/LedgerReader.h"
#include "tracking/FileChecksum.h"
#include "tracking/LedgerTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace horavel {

namespace {

constexpr qint64 manifestLimit = 16 * 1024 * 1024;
constexpr qint64 fileLimit = 1024 * 1024 * 1024;

// What changes when a file is replaced or written: enough to tell that a folder did not change.
void appendStat(QByteArray& out, const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        out += "-;";
        return;
    }
    out += QByteArray::number(qulonglong(st.st_ino)) + ',' + QByteArray::number(qlonglong(st.st_size)) + ',' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) +
           ';';
}

std::optional<QByteArray> readAll(const QString& path, qint64 limit, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    if (file.size() > limit) {
        *error = QStringLiteral("larger than a record can be");
        return std::nullopt;
    }
    // Read with room for the reader's padding, so that the strict reader reads the bytes where they are.
    return LedgerTime::readFile(file, error, nullptr);
}

} // namespace

std::vector<Computer> computerList(const Computer& self, const Peers& peers)
{
    std::vector<Computer> all{self};
    for (const auto& peer : peers.computers)
        all.push_back({peer->id, peer->name, false});
    return all;
}

MergedReport reportOfComputers(const Computer& self, Report own, const Peers& peers, DateInterval range, Instant now,
                               const std::optional<QString>& only)
{
    std::vector<MergedReport::Part> parts;
    if (!only || *only == self.id) parts.push_back({0, std::move(own)});
    const DateInterval upToNow{range.start, std::max(range.start, std::min(range.end, now))};
    std::vector<MergedReport::TablePart> tables;
    int index = 1;
    for (const auto& peer : peers.computers) {
        if (!only || *only == peer->id)
            for (const auto& file : peer->files)
                tables.push_back({index, &file->stretches, upToNow});
        ++index;
    }
    return MergedReport(computerList(self, peers), std::move(parts), range, std::move(tables));
}

PeerReader::PeerReader(QString sharedFolder, QString ownId, Instant grace)
    : m_shared(std::move(sharedFolder)), m_own(std::move(ownId)), m_grace(grace)
{
}

Peers PeerReader::read(Instant now)
{
    Peers peers;
    const QDir root(SharedFolder::root(m_shared));
    QStringList seen;
    for (const QString& id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!SharedFolder::isComputerId(id) || id == m_own) continue;
        seen << id;
        if (auto record = readComputer(id, m_known[id], now)) peers.computers.push_back(std::move(record));
    }
    for (auto it = m_known.begin(); it != m_known.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_known.erase(it);
    for (const Known& known : m_known) {
        if (known.troubleSince < 0 || !known.problem.isEmpty()) continue;
        const Instant left = std::max<Instant>(0, m_grace - (now - known.troubleSince));
        peers.readAgainIn = peers.readAgainIn ? std::min(*peers.readAgainIn, left) : left;
    }
    std::sort(peers.computers.begin(), peers.computers.end(),
              [](const auto& a, const auto& b) { return a->name != b->name ? a->name < b->name : a->id < b->id; });
    return peers;
}

std::shared_ptr<const PeerRecord> PeerReader::readComputer(const QString& id, Known& known, Instant now)
{
    const QDir folder(SharedFolder::computerFolder(m_shared, id));
    const QString manifestPath = folder.filePath(SharedFolder::manifestName);

    // The manifest's and every listed file's identity: unchanged, nothing is read again.
    QByteArray fingerprint;
    appendStat(fingerprint, manifestPath);
    if (known.good)
        for (const auto& f : known.good->files)
            appendStat(fingerprint, folder.filePath(f.get()->name));
    const bool settled = known.problem.isEmpty() || known.troubleSince < 0 || now - known.troubleSince >= m_grace;
    if (fingerprint == known.fingerprint && settled && known.good) {
        if (known.problem == known.good->problem) return known.good;
    }

    // Keeps the last good copy, with the problem once it has lasted (or at once when it is not a matter of arrival).
    const auto trouble = [&](const QString& what, bool arriving) -> std::shared_ptr<const PeerRecord> {
        known.fingerprint.clear();
        if (known.troubleSince < 0) known.troubleSince = now;
        const bool show = !arriving || now - known.troubleSince >= m_grace;
        known.problem = show ? what : QString();
        if (!known.good && !show) return nullptr;
        auto record = std::make_shared<PeerRecord>(known.good ? *known.good : PeerRecord{});
        record->id = id;
        if (record->name.isEmpty()) record->name = id.left(8);
        record->problem = known.problem;
        return record;
    };

    QString error;
    const auto manifestBytes = readAll(manifestPath, manifestLimit, &error);
    if (!manifestBytes) return trouble(QStringLiteral("%1: %2").arg(SharedFolder::manifestName, error), true);
    const auto manifest = Manifest::decode(*manifestBytes, &error);
    if (!manifest) return trouble(QStringLiteral("%1: %2").arg(SharedFolder::manifestName, error), false);
    if (manifest->computer != id)
        return trouble(QStringLiteral("%1: written for another computer").arg(SharedFolder::manifestName), false);

    auto record = std::make_shared<PeerRecord>();
    record->id = id;
    record->name = manifest->name;
    record->published = manifest->published;
    record->lastEnd = manifest->lastEnd;
    record->everRead = true;
    QByteArray newFingerprint;
    appendStat(newFingerprint, manifestPath);
    for (const PublishedFile& listed : manifest->files) {
        const QString path = folder.filePath(listed.name);
        appendStat(newFingerprint, path);
        std::shared_ptr<const PeerFile> reused;
        if (known.good)
            for (const auto& f : known.good->files)
                if (f->name == listed.name && f->size == listed.size && f->checksum == listed.checksum) reused = f;
        if (reused) {
            // The same bytes as before, unless the file changed on disk since.
            QFileInfo info(path);
            if (info.size() == listed.size) {
                record->files.push_back(reused);
                continue;
            }
        }
        const auto bytes = readAll(path, fileLimit, &error);
        if (!bytes) return trouble(QStringLiteral("%1: %2").arg(listed.name, error), true);
        if (bytes->size() != listed.size)
            return trouble(QStringLiteral("%1 holds %2 bytes where its manifest lists %3")
                               .arg(listed.name)
                               .arg(bytes->size())
                               .arg(listed.size),
                           true);
        if (FileChecksum::of(*bytes) != listed.checksum)
            return trouble(QStringLiteral("%1 does not match its manifest's checksum").arg(listed.name), true);
        auto ledger = readLedger(*bytes, &error);
        if (!ledger) return trouble(QStringLiteral("%1: %2").arg(listed.name, error), false);
        if (qint64(ledger->history.size()) != listed.stretches)
            return trouble(
                QStringLiteral("%1 holds another number of stretches than its manifest lists").arg(listed.name), false);
        auto file = std::make_shared<PeerFile>();
        file->name = listed.name;
        file->size = listed.size;
        file->checksum = listed.checksum;
        if (ledger->current) ledger->history.push_back(std::move(*ledger->current));
        file->stretches = StretchTable(ledger->history);
        record->files.push_back(std::move(file));
    }
    known.good = record;
    known.fingerprint = newFingerprint;
    known.problem.clear();
    known.troubleSince = -1;
    return record;
}

} // namespace horavel
