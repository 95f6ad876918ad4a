#pragma once

#include "Manifest.h"
#include "ledger/Activity.h"
#include "reports/MergedReport.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace horavel {

// One record file of another computer, read and checked. Never changes once made, so it is shared between the
// reading thread and the views.
struct PeerFile {
    QString name;
    qint64 size = 0;
    quint32 checksum = 0;
    StretchTable stretches; // its stretches and its open one (as recorded so far)
};

// Another computer's record as last read whole. When a newer state of its folder does not read, the last good copy
// stays, with problem saying why.
struct PeerRecord {
    QString id;
    QString name;
    Instant published = 0;
    Instant lastEnd = 0;
    std::vector<std::shared_ptr<const PeerFile>> files;
    QString problem; // empty when its folder read as it is now
    bool everRead = false;
};

// The other computers in a shared folder, as one reading found them.
struct Peers {
    std::vector<std::shared_ptr<const PeerRecord>> computers; // in the order of their names
    QString problem; // why the computers' folders could not be looked at (empty when they could)
    // Seconds until a file that does not match its manifest yet counts as a problem, if one is waited for: the
    // folder is read again then, whether or not it tells of a change.
    std::optional<Instant> readAgainIn;
};

// This computer, then every other one, by the names to show (see nameApart).
std::vector<Computer> computerList(const Computer& self, const Peers& peers);
// While two computers have the same name, each is shown with the start of its id.
void nameApart(std::vector<Computer>& computers);

// One file of a computer's folder in the shared folder, read only when it is a regular file there: neither the
// computer's folder nor the Horavel folder nor the file is followed through a link, a named pipe or a device is
// never opened for reading (so nothing waits on one), and a file larger than limit is not read. The bytes come with
// the spare room the ledger reader works in.
std::optional<QByteArray> readSharedFile(const QString& sharedFolder, const QString& id, const QString& name,
                                         qint64 limit, QString* error);
// The report of the range over this computer (own, its report of the range) and the others (only: the one with this
// id). Another computer's time counts up to this computer's present, now. open: this computer's open stretch among
// own's rows, which the report may follow (MergedReport::follow).
MergedReport reportOfComputers(const Computer& self, Report own, const Peers& peers, DateInterval range, Instant now,
                               const std::optional<QString>& only = std::nullopt, const Activity* open = nullptr);

// Reads every other computer's folder below the shared folder: only the manifest and the record files it lists
// (anything else, such as a sync tool's conflict copies and temporary files, is never opened), each file checked
// against the manifest's size and checksum and read by the ledger's strict reader. This computer's own folder is
// skipped: its record is the ledger itself. A file already read is not read again while its size and checksum stay
// the same, a file that failed its checks is not read again until it changes, and a computer whose folder did not
// change since the last reading costs a few stat calls. Every file is read as readSharedFile reads it.
//
// Not thread-safe: one thread reads.
class PeerReader final {
public:
    // How long a file that does not match its manifest counts as still arriving (a sync tool sends the manifest and
    // the files one by one), before it counts as a problem. Meanwhile the last good copy counts.
    static constexpr Instant arrivalGrace = 15;

    // grace: as arrivalGrace; 0 for a reader that reads once. window: only the files whose stretches can touch it are
    // read (their manifest says when their stretches lie), for a reader of one period; a report of that period from
    // them is the one from every file. Without one, every file is read.
    PeerReader(QString sharedFolder, QString ownId, Instant grace = arrivalGrace,
               std::optional<DateInterval> window = std::nullopt);

    Peers read(Instant now);

    // Bytes read from the shared folder so far: for tests and benchmarks.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    // A record file that failed its checks, as it was then: while it and its line in the manifest stay so, it
    // fails the same way without being read again.
    struct Failure {
        QByteArray identity;
        QString problem;
        bool arriving = false;
    };
    struct Known {
        std::shared_ptr<const PeerRecord> good;
        QByteArray fingerprint; // of the folder when last read
        QString problem;
        Instant troubleSince = -1; // when the folder stopped matching its manifest
        QHash<QString, Failure> failed;
    };
    std::shared_ptr<const PeerRecord> readComputer(int root, const QString& id, Known& known, Instant now);

    QString m_shared;
    QString m_own;
    Instant m_grace;
    std::optional<DateInterval> m_window;
    QHash<QString, Known> m_known;
    qint64 m_bytesRead = 0;
};

} // namespace horavel
