#include "PeerReader.h"

#include "Descriptor.h"
#include "ledger/LedgerReader.h"
#include "tracking/FileChecksum.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

namespace {

constexpr qint64 fileLimit = 1024 * 1024 * 1024;

QString tr(const char* text)
{
    return QCoreApplication::translate("PeerReader", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a name that is not what it should be is not read.
QString notWhatItShouldBe(mode_t mode, bool folder)
{
    if (S_ISLNK(mode)) return tr("is a link, and links in other computers’ folders are never followed");
    if (S_ISREG(mode)) return tr("is a file, not a folder");
    if (S_ISDIR(mode)) return tr("is a folder, not a file");
    if (S_ISFIFO(mode)) return tr("is a named pipe, not a file, so it is not read");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return tr("is a device, not a file, so it is not read");
    return folder ? tr("is not a folder") : tr("is not a regular file, so it is not read");
}

struct Opened {
    Descriptor fd;
    struct stat status {};
    QString error;
    bool missing = false; // nothing of the name is there (yet), rather than something that is not what it should be
};

// Opens a folder or a regular file below the folder at, never through a link, and nothing else: its parent was
// opened the same way, lstat tells a link, a pipe or a device before anything opens it (opening a device can do
// something), and O_NOFOLLOW | O_NONBLOCK keep one swapped in meanwhile from being followed or from waiting for a
// writer, and fstat from being read.
Opened openBelow(int at, const QString& name, bool folder)
{
    Opened out;
    const QByteArray encoded = QFile::encodeName(name);
    const auto wrong = [&](mode_t mode) { return folder ? !S_ISDIR(mode) : !S_ISREG(mode); };
    if (::fstatat(at, encoded.constData(), &out.status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int cause = errno;
        out.missing = cause == ENOENT;
        out.error = systemError(cause);
        return out;
    }
    if (wrong(out.status.st_mode)) {
        out.error = notWhatItShouldBe(out.status.st_mode, folder);
        return out;
    }
    Descriptor fd(
        ::openat(at, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (!fd.valid()) {
        const int cause = errno;
        out.missing = cause == ENOENT;
        out.error = cause == ELOOP ? notWhatItShouldBe(S_IFLNK, folder) : systemError(cause);
        return out;
    }
    if (::fstat(fd.get(), &out.status) != 0) {
        out.error = systemError(errno);
        return out;
    }
    if (wrong(out.status.st_mode)) {
        out.error = notWhatItShouldBe(out.status.st_mode, folder);
        return out;
    }
    out.fd = std::move(fd);
    return out;
}

// The whole of a file that held size bytes when it was opened, with the spare room the ledger reader works in. One
// that holds another number now is being written in place by another tool and does not count: nothing more than
// size (and one byte to see the end) is ever read.
std::optional<QByteArray> readOpened(int fd, qint64 size, QString* error, qint64& bytesRead)
{
    QByteArray bytes;
    bytes.reserve(size + ledgerReadPadding);
    bytes.resize(size + 1);
    qint64 length = 0;
    while (length <= size) {
        const ssize_t got = ::read(fd, bytes.data() + length, std::size_t(size + 1 - length));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = systemError(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        length += got;
    }
    bytesRead += length;
    if (length != size) {
        *error = tr("changed while being read");
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// The folder the person chose is taken as it is (it may well be a link to where the sync tool keeps it); nothing
// below it is followed.
Descriptor openChosen(const QString& folder)
{
    return Descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

// What changes when a file is replaced or written: enough to tell that a folder did not change.
QByteArray identity(const struct stat& st)
{
    return QByteArray::number(qulonglong(st.st_dev)) + ',' + QByteArray::number(qulonglong(st.st_ino)) + ',' +
           QByteArray::number(uint(st.st_mode)) + ',' + QByteArray::number(qlonglong(st.st_size)) + ',' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) +
           ',' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_ctim.tv_nsec)) + ';';
}

void appendStat(QByteArray& out, int folder, const QString& name)
{
    struct stat st {};
    if (::fstatat(folder, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out += "-;";
        return;
    }
    out += identity(st);
}

QString tooLarge(qint64 size, qint64 limit)
{
    return tr("holds %1 bytes, more than the %2 a manifest may have").arg(size).arg(limit);
}

} // namespace

std::optional<QByteArray> readSharedFile(const QString& sharedFolder, const QString& id, const QString& name,
                                         qint64 limit, QString* error)
{
    const Descriptor chosen = openChosen(sharedFolder);
    if (!chosen.valid()) {
        *error = QStringLiteral("%1: %2").arg(sharedFolder, systemError(errno));
        return std::nullopt;
    }
    const QString steps[] = {SharedFolder::rootName, id, name};
    int at = chosen.get();
    Opened opened[3];
    for (int i = 0; i < 3; ++i) {
        opened[i] = openBelow(at, steps[i], i < 2);
        if (!opened[i].fd.valid()) {
            *error = QStringLiteral("%1: %2").arg(steps[i], opened[i].error);
            return std::nullopt;
        }
        at = opened[i].fd.get();
    }
    if (opened[2].status.st_size > limit) {
        *error = QStringLiteral("%1: %2").arg(name, tooLarge(opened[2].status.st_size, limit));
        return std::nullopt;
    }
    qint64 counted = 0;
    return readOpened(at, opened[2].status.st_size, error, counted);
}

std::vector<Computer> computerList(const Computer& self, const Peers& peers)
{
    std::vector<Computer> all{self};
    for (const auto& peer : peers.computers)
        all.push_back({peer->id, peer->name, false});
    nameApart(all);
    return all;
}

void nameApart(std::vector<Computer>& computers)
{
    QHash<QString, int> named;
    for (const Computer& c : computers)
        ++named[c.name];
    for (Computer& c : computers)
        if (named.value(c.name) > 1) c.name = QStringLiteral("%1 (%2)").arg(c.name, c.id.left(8));
}

MergedReport reportOfComputers(const Computer& self, Report own, const Peers& peers, DateInterval range, Instant now,
                               const std::optional<QString>& only, const Activity* open)
{
    std::vector<MergedReport::Part> parts;
    if (!only || *only == self.id) parts.push_back({0, std::move(own), open});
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

PeerReader::PeerReader(QString sharedFolder, QString ownId, Instant grace, std::optional<DateInterval> window)
    : m_shared(std::move(sharedFolder)), m_own(std::move(ownId)), m_grace(grace), m_window(window)
{
}

Peers PeerReader::read(Instant now)
{
    Peers peers;
    QSet<QString> seen;
    const Descriptor chosen = openChosen(m_shared);
    Opened root = chosen.valid() ? openBelow(chosen.get(), SharedFolder::rootName, true) : Opened{};
    if (chosen.valid() && !root.fd.valid() && !root.missing)
        peers.problem = QStringLiteral("%1: %2").arg(SharedFolder::rootName, root.error);
    std::vector<QString> ids;
    const int listing = root.fd.valid() ? ::dup(root.fd.get()) : -1;
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (SharedFolder::isComputerId(name) && name != m_own) ids.push_back(name);
        }
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    for (const QString& id : ids) {
        // A computer's folder, or a link where one should be (named as a problem); anything else is not one.
        struct stat st {};
        if (::fstatat(root.fd.get(), QFile::encodeName(id).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        seen.insert(id);
        if (auto record = readComputer(root.fd.get(), id, m_known[id], now))
            peers.computers.push_back(std::move(record));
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

std::shared_ptr<const PeerRecord> PeerReader::readComputer(int root, const QString& id, Known& known, Instant now)
{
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
    const auto named = [](const QString& name, const QString& what) {
        return QStringLiteral("%1: %2").arg(name, what);
    };

    const Opened folder = openBelow(root, id, true);
    if (!folder.fd.valid()) return trouble(tr("its folder %1").arg(folder.error), folder.missing);
    const int at = folder.fd.get();

    // The manifest's and every listed file's identity: unchanged, nothing is read again.
    QByteArray fingerprint;
    appendStat(fingerprint, at, SharedFolder::manifestName);
    if (known.good)
        for (const auto& f : known.good->files)
            appendStat(fingerprint, at, f->name);
    const bool settled = known.problem.isEmpty() || known.troubleSince < 0 || now - known.troubleSince >= m_grace;
    if (fingerprint == known.fingerprint && settled && known.good) {
        if (known.problem == known.good->problem) return known.good;
    }

    QString error;
    const Opened manifestFile = openBelow(at, SharedFolder::manifestName, false);
    if (!manifestFile.fd.valid())
        return trouble(named(SharedFolder::manifestName, manifestFile.error), manifestFile.missing);
    if (manifestFile.status.st_size > Manifest::sizeLimit)
        return trouble(named(SharedFolder::manifestName, tooLarge(manifestFile.status.st_size, Manifest::sizeLimit)),
                       false);
    const auto manifestBytes = readOpened(manifestFile.fd.get(), manifestFile.status.st_size, &error, m_bytesRead);
    if (!manifestBytes) return trouble(named(SharedFolder::manifestName, error), true);
    const auto manifest = Manifest::decode(*manifestBytes, &error);
    if (!manifest) return trouble(named(SharedFolder::manifestName, error), false);
    if (manifest->computer != id)
        return trouble(QStringLiteral("%1: written for another computer").arg(SharedFolder::manifestName), false);

    auto record = std::make_shared<PeerRecord>();
    record->id = id;
    record->name = manifest->name;
    record->published = manifest->published;
    record->lastEnd = manifest->lastEnd;
    record->everRead = true;
    QByteArray newFingerprint = identity(manifestFile.status);
    QHash<QString, std::shared_ptr<const PeerFile>> before;
    if (known.good)
        for (const auto& f : known.good->files)
            before.insert(f->name, f);
    for (const PublishedFile& listed : manifest->files) {
        // The current day's file is read whatever it says: it is small, and its open stretch is still growing.
        if (m_window && listed.sealed && !listed.canTouch(*m_window)) continue;
        appendStat(newFingerprint, at, listed.name);
        const std::shared_ptr<const PeerFile> reused = before.value(listed.name);
        if (reused && reused->size == listed.size && reused->checksum == listed.checksum) {
            // The same bytes as before, unless the file changed on disk since.
            struct stat st {};
            if (::fstatat(at, QFile::encodeName(listed.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && st.st_size == listed.size) {
                record->files.push_back(reused);
                continue;
            }
        }
        if (listed.size > fileLimit)
            return trouble(named(listed.name, QStringLiteral("larger than a record can be")), false);
        const Opened opened = openBelow(at, listed.name, false);
        if (!opened.fd.valid()) return trouble(named(listed.name, opened.error), opened.missing);
        // Never more than the manifest names: a file of another size is not the one it lists.
        if (opened.status.st_size != listed.size)
            return trouble(QStringLiteral("%1 holds %2 bytes where its manifest lists %3")
                               .arg(listed.name)
                               .arg(qint64(opened.status.st_size))
                               .arg(listed.size),
                           true);
        // A file that failed as it is now fails again without being read (it can be large).
        const QByteArray state = identity(opened.status) + QByteArray::number(listed.size) + ',' +
                                 QByteArray::number(listed.checksum) + ',' + QByteArray::number(listed.stretches);
        if (const auto failed = known.failed.constFind(listed.name);
            failed != known.failed.cend() && failed->identity == state)
            return trouble(failed->problem, failed->arriving);
        const auto fails = [&](const QString& what, bool arriving) {
            known.failed.insert(listed.name, Failure{state, what, arriving});
            return trouble(what, arriving);
        };
        const auto bytes = readOpened(opened.fd.get(), listed.size, &error, m_bytesRead);
        if (!bytes) return trouble(named(listed.name, error), true);
        if (FileChecksum::of(*bytes) != listed.checksum)
            return fails(QStringLiteral("%1 does not match its manifest's checksum").arg(listed.name), true);
        // For a period, the whole file is still checked, but only the stretches that overlap it become records.
        HistoryWindow window{m_window.value_or(DateInterval{}), 0};
        auto ledger = m_window ? readLedger(*bytes, window, &error) : readLedger(*bytes, &error);
        if (!ledger) return fails(named(listed.name, error), false);
        if (!m_window) {
            window.length = ledger->history.size();
            for (const Activity& a : ledger->history) {
                window.earliest = std::min(window.earliest, a.start);
                window.latest = std::max(window.latest, a.end);
            }
        }
        if (qint64(window.length) != listed.stretches)
            return fails(
                QStringLiteral("%1 holds another number of stretches than its manifest lists").arg(listed.name), false);
        if (ledger->current) {
            window.earliest = std::min(window.earliest, ledger->current->start);
            window.latest = std::max(window.latest, ledger->current->end);
            ledger->history.push_back(std::move(*ledger->current));
        }
        // A reader of a period passes over the files whose times do not touch it, on the manifest's word: a file
        // that belies it is refused by every reader alike, so no period's report can miss what it holds.
        if (listed.from && listed.to && (window.earliest < *listed.from || window.latest > *listed.to))
            return fails(QStringLiteral("%1 holds stretches outside the times its manifest lists").arg(listed.name),
                         false);
        auto file = std::make_shared<PeerFile>();
        file->name = listed.name;
        file->size = listed.size;
        file->checksum = listed.checksum;
        file->stretches = StretchTable(ledger->history);
        record->files.push_back(std::move(file));
    }
    known.good = record;
    known.fingerprint = newFingerprint;
    known.problem.clear();
    known.troubleSince = -1;
    known.failed.clear();
    return record;
}

} // namespace horavel
