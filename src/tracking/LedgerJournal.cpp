#include "LedgerJournal.h"

#include "DurableFile.h"
#include "FileChecksum.h"
#include "LedgerMap.h"
#include "LedgerTime.h"
#include "ledger/LedgerReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <unistd.h>

namespace horavel {

namespace {

constexpr qsizetype frameHead = 8;
constexpr qint64 baseTail = 64 * 1024;
// Version 2 names the checksum of the whole file; version 1 (earlier versions) the CRC-32 of its last 64 KB.
const QByteArray magic = QByteArrayLiteral("horavel journal 2 ");
const QByteArray magicTail = QByteArrayLiteral("horavel journal 1 ");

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

// An entry that is not valid at `at` is what a crash in the middle of an append leaves only when it is the last
// one: the rest of it never arrived, or the file's size reached the disk before its bytes did (zeros). So it is
// taken for a torn end only when no valid record begins anywhere after it; a damaged length or checksum in the
// middle, with records after it, is damage, and dropping those records without a word would lose them.
bool tornAt(QByteArrayView journal, qsizetype at)
{
    for (qsizetype next = at + 1; next + frameHead < journal.size(); ++next) {
        // Every record's payload begins with the decimal history length it follows: a cheap test before the sum.
        const char first = journal[next + frameHead];
        if (first < '0' || first > '9') continue;
        if (entryAt(journal, next)) return false;
    }
    return true;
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
    return {file.size(), FileChecksum::of(file), checksum(file.last(std::min<qint64>(file.size(), baseTail)))};
}

QByteArray LedgerJournal::header(const Base& base)
{
    return frame(magic + QByteArray::number(base.size) + ' ' + QByteArray::number(base.sum, 16));
}

QByteArray LedgerJournal::record(std::size_t follows, const QByteArray& part)
{
    return frame(QByteArray::number(qulonglong(follows)) + '\n' + part);
}

LedgerJournal::Replay LedgerJournal::replay(QByteArrayView journal, const Base& file, Ledger& ledger)
{
    return replay(journal, file, ledger, nullptr);
}

LedgerJournal::Replay LedgerJournal::replay(QByteArrayView journal, const Base& file, Ledger& ledger,
                                            HistoryWindow* window)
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
    const bool whole = header->startsWith(magic);
    if (!whole && !header->startsWith(magicTail))
        return unreadable(QStringLiteral("journal: not a journal of this program"));
    const QList<QByteArray> named = header->sliced(magic.size()).toByteArray().split(' ');
    bool sizeOk = false, sumOk = false;
    const qint64 size = named.size() == 2 ? named[0].toLongLong(&sizeOk) : -1;
    const quint32 sum = named.size() == 2 ? quint32(named[1].toULong(&sumOk, 16)) : 0;
    if (!sizeOk || !sumOk) return unreadable(QStringLiteral("journal: its header is not valid"));
    if (size != file.size || sum != (whole ? file.sum : file.tail)) {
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
        if (!followsOk || follows != (window ? window->length : ledger.history.size()))
            return unreadable(QStringLiteral("journal: the record at byte %1 does not follow the ledger").arg(at));
        QByteArray part;
        part.reserve(entry->size() - lineEnd - 1 + ledgerReadPadding);
        part.append(entry->sliced(lineEnd + 1));
        bool fields = false;
        QString reason;
        std::optional<Ledger> change = readLedgerPart(part, &fields, &reason);
        if (!change) return unreadable(QStringLiteral("journal: the record at byte %1: %2").arg(at).arg(reason));
        if (window) {
            window->length += change->history.size();
            std::erase_if(change->history, [&](const Activity& a) { return !(a.seconds(window->range) > 0); });
        }
        apply(ledger, std::move(*change), fields);
        ++result.records;
        at += frameHead + entry->size();
    }
    return result;
}

namespace {

std::function<void(const QString&)>& fileReadObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

void StoredLedger::afterFileRead(std::function<void(const QString&)> observer)
{
    fileReadObserver() = std::move(observer);
}

StoredLedger StoredLedger::read(const QString& path, bool keepOpen)
{
    StoredLedger stored;
    // Opened first: see the class's comment. A journal removed after this still reads as it was.
    QFile journal(LedgerJournal::pathFor(path));
    const bool journalOpened = journal.open(QIODevice::ReadOnly);
    const bool journalThere = journalOpened || journal.exists();
    QFile file(path);
    // A link that leads nowhere is no new ledger: the ledger may be on a drive that is not mounted, or was moved.
    // Nothing is written there until the person decides.
    const QByteArray name = QFile::encodeName(path);
    if (struct stat status{}; ::stat(name.constData(), &status) != 0 && errno == ENOENT &&
                              ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        stored.dangling = DurableFile::finalTarget(path);
        if (!stored.dangling.isEmpty()) {
            stored.reason = QStringLiteral("%1 is a link to %2, which does not exist").arg(path, stored.dangling);
            return stored;
        }
    }
    if (!file.exists()) {
        stored.missing = true;
        return stored;
    }
    std::optional<QByteArray> bytes = LedgerTime::readFile(file, &stored.reason, &stored.status);
    if (!bytes) return stored;
    if (fileReadObserver()) fileReadObserver()(path);
    std::optional<Ledger> ledger = readLedger(*bytes, &stored.reason);
    if (!ledger) return stored;
    const LedgerJournal::Base base = LedgerJournal::baseOf(*bytes);
    stored.sum = base.sum;
    if (!stored.replayJournal(journal, journalOpened, journalThere, base, *ledger, nullptr)) return stored;
    stored.ledger = std::move(ledger);
    stored.bytes = std::move(*bytes);
    if (keepOpen) stored.fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    return stored;
}

QString StoredLedger::refusal(const QString& path) const
{
    if (!dangling.isEmpty())
        return QCoreApplication::translate("Tracker",
                                           "Cannot open the ledger: %1 is a link to %2, which does not exist.")
            .arg(path, dangling);
    return QCoreApplication::translate("Tracker", "Cannot open the ledger. Your original file is preserved at %1.")
        .arg(path);
}

bool StoredLedger::replayJournal(QFile& file, bool opened, bool there, const LedgerJournal::Base& base, Ledger& ledger,
                                 HistoryWindow* window)
{
    if (!there) return true;
    journal = true;
    if (!opened) {
        reason = QStringLiteral("journal: %1").arg(file.errorString());
        return false;
    }
    const QByteArray entries = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = QStringLiteral("journal: %1").arg(file.errorString());
        return false;
    }
    replay = LedgerJournal::replay(entries, base, ledger, window);
    if (replay.outcome == LedgerJournal::Outcome::unreadable) {
        reason = replay.reason;
        return false;
    }
    return true;
}

namespace {

// The file's bytes are handed to the windowed reader in pieces of this size.
constexpr qint64 pieceBytes = 256 * 1024;

// Reads exactly length bytes at offset into `into`; false when they are not all there.
bool readInto(int fd, qint64 offset, qint64 length, char* into)
{
    for (qint64 done = 0; done < length;) {
        const ssize_t n = ::pread(fd, into + done, std::size_t(length - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

std::optional<QByteArray> readAt(int fd, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    if (!readInto(fd, offset, length, bytes.data())) return std::nullopt;
    return bytes;
}

// How far the file still begins as a mapped one did: how many of the map's first runs are unchanged with all the
// bytes before them, each followed by a comma, and the checksum of the file up to and including the last one's
// comma. The file is read from its start no further than those runs, and left positioned past that comma.
struct Unchanged {
    std::size_t runs = 0;
    qint64 end = 0;
    quint32 sum = FileChecksum::of({});
};
Unchanged unchangedStart(int fd, const LedgerMap& map)
{
    const std::vector<HistoryRun>& runs = map.layout.runs;
    Unchanged found;
    quint32 sum = FileChecksum::of({});
    qint64 at = 0;        // the file's offset of the piece's first byte
    std::size_t next = 0; // the run whose end is checked next
    bool going = !runs.empty() && runs.front().offset == map.layout.open;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    while (going) {
        const ssize_t n = ::read(fd, piece.data(), std::size_t(piece.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const QByteArrayView got(piece.constData(), n);
        qsizetype used = 0;
        // A run's end is checked once the byte after it, its comma, has arrived.
        while (going && runs[next].offset + runs[next].bytes < at + n) {
            const qint64 runEnd = runs[next].offset + runs[next].bytes;
            sum = FileChecksum::extend(sum, got.sliced(used, runEnd - at - used));
            used = runEnd - at;
            going = sum == runs[next].sum && got[used] == ',';
            if (!going) break;
            sum = FileChecksum::extend(sum, got.sliced(used, 1));
            ++used;
            found = {++next, runEnd + 1, sum};
            // Only runs that follow one another, as a windowed read maps them, can go on.
            going = next < runs.size() && runs[next].offset == runEnd + 1;
        }
        if (!going) break;
        sum = FileChecksum::extend(sum, got.sliced(used));
        at += n;
    }
    if (::lseek(fd, found.end, SEEK_SET) != found.end) return {};
    return found;
}

// The ledger file read a piece at a time through the window, with the identity a journal names; none when it must
// be read whole instead (it could not be read, or it is not an ordinary ledger). With a layout, the history's runs are
// mapped as they are checked. With the map of an earlier file at this place, the runs that this file still begins
// with unchanged (a ledger written again whole repeats the history it had, byte for byte) count as checked, and only
// the rest is checked; *unchanged tells how many bytes those were.
std::optional<Ledger> readInPieces(int fd, HistoryWindow* window, LedgerJournal::Base* base, HistoryLayout* layout,
                                   const LedgerMap* earlier, qint64* unchanged)
{
    HistoryWindow streamed{window->range, 0, layout};
    std::optional<WindowedLedgerReader> reader;
    reader.emplace(streamed);
    qint64 size = 0;
    quint32 sum = FileChecksum::of({});
    if (earlier) {
        const Unchanged start = unchangedStart(fd, *earlier);
        const std::optional<QByteArray> head = start.runs > 0 ? readAt(fd, 0, earlier->layout.open) : std::nullopt;
        const auto bytesOf = [fd](const HistoryRun& run) { return readAt(fd, run.offset, run.bytes); };
        if (head && reader->resume(*head, std::span(earlier->layout.runs).first(start.runs), bytesOf)) {
            size = start.end;
            sum = start.sum;
            *unchanged = start.end;
        } else {
            // Nothing to go on: from the start.
            if (layout) *layout = {};
            streamed = {window->range, 0, layout};
            reader.emplace(streamed);
            if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
        }
    }
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), std::size_t(piece.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        const QByteArrayView got(piece.constData(), n);
        size += n;
        sum = FileChecksum::extend(sum, got);
        if (!reader->feed(got)) return std::nullopt;
    }
    std::optional<Ledger> ledger = reader->finish();
    if (!ledger) return std::nullopt;
    // The last 64 KB, which journals of earlier versions name.
    const std::optional<QByteArray> tail = readAt(fd, size - std::min(size, baseTail), std::min(size, baseTail));
    if (!tail) return std::nullopt;
    *base = {size, sum, LedgerJournal::checksum(*tail)};
    window->length = streamed.length;
    return ledger;
}

// The ledger of a file unchanged since it was mapped, through the window: the rest of the ledger with only the runs
// the window's range needs, read as one text by the same strict reader. None when the file does not hold what the
// map says (it is then read in pieces again).
std::optional<Ledger> readMapped(int fd, const LedgerMap& map, HistoryWindow* window)
{
    const std::optional<QByteArray> text =
        mappedText(map.layout, map.file.size, window->range,
                   [fd](qint64 offset, qint64 length, char* into) { return readInto(fd, offset, length, into); });
    if (!text) return std::nullopt;
    HistoryWindow through{window->range, 0};
    std::optional<Ledger> ledger = readLedger(*text, through);
    if (!ledger) return std::nullopt;
    window->length = std::size_t(map.length);
    return ledger;
}

} // namespace

StoredLedger StoredLedger::read(const QString& path, HistoryWindow* window, const QString& mapPath)
{
    StoredLedger stored;
    {
        QFile journal(LedgerJournal::pathFor(path)); // first, as for the whole read
        const bool journalOpened = journal.open(QIODevice::ReadOnly);
        const bool journalThere = journalOpened || journal.exists();
        QFile file(path);
        if (!file.exists()) {
            stored.missing = true;
            return stored;
        }
        if (file.open(QIODevice::ReadOnly) && ::fstat(file.handle(), &stored.status) == 0) {
            const int fd = file.handle();
            const std::optional<LedgerMap> map = LedgerMap::load(mapPath);
            // Where the file system cannot vouch for change times, a file edited in place with its time restored
            // keeps its identity: the map then holds only for the bytes it was made of.
            const bool mapped = map && map->file == FileIdentity::of(stored.status) &&
                                (FileIdentity::timesVouchedFor(fd) || FileChecksum::ofFile(fd) == map->base.sum);
            std::optional<Ledger> ledger;
            LedgerJournal::Base base;
            HistoryLayout layout;
            if (mapped && (ledger = readMapped(fd, *map, window))) {
                base = map->base;
                stored.mapped = true;
            } else if (::lseek(fd, 0, SEEK_SET) == 0 &&
                       (ledger = readInPieces(fd, window, &base, mapPath.isEmpty() ? nullptr : &layout,
                                              map && !mapped ? &*map : nullptr, &stored.unchanged))) {
                // Mapped for the next read, when the file stood still while it was checked and for a while before.
                struct stat after {};
                if (!mapPath.isEmpty() && ::fstat(fd, &after) == 0 &&
                    FileIdentity::of(after) == FileIdentity::of(stored.status) &&
                    LedgerMap::settled(after, LedgerMap::now()))
                    LedgerMap{FileIdentity::of(after), base, window->length, std::move(layout)}.save(mapPath);
            }
            if (ledger) {
                if (fileReadObserver()) fileReadObserver()(path);
                stored.sum = base.sum;
                if (!stored.replayJournal(journal, journalOpened, journalThere, base, *ledger, window)) return stored;
                stored.ledger = std::move(ledger);
                return stored;
            }
        }
    }
    // Whatever the pieces could not settle, the app's own whole read settles, and says why it refuses.
    stored = read(path, false);
    stored.bytes.clear();
    if (stored.ledger) {
        window->length = stored.ledger->history.size();
        std::erase_if(stored.ledger->history, [&](const Activity& a) { return !(a.seconds(window->range) > 0); });
    }
    return stored;
}

} // namespace horavel
