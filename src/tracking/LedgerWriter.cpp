#include "LedgerWriter.h"

#include "DurableFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "LedgerJournal.h"
#include "ledger/LedgerEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace horavel {

LedgerWriter::LedgerWriter(std::function<void()> wake) : m_wake(std::move(wake)) {}

LedgerWriter::~LedgerWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeWorker.notify_all();
    if (m_thread.joinable()) m_thread.join();
    forgetLastFile();
}

// The last file is the writer thread's while a job runs: these wait until none runs or waits. The owner is the only
// one who queues jobs, so none starts meanwhile.
void LedgerWriter::adopt(int fd, const QString& path, quint64 epoch, qsizetype stable, const struct stat& status,
                         quint32 sum)
{
    waitUntilIdle();
    std::lock_guard lock(m_mutex);
    forgetLastFile();
    forgetJournal();
    m_appendsBroken = false;
    m_last = LastFile{fd, path, epoch, stable, true, false, true, sum, status};
}

void LedgerWriter::expectMissing(const QString& path)
{
    waitUntilIdle();
    std::lock_guard lock(m_mutex);
    forgetLastFile();
    forgetJournal();
    m_appendsBroken = false;
    m_last.path = path;
    m_last.missing = true;
}

quint64 LedgerWriter::keepAside(const QString& path, const QString& like, QByteArray text)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        Job job{ticket, path, {std::move(text)}, 0, 0, 0, {}, like};
        m_waiting.push_back(std::move(job));
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wakeWorker.notify_one();
    return ticket;
}

quint64 LedgerWriter::submit(const QString& path, LedgerBytes bytes)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        // Texts for the ledger that have not started are superseded; records and texts kept aside are not.
        std::erase_if(m_waiting, [](const Job& waiting) { return waiting.like.isEmpty(); });
        m_waiting.push_back(
            Job{ticket, path, std::move(bytes.parts), bytes.omitted, bytes.epoch, bytes.stable, {}, {}});
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wakeWorker.notify_one();
    return ticket;
}

quint64 LedgerWriter::append(const QString& path, QByteArray record)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        m_waiting.push_back(Job{ticket, path, {}, 0, 0, 0, std::move(record), {}});
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wakeWorker.notify_one();
    return ticket;
}

std::vector<LedgerWriter::Outcome> LedgerWriter::takeOutcomes()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_outcomes, {});
}

bool LedgerWriter::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    const auto idle = [this] { return !m_busy && m_waiting.empty(); };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        m_idle.wait(lock, idle);
        return true;
    }
    return m_idle.wait_until(lock, deadline, idle);
}

void LedgerWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeWorker.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_waiting.empty()) return; // quitting with nothing left to write
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_busy = true;
        lock.unlock();

        Outcome outcome = !job.like.isEmpty() ? writeAside(job) : job.parts.empty() ? appendRecord(job) : write(job);
        job.parts.clear(); // release the shared bytes before reporting, off the owner's thread

        lock.lock();
        m_busy = false;
        m_outcomes.push_back(std::move(outcome));
        lock.unlock();
        if (m_wake) m_wake();
        m_idle.notify_all();
        lock.lock();
    }
}

LedgerWriter::Outcome LedgerWriter::write(Job& job)
{
    Outcome outcome{job.ticket, false, {}, false, false, job.path, job.epoch, job.stable};
    if (const Disk disk = stillOurs(job.path, true, &outcome.error); disk != Disk::ours) {
        outcome.conflict = disk == Disk::changed;
        return outcome;
    }
    // Until this text is in place, the file and its journal are as they were: no record may follow them.
    m_appendsBroken = true;
    DurableFile::Prefix start;
    if (job.omitted > 0) {
        if (!lastFileHolds(job)) {
            outcome.rewrite = true;
            outcome.error = QStringLiteral("the file last written is not there as written");
            return outcome;
        }
        start = {m_last.fd, job.omitted};
    }
    int kept = -1;
    outcome.ok = DurableFile::createFolderFor(job.path, &outcome.error) &&
                 DurableFile::write(job.path, job.parts, &outcome.error, start, &kept);
    if (!outcome.ok) return outcome;

    // The file holds everything the journal did; a journal left behind (if the removal fails or is lost in a crash)
    // no longer matches the file and is discarded by the next reader.
    forgetJournal();
    const QString journal = LedgerJournal::pathFor(job.path);
    if (DurableFile::step(DurableFile::Step::removed, journal) &&
        ::unlink(QFile::encodeName(journal).constData()) != 0 && errno != ENOENT)
        qWarning("Journal %s not removed: %s", qPrintable(journal), qPrintable(qt_error_string(errno)));

    forgetLastFile();
    m_last.path = job.path;
    m_last.known = ::stat(QFile::encodeName(job.path).constData(), &m_last.written) == 0;
    m_appendsBroken = !m_last.known;
    // The checksum of the file as written: it tells a file that another program only touched (or copied back) from
    // one it changed, and names the file in the journal's header. Read back from the page cache, once per whole
    // write; the start of the file never passed through this process.
    const int summing = kept >= 0 ? kept : ::open(QFile::encodeName(job.path).constData(), O_RDONLY | O_CLOEXEC);
    const std::optional<quint32> sum = summing >= 0 ? FileChecksum::ofFile(summing) : std::nullopt;
    if (summing >= 0 && summing != kept) ::close(summing);
    m_last.summed = sum.has_value();
    m_last.sum = sum.value_or(0);
    if (kept < 0 || ::fstat(kept, &m_last.written) != 0) {
        // Nothing to copy from: the next text must be whole.
        if (kept >= 0) ::close(kept);
        outcome.stable = 0;
        return outcome;
    }
    m_last.fd = kept;
    m_last.epoch = job.epoch;
    m_last.stable = job.stable;
    return outcome;
}

LedgerWriter::Outcome LedgerWriter::appendRecord(Job& job)
{
    Outcome outcome{job.ticket, false, {}, false, false, job.path, 0, 0};
    if (const Disk disk = stillOurs(job.path, false, &outcome.error); disk != Disk::ours) {
        // Another program replaced or changed the file: records would not follow it.
        outcome.conflict = disk == Disk::changed;
        return outcome;
    }
    if (m_appendsBroken) {
        outcome.error = QStringLiteral("an earlier write failed, so the ledger must be written whole");
        return outcome;
    }
    const QString journal = LedgerJournal::pathFor(job.path);
    const QByteArray journalName = QFile::encodeName(journal);
    m_appendsBroken = true; // until this record is known to be on disk
    if (m_journalLength == 0) {
        // A new journal is put in place whole, with its header, so that no reader ever sees it half made.
        if (!m_last.summed) {
            outcome.error = QStringLiteral("the checksum of %1 is not known").arg(job.path);
            return outcome;
        }
        const QByteArray header = LedgerJournal::header({qint64(m_last.written.st_size), m_last.sum, 0});
        // Readable by whoever may read the ledger, and by nobody else.
        if (!DurableFile::write(journal, {header, job.record}, &outcome.error, {}, nullptr, job.path)) return outcome;
        m_journalLength = header.size() + job.record.size();
        m_appendsBroken = false;
        outcome.ok = true;
        return outcome;
    }
    // Opened for each record: a file held open for writing would stop its file system from being remounted
    // read-only. A journal that is not as this writer left it (removed, changed) takes no more records.
    const int fd = ::open(journalName.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat status {};
    const bool appended = fd >= 0 && ::fstat(fd, &status) == 0 && status.st_size == m_journalLength &&
                          DurableFile::writeAll(fd, job.record.constData(), job.record.size()) &&
                          DurableFile::step(DurableFile::Step::wrote, journal) && DurableFile::syncData(fd, journal);
    if (!appended) {
        outcome.error = QStringLiteral("cannot append to %1: %2").arg(journal, qt_error_string(errno));
        // What may have reached the file is cut off again where possible; where not, it is a torn last record,
        // which readers ignore, and nothing more is appended after it.
        if (fd >= 0 && status.st_size == m_journalLength && ::ftruncate(fd, m_journalLength) != 0)
            qWarning("Journal %s not cut back: %s", qPrintable(journal), qPrintable(qt_error_string(errno)));
        if (fd >= 0) ::close(fd);
        return outcome;
    }
    const int closed = ::close(fd);
    if (closed != 0) {
        outcome.error = QStringLiteral("cannot append to %1: %2").arg(journal, qt_error_string(errno));
        return outcome;
    }
    m_journalLength += job.record.size();
    m_appendsBroken = false;
    outcome.ok = true;
    return outcome;
}

LedgerWriter::Disk LedgerWriter::stillOurs(const QString& path, bool whole, QString* change)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat now {};
    if (::stat(name.constData(), &now) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            *change = QStringLiteral("cannot look at %1: %2").arg(path, qt_error_string(errno));
            return Disk::unknown;
        }
        if (m_last.path == path && m_last.missing) return Disk::ours;
        *change = QStringLiteral("%1 was removed").arg(path);
        return Disk::changed;
    }
    // Nothing can be written over a folder or a device there; that is a failure to write, not someone's ledger.
    if (!S_ISREG(now.st_mode)) {
        *change = QStringLiteral("%1 is not a file").arg(path);
        return Disk::unknown;
    }
    if (m_last.path != path || m_last.missing) {
        *change = QStringLiteral("%1 appeared").arg(path);
        return Disk::changed;
    }
    if (!m_last.known) {
        *change = QStringLiteral("%1 is not known as written").arg(path);
        return Disk::changed;
    }
    const struct stat& was = m_last.written;
    const bool sameIdentity = FileIdentity::of(now) == FileIdentity::of(was);
    // A record only extends the file; a journal that no longer matches it is discarded by the next reader, and the
    // next whole write looks closer. Reading the whole file for every record would cost more than the record saves.
    if (sameIdentity && (!whole || !m_last.summed)) return Disk::ours;
    // Touched, or copied back byte for byte (a restore of the same file, a sync tool): still ours. Other permissions
    // are someone's decision about the file, which a replacement would undo. Where the file system cannot vouch for
    // change times, an unchanged identity is no proof either: the bytes decide before the file is replaced.
    if (now.st_size == was.st_size && now.st_mode == was.st_mode && now.st_uid == was.st_uid &&
        now.st_gid == was.st_gid && m_last.summed) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (sameIdentity && fd >= 0 && FileIdentity::timesVouchedFor(fd)) {
            ::close(fd);
            return Disk::ours;
        }
        const std::optional<quint32> sum = fd >= 0 ? FileChecksum::ofFile(fd) : std::nullopt;
        struct stat opened {};
        const bool same = sum == m_last.sum && fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_size == was.st_size;
        if (fd >= 0) ::close(fd);
        if (same) {
            m_last.written = opened;
            return Disk::ours;
        }
    }
    *change = now.st_ino != was.st_ino     ? QStringLiteral("%1 was replaced by another file").arg(path)
              : now.st_mode != was.st_mode ? QStringLiteral("the permissions of %1 were changed").arg(path)
                                           : QStringLiteral("%1 was changed").arg(path);
    return Disk::changed;
}

LedgerWriter::Outcome LedgerWriter::writeAside(Job& job)
{
    Outcome outcome{job.ticket, false, {}, false, false, {}, 0, 0};
    const QFileInfo wanted(job.path);
    for (int n = 1; n < 100; ++n) {
        const QString path =
            n == 1 ? job.path
                   : wanted.dir().filePath(
                         QStringLiteral("%1 %2.%3").arg(wanted.completeBaseName()).arg(n).arg(wanted.suffix()));
        outcome.error.clear();
        if (DurableFile::write(path, job.parts, &outcome.error, {}, nullptr, job.like, true)) {
            outcome.ok = true;
            outcome.path = path;
            return outcome;
        }
        if (!QFileInfo::exists(path)) return outcome; // failed for another reason than the name
    }
    return outcome;
}

void LedgerWriter::forgetJournal()
{
    m_journalLength = 0;
}

// The omitted bytes may be copied from the last file only if it is the same text's epoch, long enough, and
// unchanged since it was written: a program writing into it in place changes its size or times.
bool LedgerWriter::lastFileHolds(const Job& job) const
{
    if (m_last.fd < 0 || m_last.path != job.path || m_last.epoch != job.epoch || m_last.stable < job.omitted)
        return false;
    struct stat now {};
    if (::fstat(m_last.fd, &now) != 0) return false;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size == m_last.written.st_size && same(now.st_mtim, m_last.written.st_mtim) &&
           same(now.st_ctim, m_last.written.st_ctim);
}

void LedgerWriter::forgetLastFile()
{
    if (m_last.fd >= 0) ::close(m_last.fd);
    m_last = LastFile();
}

} // namespace horavel
