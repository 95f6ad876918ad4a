#include "LedgerWriter.h"

#include "DurableFile.h"
#include "LedgerJournal.h"
#include "ledger/LedgerEncoder.h"

#include <QFile>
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

void LedgerWriter::adopt(int fd, const QString& path, quint64 epoch, qsizetype stable, const struct stat& status)
{
    Q_ASSERT(!m_thread.joinable()); // the last file is the writer thread's alone once it runs
    forgetLastFile();
    m_last = LastFile{fd, path, epoch, stable, true, status};
}

quint64 LedgerWriter::submit(const QString& path, LedgerBytes bytes)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        m_waiting.clear();
        m_waiting.push_back(Job{ticket, path, std::move(bytes.parts), bytes.omitted, bytes.epoch, bytes.stable, {}});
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
        m_waiting.push_back(Job{ticket, path, {}, 0, 0, 0, std::move(record)});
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

void LedgerWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && m_waiting.empty(); });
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

        Outcome outcome = job.parts.empty() ? appendRecord(job) : write(job);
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
    Outcome outcome{job.ticket, false, {}, false, job.epoch, job.stable};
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
    Outcome outcome{job.ticket, false, {}, false, 0, 0};
    if (m_appendsBroken) {
        outcome.error = QStringLiteral("an earlier write failed, so the ledger must be written whole");
        return outcome;
    }
    if (!fileIsAsWritten(job.path)) {
        // Another program replaced or changed the file: records would not follow it.
        outcome.rewrite = true;
        outcome.error = QStringLiteral("the file last written is not there as written");
        return outcome;
    }
    const QString journal = LedgerJournal::pathFor(job.path);
    const QByteArray journalName = QFile::encodeName(journal);
    m_appendsBroken = true; // until this record is known to be on disk
    if (m_journalLength == 0) {
        // A new journal is put in place whole, with its header, so that no reader ever sees it half made.
        int reader = m_last.fd >= 0 ? m_last.fd : ::open(QFile::encodeName(job.path).constData(), O_RDONLY | O_CLOEXEC);
        const std::optional<LedgerJournal::Base> base = reader >= 0 ? LedgerJournal::baseOf(reader) : std::nullopt;
        if (!base) outcome.error = QStringLiteral("cannot read %1: %2").arg(job.path, qt_error_string(errno));
        if (reader >= 0 && reader != m_last.fd) ::close(reader);
        if (!base) return outcome;
        const QByteArray header = LedgerJournal::header(*base);
        if (!DurableFile::write(journal, {header, job.record}, &outcome.error)) return outcome;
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

// Records extend the file as last written (or read): if another program changed it since, they must not.
bool LedgerWriter::fileIsAsWritten(const QString& path) const
{
    struct stat now {};
    if (!m_last.known || m_last.path != path || ::stat(QFile::encodeName(path).constData(), &now) != 0) return false;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_dev == m_last.written.st_dev && now.st_ino == m_last.written.st_ino &&
           now.st_size == m_last.written.st_size && same(now.st_mtim, m_last.written.st_mtim) &&
           same(now.st_ctim, m_last.written.st_ctim);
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
