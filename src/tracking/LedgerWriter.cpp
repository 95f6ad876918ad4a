#include "LedgerWriter.h"

#include "DurableFile.h"
#include "ledger/LedgerEncoder.h"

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
    m_last = LastFile{fd, path, epoch, stable, status};
}

quint64 LedgerWriter::submit(const QString& path, LedgerBytes bytes)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        m_waiting = Job{ticket, path, std::move(bytes.parts), bytes.omitted, bytes.epoch, bytes.stable};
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
    m_idle.wait(lock, [this] { return !m_busy && !m_waiting; });
}

void LedgerWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeWorker.wait(lock, [this] { return m_quit || m_waiting; });
        if (!m_waiting) return; // quitting with nothing left to write
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        m_busy = true;
        lock.unlock();

        Outcome outcome = write(job);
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
    DurableFile::Prefix start;
    if (job.omitted > 0) {
        if (!lastFileHolds(job)) {
            outcome.missingStart = true;
            outcome.error = QStringLiteral("the file last written is not there as written");
            return outcome;
        }
        start = {m_last.fd, job.omitted};
    }
    int kept = -1;
    outcome.ok = DurableFile::createFolderFor(job.path, &outcome.error) &&
                 DurableFile::write(job.path, job.parts, &outcome.error, start, &kept);
    if (!outcome.ok) return outcome;

    forgetLastFile();
    if (kept < 0) {
        // Nothing to copy from: the next text must be whole.
        outcome.stable = 0;
        return outcome;
    }
    m_last.fd = kept;
    m_last.path = job.path;
    m_last.epoch = job.epoch;
    m_last.stable = job.stable;
    if (::fstat(kept, &m_last.written) != 0) {
        forgetLastFile();
        outcome.stable = 0;
    }
    return outcome;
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
