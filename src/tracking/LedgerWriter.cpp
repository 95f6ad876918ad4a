#include "LedgerWriter.h"

#include "DurableFile.h"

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
}

quint64 LedgerWriter::submit(const QString& path, std::vector<QByteArray> parts)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        m_waiting = Job{ticket, path, std::move(parts)};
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

        Outcome outcome{job.ticket, false, {}};
        outcome.ok = DurableFile::createFolderFor(job.path, &outcome.error) &&
                     DurableFile::write(job.path, job.parts, &outcome.error);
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

} // namespace horavel
