#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace horavel {

struct LedgerBytes;

// Writes ledger files durably on a thread of its own, so that neither the heartbeat nor the interface waits on the
// disk: whole texts by atomic replacement, and records appended to the journal beside the file (LedgerJournal).
// One write runs at a time, in the order asked. A whole text asked for while other writes wait to start replaces
// them, since it holds everything they would have written; records wait their turn, each one builds on the last.
// The outcomes are collected by the owner.
//
// Nothing is ever written over a ledger file that is not the one this writer last wrote or read (or, for a ledger
// that was missing, over a file that has appeared since): before every whole text and every record it checks the
// file's identity (device, inode, size, times, mode) and, when only that changed, the checksum of its bytes (before
// a whole text also where the file system cannot vouch for change times: FileIdentity::timesVouchedFor), and
// answers conflict without writing. The owner then keeps its own text aside (keepAside) and leaves both to the user.
//
// The file it wrote last stays open here: a text that leaves out its first bytes (LedgerBytes::omitted) takes them
// from that file, as long as it is the same encoder's epoch and nobody has changed the file since. Records are
// appended only while the ledger file is still the one written (or read) last, and only while every earlier write
// succeeded: after a failure the owner writes the whole text, which removes the journal.
class LedgerWriter final {
public:
    struct Outcome {
        quint64 ticket = 0;
        bool ok = false;
        QString error;         // why it failed; empty on success
        bool rewrite = false;  // the start of the file last written cannot be copied: write the whole text again
        bool conflict = false; // the file is not the one last written or read: nothing was written over it
        QString path;          // the file written (for a text kept aside, the name it got)
        quint64 epoch = 0;     // of the written text
        qsizetype stable = 0;  // of the written text
    };

    // wake is called on the writer's thread each time an outcome is ready; it must only post to the owner's thread.
    explicit LedgerWriter(std::function<void()> wake);
    // Finishes the running and the waiting write, then stops the thread.
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    // Takes the file at path, open as fd (the writer closes it), as the file last written: its first stable bytes
    // are an encoder's text of that epoch. For a ledger just read, before it is written (waits for running writes).
    // status is the file's as it was before it was read, so that a change made while reading is caught; sum is the
    // FileChecksum of the bytes read.
    void adopt(int fd, const QString& path, quint64 epoch, qsizetype stable, const struct stat& status, quint32 sum);
    // There was no file at path when the ledger was read: a file there later is another program's.
    void expectMissing(const QString& path);
    // Queues the whole text for the file and returns the ticket that its outcome will carry. Once the file is
    // replaced, its journal is removed.
    quint64 submit(const QString& path, LedgerBytes bytes);
    // Queues a record (LedgerJournal::record) for the journal of the file; the journal is made when there is none.
    quint64 append(const QString& path, QByteArray record);
    // Queues a whole text for a new file at path, beside the ledger: it never replaces a file (a number is added to
    // the name until it is new), it takes the permissions of the ledger named by like, and it changes nothing the
    // writer knows of the ledger. The outcome's path is the file's name.
    quint64 keepAside(const QString& path, const QString& like, QByteArray text);
    // The outcomes finished since the last call, oldest first.
    std::vector<Outcome> takeOutcomes();
    // Blocks until nothing is running or waiting; false when the deadline came first.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    struct Job {
        quint64 ticket = 0;
        QString path;
        std::vector<QByteArray> parts; // a whole text
        qsizetype omitted = 0;
        quint64 epoch = 0;
        qsizetype stable = 0;
        QByteArray record; // or a record for the journal
        QString like;      // for a text kept aside: the ledger it is kept beside
    };
    // The file last written (or read), still open when it could be kept, and what it was as written.
    struct LastFile {
        int fd = -1;
        QString path;
        quint64 epoch = 0;
        qsizetype stable = 0;
        bool known = false;   // written holds the file's status
        bool missing = false; // there was no file at path
        bool summed = false;  // sum holds the FileChecksum of the file as written
        quint32 sum = 0;
        struct stat written {};
    };

    void run();
    Outcome write(Job& job);
    Outcome appendRecord(Job& job);
    Outcome writeAside(Job& job);
    bool lastFileHolds(const Job& job) const;
    // Whether the file at path is still the one last written or read; when not, *change says how it differs (or
    // why that cannot be told: then nothing may be written, as after a failure). Before a whole write (whole), a
    // file on a file system that cannot vouch for change times is told by its checksum even when its identity is
    // unchanged.
    enum class Disk { ours, changed, unknown };
    Disk stillOurs(const QString& path, bool whole, QString* change);
    void forgetLastFile();
    void forgetJournal();

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorker;
    std::condition_variable m_idle;
    std::deque<Job> m_waiting;
    bool m_busy = false;
    bool m_quit = false;
    quint64 m_lastTicket = 0;
    std::vector<Outcome> m_outcomes;
    LastFile m_last;              // the writer thread's alone, as are the journal's two
    qint64 m_journalLength = 0;   // as this writer left it; 0: there is none to append to
    bool m_appendsBroken = false; // a write failed: no record may follow until a whole text is written
    std::thread m_thread;         // started on the first write; last, so that it starts after everything it uses
};

} // namespace horavel
