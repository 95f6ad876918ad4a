#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace horavel {

// Writes whole ledger files durably on a thread of its own, so that neither the heartbeat nor the interface waits
// on the disk. One write runs at a time, in the order asked; a write asked for while another one waits to start
// replaces the waiting one, since only the newest state matters. The outcomes are collected by the owner.
class LedgerWriter final {
public:
    struct Outcome {
        quint64 ticket = 0;
        bool ok = false;
        QString error; // why it failed; empty on success
    };

    // wake is called on the writer's thread each time an outcome is ready; it must only post to the owner's thread.
    explicit LedgerWriter(std::function<void()> wake);
    // Finishes the running and the waiting write, then stops the thread.
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    // Queues the bytes for the file and returns the ticket that its outcome will carry.
    quint64 submit(const QString& path, std::vector<QByteArray> parts);
    // The outcomes finished since the last call, oldest first.
    std::vector<Outcome> takeOutcomes();
    // Blocks until nothing is running or waiting.
    void waitUntilIdle();

private:
    struct Job {
        quint64 ticket = 0;
        QString path;
        std::vector<QByteArray> parts;
    };

    void run();

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorker;
    std::condition_variable m_idle;
    std::optional<Job> m_waiting;
    bool m_busy = false;
    bool m_quit = false;
    quint64 m_lastTicket = 0;
    std::vector<Outcome> m_outcomes;
    std::thread m_thread; // started on the first write; last, so that it starts after everything it uses
};

} // namespace horavel
