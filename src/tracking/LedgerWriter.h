#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace horavel {

struct LedgerBytes;

// Writes whole ledger files durably on a thread of its own, so that neither the heartbeat nor the interface waits
// on the disk. One write runs at a time, in the order asked; a write asked for while another one waits to start
// replaces the waiting one, since only the newest state matters. The outcomes are collected by the owner.
//
// The file it wrote last stays open here: a text that leaves out its first bytes (LedgerBytes::omitted) takes them
// from that file, as long as it is the same encoder's epoch and nobody has changed the file since.
class LedgerWriter final {
public:
    struct Outcome {
        quint64 ticket = 0;
        bool ok = false;
        QString error;             // why it failed; empty on success
        bool missingStart = false; // the omitted bytes were not available: write the whole text again
        quint64 epoch = 0;         // of the written text
        qsizetype stable = 0;      // of the written text
    };

    // wake is called on the writer's thread each time an outcome is ready; it must only post to the owner's thread.
    explicit LedgerWriter(std::function<void()> wake);
    // Finishes the running and the waiting write, then stops the thread.
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    // Takes the file at path, open as fd (the writer closes it), as the file last written: its first stable bytes
    // are an encoder's text of that epoch. For a ledger just read, before anything is written. status is the file's
    // as it was before it was read, so that a change made while reading is caught.
    void adopt(int fd, const QString& path, quint64 epoch, qsizetype stable, const struct stat& status);
    // Queues the text for the file and returns the ticket that its outcome will carry.
    quint64 submit(const QString& path, LedgerBytes bytes);
    // The outcomes finished since the last call, oldest first.
    std::vector<Outcome> takeOutcomes();
    // Blocks until nothing is running or waiting.
    void waitUntilIdle();

private:
    struct Job {
        quint64 ticket = 0;
        QString path;
        std::vector<QByteArray> parts;
        qsizetype omitted = 0;
        quint64 epoch = 0;
        qsizetype stable = 0;
    };
    // The file last written, still open, and what it was as written.
    struct LastFile {
        int fd = -1;
        QString path;
        quint64 epoch = 0;
        qsizetype stable = 0;
        struct stat written {};
    };

    void run();
    Outcome write(Job& job);
    bool lastFileHolds(const Job& job) const;
    void forgetLastFile();

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorker;
    std::condition_variable m_idle;
    std::optional<Job> m_waiting;
    bool m_busy = false;
    bool m_quit = false;
    quint64 m_lastTicket = 0;
    std::vector<Outcome> m_outcomes;
    LastFile m_last;      // the writer thread's alone
    std::thread m_thread; // started on the first write; last, so that it starts after everything it uses
};

} // namespace horavel
