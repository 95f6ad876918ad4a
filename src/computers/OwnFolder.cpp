#include "OwnFolder.h"

#include "Descriptor.h"
#include "ledger/LedgerEncoder.h"
#include "tracking/DurableFile.h"
#include "tracking/FileChecksum.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace horavel {

namespace {

QString errorText()
{
    return qt_error_string(errno);
}

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Opens the folder name below dir, made (private to the user) when it is missing; never through a link.
int openBelow(int dir, const QString& name, const QString& shown, QString* error)
{
    const QByteArray entry = QFile::encodeName(name);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, entry.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(dir, entry.constData(), 0700) != 0 && errno != EEXIST) {
            *error = OwnFolder::tr("cannot create the folder %1: %2").arg(shown, errorText());
            return -1;
        }
        fd = ::openat(dir, entry.constData(), flags);
    }
    if (fd >= 0) return fd;
    const int why = errno;
    struct stat status {};
    if (::fstatat(dir, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        *error = OwnFolder::tr("%1 is a link, and Horavel never publishes through a link (it could lead to files of "
                               "yours); nothing was written there. Remove the link to publish again.")
                     .arg(shown);
    else if (why == ENOTDIR)
        *error = OwnFolder::tr("%1 is not a folder; nothing was written there").arg(shown);
    else
        *error = OwnFolder::tr("cannot open the folder %1: %2").arg(shown, qt_error_string(why));
    return -1;
}

// The bytes of a regular file below dir of at most limit bytes; none when there is none. Never through a link, and
// never waiting for a writer (a FIFO).
std::optional<QByteArray> readBelow(int dir, const QString& name, qint64 limit)
{
    Descriptor fd(::openat(dir, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + at, std::size_t(bytes.size() - at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        at += got;
    }
    bytes.truncate(at);
    return bytes;
}

// Replaces the file name below dir by the bytes, as DurableFile does by path: a temporary file of ours (named as
// its are), flushed, renamed over the name (a link there is replaced, not followed), then the folder flushed. The
// new file's status goes to written.
bool writeBelow(int dir, const QString& folder, const QString& name, const QByteArray& bytes, struct stat* written,
                QString* error)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QString target = folder + u'/' + name;
    const QByteArray prefix = QFile::encodeName(QFileInfo(DurableFile::temporaryPrefix(target)).fileName());
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = prefix;
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = OwnFolder::tr("cannot create a file in %1: %2").arg(folder, errorText());
        return false;
    }
    const QString temporaryPath = folder + u'/' + QFile::decodeName(temporary);
    const auto abandon = [&](const QString& what) {
        *error = QStringLiteral("%1: %2").arg(what, errorText());
        if (fd >= 0) ::close(fd);
        ::unlinkat(dir, temporary.constData(), 0);
        return false;
    };
    if (!DurableFile::writeAll(fd, bytes.constData(), bytes.size()))
        return abandon(OwnFolder::tr("cannot write %1").arg(target));
    DurableFile::step(DurableFile::Step::wrote, temporaryPath);
    if (!DurableFile::syncData(fd, temporaryPath) || ::fstat(fd, written) != 0)
        return abandon(OwnFolder::tr("cannot flush %1 to disk").arg(target));
    if (::close(std::exchange(fd, -1)) != 0) return abandon(OwnFolder::tr("cannot write %1").arg(target));
    if (!DurableFile::step(DurableFile::Step::renamed, temporaryPath, target) ||
        ::renameat(dir, temporary.constData(), dir, QFile::encodeName(name).constData()) != 0)
        return abandon(OwnFolder::tr("cannot replace %1").arg(target));
    if (!DurableFile::step(DurableFile::Step::syncedFolder, folder) || ::fsync(dir) != 0)
        qWarning("Replaced %s, but its folder could not be flushed to disk: %s", qPrintable(target),
                 qPrintable(errorText()));
    return true;
}

// Whether the name is one a write of this computer's folder gives its temporary file (".2026-12.json.horavel-"
// and six letters or digits), left when the program ended in the middle of it.
bool isOwnTemporary(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^\\.(.+)\\.horavel-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch()) return false;
    const QString file = match.captured(1);
    return SharedFolder::isRecordName(file) || file == SharedFolder::manifestName;
}

} // namespace

OwnFolder::OwnFolder(QString sharedFolder, QString id) : m_shared(std::move(sharedFolder)), m_id(std::move(id)) {}

int OwnFolder::open(QString* error)
{
    // The folder chosen is the person's (a link there is their choice too) and it must be there: a share that is
    // not mounted leaves its mount point, or nothing, and publishing into that would fill the disk below it.
    Descriptor shared(::open(QFile::encodeName(m_shared).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (shared.get() < 0) {
        *error = errno == ENOENT ? tr("the folder %1 is not there (a disk or a share that is not mounted?); this "
                                      "computer publishes again once it is back")
                                       .arg(m_shared)
                                 : tr("cannot open the folder %1: %2").arg(m_shared, errorText());
        return -1;
    }
    Descriptor root(openBelow(shared.get(), SharedFolder::rootName, SharedFolder::root(m_shared), error));
    if (root.get() < 0) return -1;
    return openBelow(root.get(), m_id, SharedFolder::computerFolder(m_shared, m_id), error);
}

Publisher::Survey OwnFolder::survey()
{
    Publisher::Survey survey;
    Descriptor dir(open(&survey.error));
    if (dir.get() < 0) return survey;
    QStringList leftovers;
    if (DIR* list = ::fdopendir(::dup(dir.get()))) {
        while (const dirent* entry = ::readdir(list)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (SharedFolder::isRecordName(name))
                survey.recordNames << name;
            else if (isOwnTemporary(name))
                leftovers << name;
        }
        ::closedir(list);
    }
    survey.recordNames.sort();
    const QString folder = SharedFolder::computerFolder(m_shared, m_id);
    for (const QString& name : leftovers) {
        const QByteArray entry = QFile::encodeName(name);
        struct stat status {};
        if (::fstatat(dir.get(), entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            ::unlinkat(dir.get(), entry.constData(), 0) == 0)
            qInfo("Removed %s/%s, left by an interrupted publication", qPrintable(folder), entry.constData());
    }
    if (const auto bytes = readBelow(dir.get(), SharedFolder::manifestName, Manifest::sizeLimit))
        survey.manifest = Manifest::decode(*bytes);
    return survey;
}

bool OwnFolder::present(int dir, const PublishedFile& file)
{
    const QByteArray entry = QFile::encodeName(file.name);
    struct stat status {};
    if (::fstatat(dir, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != file.size)
        return false;
    const auto same = [&](const Seen& seen) {
        return seen.device == status.st_dev && seen.inode == status.st_ino && seen.size == status.st_size &&
               seen.modified == nanoseconds(status.st_mtim) && seen.changed == nanoseconds(status.st_ctim);
    };
    // A file seen unchanged since its checksum was taken is not read again.
    const auto known = m_seen.constFind(file.name);
    if (known != m_seen.constEnd() && same(*known)) return known->checksum == file.checksum;
    m_seen.remove(file.name);
    Descriptor fd(::openat(dir, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto sum = FileChecksum::ofFile(fd.get());
    if (!sum) return false;
    m_seen.insert(file.name, Seen{status.st_dev, status.st_ino, qint64(status.st_size), nanoseconds(status.st_mtim),
                                  nanoseconds(status.st_ctim), *sum});
    return *sum == file.checksum && status.st_size == file.size;
}

Publication::Outcome OwnFolder::carryOut(const Publication& publication, const std::atomic<bool>* cancel)
{
    Publication::Outcome outcome;
    const auto cancelled = [&] {
        if (!cancel || !cancel->load()) return false;
        outcome.cancelled = true;
        outcome.error = tr("the publication was cancelled");
        return true;
    };
    Descriptor dir(open(&outcome.error));
    if (dir.get() < 0) return outcome;
    const QString folder = SharedFolder::computerFolder(m_shared, m_id);

    // The manifest there: another copy's means nothing is written; this computer's names what it may remove.
    std::optional<Manifest> before;
    if (const auto bytes = readBelow(dir.get(), SharedFolder::manifestName, Manifest::sizeLimit))
        before = Manifest::decode(*bytes);
    if (before && !publication.ownNonces.contains(before->nonce)) {
        outcome.duplicate = true;
        outcome.otherName = before->name;
        return outcome;
    }

    Manifest manifest = publication.manifest;
    std::vector<bool> done(manifest.files.size(), false);
    for (const Publication::File& file : publication.files) {
        if (cancelled()) return outcome;
        PublishedFile& listed = manifest.files[file.index];
        if (qint64(file.run.size()) != file.count) {
            outcome.error = tr("%1: its stretches were not copied").arg(listed.name);
            return outcome;
        }
        const QByteArray bytes = LedgerEncoder::encodeStretches(file.run, file.current);
        if (bytes.isEmpty()) {
            outcome.error = tr("%1: a stretch holds a time that cannot be written").arg(listed.name);
            return outcome;
        }
        listed.size = bytes.size();
        listed.checksum = FileChecksum::of(bytes);
        listed.noteTimes(file.run, file.current ? &*file.current : nullptr);
        // A file already there as it would be written (by a publication that failed later on) stays.
        if (!present(dir.get(), listed)) {
            struct stat status {};
            QString error;
            if (!writeBelow(dir.get(), folder, listed.name, bytes, &status, &error)) {
                outcome.error = error;
                return outcome;
            }
            m_seen.insert(listed.name, Seen{status.st_dev, status.st_ino, qint64(status.st_size),
                                            nanoseconds(status.st_mtim), nanoseconds(status.st_ctim), listed.checksum});
            outcome.bytes += bytes.size();
        }
        done[file.index] = true;
        outcome.written.push_back(listed);
    }

    // The manifest lists only what is there: a file removed or changed since it was written (the folder deleted by
    // another tool) is published again first.
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (done[i]) continue;
        if (cancelled()) return outcome;
        if (!present(dir.get(), manifest.files[i])) outcome.missing << manifest.files[i].name;
    }
    if (!outcome.missing.isEmpty()) {
        outcome.error = tr("%1 missing from %2; publishing it again").arg(outcome.missing.join(u", "), folder);
        return outcome;
    }
    if (cancelled()) return outcome;
    const QByteArray bytes = manifest.encode();
    struct stat status {};
    if (!writeBelow(dir.get(), folder, SharedFolder::manifestName, bytes, &status, &outcome.error)) return outcome;
    outcome.bytes += bytes.size();

    // Record files this computer listed before and lists no more: days gathered into a month, an earlier
    // publication of a history that was replaced. Only a file whose name and checksum this computer's own manifest
    // listed is removed; nothing else in the folder is touched.
    if (before) {
        for (const PublishedFile& old : before->files) {
            const bool kept = std::any_of(manifest.files.begin(), manifest.files.end(),
                                          [&](const PublishedFile& f) { return f.name == old.name; });
            if (kept || !present(dir.get(), old)) continue;
            ::unlinkat(dir.get(), QFile::encodeName(old.name).constData(), 0);
            m_seen.remove(old.name);
        }
        ::fsync(dir.get());
    }
    outcome.ok = true;
    return outcome;
}

} // namespace horavel
