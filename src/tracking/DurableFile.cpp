#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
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
    if (!QDir().mkpath(folder)) return fail(error, QStringLiteral("cannot create the folder %1").arg(folder));
    return true;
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
