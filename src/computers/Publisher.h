#pragma once

#include "Manifest.h"
#include "ledger/Ledger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace horavel {

// What one publication writes into this computer's folder, in order: the record files, then the manifest, then the
// removal of this computer's record files that the manifest no longer lists. Carried out off the main thread.
struct Publication {
    QString folder; // the computer's own folder
    std::vector<std::pair<QString, QByteArray>> files;
    QByteArray manifest;
    QStringList listed;
    // The copies whose manifest may be written over: this one, and the earlier run it took the record over from.
    QStringList ownNonces;

    struct Outcome {
        bool ok = false;
        bool duplicate = false; // another copy wrote the manifest: nothing was written
        QString error;
        QString otherName; // that copy's computer name
        qint64 bytes = 0;  // written
    };
    Outcome carryOut() const;
};

// Decides what this computer publishes of its ledger: the history runs in order into record files, sealed at the
// end of each day (UTC) and gathered into one file at the end of each month, the current day's run and the open
// stretch into the current day's file. Only what changed is written; a sealed file is written once.
//
// Its state is what the manifest says, read back when publishing starts: nothing is published twice after a
// restart, and a history that no longer begins with what was published (another ledger was restored) is published
// again whole under new names.
class Publisher final {
public:
    Publisher(QString sharedFolder, QString id, QString name, QString nonce, QString previousNonce);

    // The publication that brings the folder up to date with the ledger at now, or none when it is up to date.
    // error is set when the ledger cannot be encoded. The state moves on as if it is carried out; failed() undoes
    // that for the next publication.
    std::optional<Publication> prepare(const Ledger& ledger, Instant now, QString* error = nullptr);
    // The last publication did not reach the disk: the next one writes everything not known to be there.
    void failed();
    // The last publication reached the disk.
    void succeeded();

    // Another copy publishes as this computer: the manifest read at the start was written by a copy other than the
    // one this computer's settings name. Nothing is prepared then.
    bool duplicate() const { return m_duplicate; }
    const QString& duplicateName() const { return m_duplicateName; }
    Instant lastEnd() const { return m_lastEnd; }
    void setName(const QString& name)
    {
        m_name = name;
        m_forceManifest = true;
    }

private:
    struct Entry {
        PublishedFile file;
        qint64 from = 0; // the first history position it holds
        QDate day;       // for a day's file
        bool onDisk = false;
        bool removed = false;
    };
    void start(const Ledger& ledger);
    QString freeName(const QString& wanted) const;
    bool encode(Entry& entry, const Ledger& ledger, bool withCurrent, std::vector<std::pair<QString, QByteArray>>& out,
                QString* error);

    QString m_shared;
    QString m_id;
    QString m_name;
    QString m_nonce;
    QString m_previousNonce;
    bool m_started = false;
    bool m_duplicate = false;
    QString m_duplicateName;
    bool m_forceManifest = true;
    std::vector<Entry> m_entries; // sealed ones, then the current day's, if any
    QStringList m_onDiskNames;    // record files of this computer found when publishing started
    qint64 m_sealed = 0;          // history positions in sealed files
    QUuid m_sealedLast;
    Instant m_lastEnd = 0;
    // What the current day's file was last made of.
    std::size_t m_madeHistory = 0;
    std::optional<Activity> m_madeCurrent;
};

} // namespace horavel
