#pragma once

#include "Publisher.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <atomic>
#include <sys/types.h>

namespace horavel {

// This computer's folder in the shared folder (Horavel/<id>/), as the publishing thread writes it. Every file is
// reached through the descriptor of its folder, and no link is ever followed below the folder the person chose: a
// link there may lead to the person's own files, and publishing through it would write over them and delete them.
// The folder the person chose must be there (a share that is not mounted is not made again on the disk below it);
// Horavel/ and this computer's folder are made when missing.
//
// Not thread-safe: one thread publishes.
class OwnFolder final {
    Q_DECLARE_TR_FUNCTIONS(OwnFolder)

public:
    OwnFolder(QString sharedFolder, QString id);

    // What the folder holds when publishing starts: the manifest there, the record files' names. Removes the
    // temporary files an interrupted publication of this computer left there (nothing else).
    Publisher::Survey survey();
    // Writes the publication's files (encoding them here), checks that every other file the manifest lists is there
    // with its checksum, writes the manifest, then removes the files that this computer's earlier manifest listed
    // and the new one does not, if their checksums are still the listed ones. cancel is looked at between files.
    Publication::Outcome carryOut(const Publication& publication, const std::atomic<bool>* cancel = nullptr);

private:
    // The identity of a file whose checksum was seen: while it stays the same, the checksum is not taken again.
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds
        quint32 checksum = 0;
    };
    // The folder's descriptor (the caller closes it), or -1 with the reason in error.
    int open(QString* error);
    // Whether the file is there as the manifest lists it: a regular file of its size and checksum.
    bool present(int dir, const PublishedFile& file);

    QString m_shared;
    QString m_id;
    QHash<QString, Seen> m_seen;
};

} // namespace horavel
