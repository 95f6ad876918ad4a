#include "LedgerMap.h"

#include "FileChecksum.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace horavel {

namespace {

const QByteArray magic = QByteArrayLiteral("horavel ledger map 1\n");
// A file changed this recently may change again within the same tick of the file system's clock without its times
// showing it.
constexpr qint64 settleNanoseconds = 2'000'000'000;

// Whether the layout can be the one of a file of this size with this many stretches: runs in order, apart, inside
// the history's brackets, and counting every stretch.
bool consistent(const HistoryLayout& layout, qint64 size, quint64 length)
{
    if (layout.open <= 0 || layout.close < layout.open || layout.close >= size) return false;
    qint64 next = layout.open;
    quint64 counted = 0;
    for (const HistoryRun& run : layout.runs) {
        if (run.offset < next || run.bytes <= 0 || run.count == 0 || run.bytes > layout.close - run.offset)
            return false;
        next = run.offset + run.bytes + 1; // a comma lies between two runs
        counted += run.count;
    }
    return counted == length;
}

} // namespace

QString LedgerMap::pathFor(const QString& ledgerPath)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString relative = QDir(data).relativeFilePath(QFileInfo(ledgerPath).absoluteFilePath());
    if (data.isEmpty() || cache.isEmpty() || relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
        return {};
    return QDir(cache).filePath(relative + QStringLiteral(".map"));
}

bool LedgerMap::settled(const struct stat& status, qint64 now)
{
    return now - FileIdentity::nanoseconds(status.st_ctim) >= settleNanoseconds;
}

qint64 LedgerMap::now()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return FileIdentity::nanoseconds(t);
}

QByteArray LedgerMap::encode() const
{
    QByteArray bytes = magic;
    {
        QDataStream out(&bytes, QIODevice::Append);
        out.setVersion(QDataStream::Qt_6_0);
        out.setByteOrder(QDataStream::LittleEndian);
        out << file.device << file.inode << file.size << file.modified << file.changed << file.mode;
        out << base.size << base.sum << base.tail << length;
        out << layout.open << layout.close << quint64(layout.runs.size());
        for (const HistoryRun& run : layout.runs)
            out << run.offset << run.bytes << quint64(run.count) << run.earliest << run.latest << run.sum;
    }
    QByteArray sum(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(FileChecksum::of(bytes), sum.data());
    return bytes + sum;
}

std::optional<LedgerMap> LedgerMap::decode(QByteArrayView bytes)
{
    if (bytes.size() < magic.size() + 4 || !bytes.startsWith(magic)) return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - 4);
    if (FileChecksum::of(body) != qFromLittleEndian<quint32>(bytes.data() + body.size())) return std::nullopt;

    const QByteArray payload = body.sliced(magic.size()).toByteArray();
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    in.setByteOrder(QDataStream::LittleEndian);
    LedgerMap map;
    quint64 runs = 0;
    in >> map.file.device >> map.file.inode >> map.file.size >> map.file.modified >> map.file.changed >> map.file.mode;
    in >> map.base.size >> map.base.sum >> map.base.tail >> map.length;
    in >> map.layout.open >> map.layout.close >> runs;
    // Each run takes 44 bytes: a count beyond what is left is damage, not a reason to reserve.
    if (in.status() != QDataStream::Ok || runs > quint64(payload.size()) / 44) return std::nullopt;
    map.layout.runs.resize(runs);
    for (HistoryRun& run : map.layout.runs) {
        quint64 count = 0;
        in >> run.offset >> run.bytes >> count >> run.earliest >> run.latest >> run.sum;
        run.count = std::size_t(count);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    if (map.base.size != map.file.size || !consistent(map.layout, map.file.size, map.length)) return std::nullopt;
    return map;
}

std::optional<LedgerMap> LedgerMap::load(const QString& path)
{
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    // A map is a few kilobytes even at many years of history: anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) return std::nullopt;
    return decode(file.readAll());
}

bool LedgerMap::save(const QString& path) const
{
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) return false;
    // The cache holds nothing the ledger does not, but it is the user's alone, as the ledger is.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const QByteArray bytes = encode();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    // No fsync: a map cut short by a crash fails its checksum and is made again.
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace horavel
