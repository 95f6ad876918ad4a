#include "LedgerJournal.h"

#include "DurableFile.h"
#include "LedgerTime.h"
#include "ledger/LedgerReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace horavel {

namespace {

constexpr qsizetype frameHead = 8;
constexpr qint64 baseTail = 64 * 1024;
const QByteArray magic = QByteArrayLiteral("horavel journal 1 ");

QByteArray frame(const QByteArray& payload)
{
    QByteArray out(frameHead, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(payload.size()), out.data());
    qToLittleEndian<quint32>(LedgerJournal::checksum(payload), out.data() + 4);
    return out + payload;
}

// The entry at `at`, or none when it is not whole and valid.
std::optional<QByteArrayView> entryAt(QByteArrayView journal, qsizetype at)
{
    if (journal.size() - at < frameHead) return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(journal.data() + at);
    const quint32 sum = qFromLittleEndian<quint32>(journal.data() + at + 4);
    if (length == 0 || length > quint64(journal.size() - at - frameHead)) return std::nullopt;
    const QByteArrayView payload = journal.sliced(at + frameHead, length);
    if (LedgerJournal::checksum(payload) != sum) return std::nullopt;
    return payload;
}

// An entry that is not valid at `at` is what a crash in the middle of an append leaves, when nothing follows it:
// its length reaches the end of the file (the rest of it never arrived), or everything from it on is zeros (the
// file's size reached the disk before its bytes did). Anything else is damage.
bool tornAt(QByteArrayView journal, qsizetype at)
{
    const QByteArrayView rest = journal.sliced(at);
    if (rest.size() < frameHead) return true;
    const quint32 length = qFromLittleEndian<quint32>(rest.data());
    if (quint64(length) + frameHead >= quint64(rest.size())) return true;
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; });
}

void apply(Ledger& ledger, Ledger&& part, bool fields)
{
    ledger.history.insert(ledger.history.end(), std::make_move_iterator(part.history.begin()),
                          std::make_move_iterator(part.history.end()));
    ledger.current = std::move(part.current);
    if (!fields) return;
    ledger.importedIDs = std::move(part.importedIDs);
    ledger.idleThreshold = part.idleThreshold;
    ledger.project = std::move(part.project);
    ledger.task = std::move(part.task);
    ledger.startedAt = part.startedAt;
    ledger.recurringTasks = std::move(part.recurringTasks);
    ledger.deletedTasks = std::move(part.deletedTasks);
    ledger.recurringTaskID = part.recurringTaskID;
}

} // namespace

quint32 LedgerJournal::checksum(QByteArrayView bytes)
{
    // CRC-32 (the polynomial of zlib and PNG), by table.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QString LedgerJournal::pathFor(const QString& ledgerPath)
{
    const QFileInfo file(ledgerPath);
    return file.absoluteDir().filePath(u'.' + file.fileName() + QStringLiteral(".horavel-journal"));
}

LedgerJournal::Base LedgerJournal::baseOf(QByteArrayView file)
{
    return {file.size(), checksum(file.last(std::min<qint64>(file.size(), baseTail)))};
}

std::optional<LedgerJournal::Base> LedgerJournal::baseOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    const qint64 length = std::min<qint64>(status.st_size, baseTail);
    QByteArray tail(length, Qt::Uninitialized);
    for (qint64 got = 0; got < length;) {
        const ssize_t n = ::pread(fd, tail.data() + got, std::size_t(length - got), status.st_size - length + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return std::nullopt;
        }
        got += n;
    }
    return Base{status.st_size, checksum(tail)};
}

QByteArray LedgerJournal::header(const Base& base)
{
    return frame(magic + QByteArray::number(base.size) + ' ' + QByteArray::number(base.tail, 16));
}

QByteArray LedgerJournal::record(std::size_t follows, const QByteArray& part)
{
    return frame(QByteArray::number(qulonglong(follows)) + '\n' + part);
}

LedgerJournal::Replay LedgerJournal::replay(QByteArrayView journal, const Base& file, Ledger& ledger)
{
    Replay result;
    auto unreadable = [&](const QString& reason) {
        result.outcome = Outcome::unreadable;
        result.reason = reason;
        return result;
    };

    const std::optional<QByteArrayView> header = entryAt(journal, 0);
    if (!header) {
        // The journal is made whole before it is put in place, so even its first entry cannot be torn.
        return unreadable(QStringLiteral("journal: no valid header"));
    }
    if (!header->startsWith(magic)) return unreadable(QStringLiteral("journal: not a journal of this program"));
    const QList<QByteArray> named = header->sliced(magic.size()).toByteArray().split(' ');
    bool sizeOk = false, tailOk = false;
    const Base base{named.size() == 2 ? named[0].toLongLong(&sizeOk) : -1,
                    named.size() == 2 ? quint32(named[1].toULong(&tailOk, 16)) : 0};
    if (!sizeOk || !tailOk) return unreadable(QStringLiteral("journal: its header is not valid"));
    if (base != file) {
        result.outcome = Outcome::stale;
        return result;
    }

    for (qsizetype at = frameHead + header->size(); at < journal.size();) {
        const std::optional<QByteArrayView> entry = entryAt(journal, at);
        if (!entry) {
            if (tornAt(journal, at)) {
                result.torn = true;
                break;
            }
            return unreadable(QStringLiteral("journal: the record at byte %1 is damaged").arg(at));
        }
        const qsizetype lineEnd = entry->indexOf('\n');
        bool followsOk = false;
        const qulonglong follows = lineEnd > 0 ? entry->first(lineEnd).toULongLong(&followsOk) : 0;
        if (!followsOk || follows != ledger.history.size())
            return unreadable(QStringLiteral("journal: the record at byte %1 does not follow the ledger").arg(at));
        QByteArray part;
        part.reserve(entry->size() - lineEnd - 1 + ledgerReadPadding);
        part.append(entry->sliced(lineEnd + 1));
        bool fields = false;
        QString reason;
        std::optional<Ledger> change = readLedgerPart(part, &fields, &reason);
        if (!change) return unreadable(QStringLiteral("journal: the record at byte %1: %2").arg(at).arg(reason));
        apply(ledger, std::move(*change), fields);
        ++result.records;
        at += frameHead + entry->size();
    }
    return result;
}

StoredLedger StoredLedger::read(const QString& path, bool keepOpen)
{
    StoredLedger stored;
    QFile file(path);
    if (!file.exists()) {
        stored.missing = true;
        return stored;
    }
    std::optional<QByteArray> bytes = LedgerTime::readFile(file, &stored.reason, &stored.status);
    if (!bytes) return stored;
    std::optional<Ledger> ledger = readLedger(*bytes, &stored.reason);
    if (!ledger) return stored;

    QFile journal(LedgerJournal::pathFor(path));
    if (journal.exists()) {
        stored.journal = true;
        if (!journal.open(QIODevice::ReadOnly)) {
            stored.reason = QStringLiteral("journal: %1").arg(journal.errorString());
            return stored;
        }
        const QByteArray entries = journal.readAll();
        if (journal.error() != QFileDevice::NoError) {
            stored.reason = QStringLiteral("journal: %1").arg(journal.errorString());
            return stored;
        }
        stored.replay = LedgerJournal::replay(entries, LedgerJournal::baseOf(*bytes), *ledger);
        if (stored.replay.outcome == LedgerJournal::Outcome::unreadable) {
            stored.reason = stored.replay.reason;
            return stored;
        }
    }
    stored.ledger = std::move(ledger);
    stored.bytes = std::move(*bytes);
    if (keepOpen) stored.fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    return stored;
}

} // namespace horavel
