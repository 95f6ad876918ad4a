#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

namespace {

bool fail(QString* error, const QString& reason)
{
    if (error) *error = reason;
    return false;
}

// The rename is only durable once the directory entry is flushed as well.
bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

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

int DurableFile::removeStrayTemporaries(const QString& path)
{
    const QFileInfo file(path);
    // QSaveFile names its temporary file after the target with six more characters; a crash between writing and
    // renaming (where the file system cannot make unnamed temporary files) leaves it behind.
    const QRegularExpression stray(QRegularExpression::anchoredPattern(QRegularExpression::escape(file.fileName()) +
                                                                       QStringLiteral("\\.[A-Za-z0-9]{6}")));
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

bool DurableFile::write(const QString& path, const std::vector<QByteArray>& parts, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();

    QSaveFile file(path);
    // Writing in place would lose the old content on a crash half-way.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return fail(error, file.errorString());
    for (const QByteArray& part : parts) {
        if (file.write(part) != part.size()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return fail(error, reason);
        }
    }
    // QSaveFile syncs before renaming but ignores a failed sync; a failure here means the bytes may not be on disk.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        const QString reason = QStringLiteral("cannot flush to disk: %1").arg(file.errorString());
        file.cancelWriting();
        return fail(error, reason);
    }
    if (!file.commit()) return fail(error, file.errorString());
    if (!syncFolder(folder)) return fail(error, QStringLiteral("cannot flush the folder %1").arg(folder));
    return true;
}

} // namespace horavel
