#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace horavel {

namespace {

bool fail(QString* error, const QString& reason)
{
    if (error) *error = reason;
    return false;
}

DurableFile::Observer& observer()
{
    static DurableFile::Observer observer;
    return observer;
}

// The file-creation mask, read without changing it (umask() would, for a moment, for every thread).
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok) return mode_t(value & 0777);
                }
            }
        }
        return mode_t(022);
    }();
    return mask;
}

// Copies the first length bytes of from to the start of to (whose offset is at 0) and leaves to's offset after
// them. The kernel copies, or shares the blocks where the file system can; where it cannot copy between these
// files at all, the bytes pass through a buffer here.
bool copyStart(int from, int to, qsizetype length)
{
    loff_t at = 0;
    while (at < length) {
        const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, std::size_t(length - at), 0);
        if (copied > 0) continue;
        if (copied == 0) { // the source is shorter than it should be
            errno = EIO;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        std::vector<char> buffer(std::size_t(1) << 20);
        while (at < length) {
            const ssize_t got = ::pread(from, buffer.data(), std::min<std::size_t>(buffer.size(), length - at), at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got == 0) errno = EIO;
                return false;
            }
            if (!DurableFile::writeAll(to, buffer.data(), got)) return false;
            at += got;
        }
    }
    return true;
}

} // namespace

void DurableFile::observe(Observer o)
{
    observer() = std::move(o);
}

bool DurableFile::step(Step step, const QString& path, const QString& to)
{
    if (!observer() || observer()(step, path, to)) return true;
    errno = EIO;
    return false;
}

bool DurableFile::syncData(int fd, const QString& path)
{
    return step(Step::synced, path) && ::fdatasync(fd) == 0;
}

// A rename or a new file is only durable once the folder's entries are flushed as well.
bool DurableFile::syncFolder(const QString& folder)
{
    if (!step(Step::syncedFolder, folder)) return false;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool DurableFile::writeAll(int fd, const char* bytes, qsizetype length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, std::size_t(length));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

bool DurableFile::createFolderFor(const QString& path, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    QStringList missing;
    for (QFileInfo at(folder); !at.exists() && !at.isRoot(); at.setFile(at.absolutePath()))
        missing.prepend(at.absoluteFilePath());
    for (const QString& dir : missing) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("cannot create the folder %1: %2").arg(dir, qt_error_string(errno)));
    }
    if (!QFileInfo(folder).isDir()) return fail(error, QStringLiteral("cannot create the folder %1").arg(folder));
    return true;
}

QString DurableFile::finalTarget(const QString& path, QString* error)
{
    // As many links as the kernel follows in one path before it gives up with ELOOP.
    constexpr int mostLinks = 40;
    QString at = QFileInfo(path).absoluteFilePath();
    for (int links = 0; links <= mostLinks; ++links) {
        const QByteArray name = QFile::encodeName(at);
        struct stat status {};
        if (::lstat(name.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        QByteArray to(qsizetype(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), to.data(), std::size_t(to.size()));
        if (length < 0 || length >= to.size()) { // unreadable, or changed into a longer link meanwhile
            if (length >= 0) errno = EAGAIN;
            fail(error, QStringLiteral("cannot read the link %1: %2").arg(at, qt_error_string(errno)));
            return {};
        }
        to.truncate(length);
        const QString target = QFile::decodeName(to);
        if (QDir::isAbsolutePath(target)) {
            at = QDir::cleanPath(target);
            continue;
        }
        // From the folder as it really is: ".." in the target leaves the real folder, not the one the path named.
        const QString folder = QFileInfo(at).absolutePath();
        const QString real = QFileInfo(folder).canonicalFilePath();
        at = QDir::cleanPath((real.isEmpty() ? folder : real) + u'/' + target);
    }
    errno = ELOOP;
    fail(error, QStringLiteral("cannot follow the links at %1: %2").arg(path, qt_error_string(ELOOP)));
    return {};
}

QString DurableFile::temporaryPrefix(const QString& path)
{
    const QFileInfo file(path);
    return file.absoluteDir().filePath(u'.' + file.fileName() + QStringLiteral(".horavel-"));
}

int DurableFile::removeStrayTemporaries(const QString& path)
{
    const QFileInfo file(path);
    // A crash between writing a temporary file and renaming it leaves it behind. Only our own marked names are
    // taken: the bare pattern of earlier versions ("ledger.json." and six characters) also matches copies users
    // make by hand, so leftovers of that pattern stay where they are.
    const QString prefix = QFileInfo(temporaryPrefix(path)).fileName();
    const QRegularExpression stray(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    int removed = 0;
    const QDir folder = file.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (stray.match(name).hasMatch() && QFile::remove(folder.filePath(name))) {
            qInfo("Removed %s, left by an interrupted write", qPrintable(folder.filePath(name)));
            ++removed;
        }
    }
    return removed;
}

bool DurableFile::write(const QString& path, const std::vector<QByteArray>& parts, QString* error, Prefix prefix,
                        int* keep, const QString& modeOf, bool noReplace)
{
    // A link chosen as the destination keeps pointing at its file, and so does every link after it: the file at the
    // end of the chain is replaced.
    const QString target = finalTarget(path, error);
    if (target.isEmpty()) return false;
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray name = QFile::encodeName(target);

    // The new file takes the old one's permissions, or those of the file it belongs with, or the usual ones.
    struct stat old {};
    mode_t mode = 0666 & ~processUmask();
    if (::stat(name.constData(), &old) == 0)
        mode = old.st_mode & 07777;
    else if (!modeOf.isEmpty())
        mode = ::stat(QFile::encodeName(modeOf).constData(), &old) == 0 ? (old.st_mode & 0666) : 0600;

    QByteArray temporary = QFile::encodeName(temporaryPrefix(target)) + "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a file in %1: %2").arg(folder, qt_error_string(errno)));
    int reader = -1;
    auto abandon = [&](const QString& what) {
        const QString reason = QStringLiteral("%1: %2").arg(what, qt_error_string(errno));
        if (fd >= 0) ::close(fd);
        if (reader >= 0) ::close(reader);
        ::unlink(temporary.constData());
        return fail(error, reason);
    };

    if (::fchmod(fd, mode) != 0) return abandon(QStringLiteral("cannot set the permissions of %1").arg(target));
    if (prefix.length > 0 && !copyStart(prefix.fd, fd, prefix.length))
        return abandon(QStringLiteral("cannot copy the unchanged start of %1").arg(target));
    // The parts go out as they are: no joined copy of a large ledger is made.
    for (const QByteArray& part : parts)
        if (!writeAll(fd, part.constData(), part.size())) return abandon(QStringLiteral("cannot write %1").arg(target));
    const QString temporaryName = QFile::decodeName(temporary);
    step(Step::wrote, temporaryName);
    // A failed sync means the bytes may not be on disk: the old file stays.
    if (!step(Step::synced, temporaryName) || ::fsync(fd) != 0)
        return abandon(QStringLiteral("cannot flush %1 to disk").arg(target));
    // Kept for reading only: a file open for writing would stop its file system from being remounted read-only.
    if (keep) reader = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
    const int closed = ::close(std::exchange(fd, -1));
    if (closed != 0) return abandon(QStringLiteral("cannot write %1").arg(target));
    const auto put = [&] {
        if (!noReplace) return ::rename(temporary.constData(), name.constData());
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
        // File systems without that flag (sshfs, NFS, SMB): a hard link is made only where no name is yet.
        if (::link(temporary.constData(), name.constData()) == 0) {
            ::unlink(temporary.constData()); // if this fails, the next start removes it as a stray
            return 0;
        }
        if (errno == EEXIST) return -1;
        // Nor hard links (FAT, exFAT): look first. Only another writer in between could be replaced.
        if (struct stat there{}; ::lstat(name.constData(), &there) == 0) {
            errno = EEXIST;
            return -1;
        }
        return ::rename(temporary.constData(), name.constData());
    };
    if (!step(Step::renamed, temporaryName, target) || put() != 0)
        return abandon(QStringLiteral("cannot replace %1").arg(target));
    // The file is replaced: reporting a failure now would tell the user that data on disk is missing.
    if (!syncFolder(folder))
        qWarning("Replaced %s, but the folder %s could not be flushed to disk: %s", name.constData(),
                 qPrintable(folder), qPrintable(qt_error_string(errno)));
    if (keep) *keep = reader; // -1 when it could not be opened: the caller then has no file to copy from
    return true;
}

} // namespace horavel
