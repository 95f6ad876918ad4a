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
// removal of this computer's record files that the manifest no longer lists. Made on the main thread from a copy of
// the stretches it needs, encoded and carried out off it (OwnFolder).
struct Publication {
    struct File {
        std::size_t index = 0; // in manifest.files, whose size and checksum are those of the bytes written
        qint64 from = 0;       // the history positions of its stretches
        qint64 count = 0;
        std::vector<Activity> run; // their copy, once made
        std::optional<Activity> current;
    };
    QString sharedFolder;
    QString id;
    std::vector<File> files;
    Manifest manifest;
    // The copies whose manifest may be written over: this one, and the earlier run it took the record over from.
    QStringList ownNonces;

    struct Outcome {
        bool ok = false;
        bool duplicate = false; // another copy wrote the manifest: nothing was written
        bool cancelled = false; // sharing stopped, or the program ends: the rest was not written
        QString error;
        QString otherName; // that copy's computer name
        qint64 bytes = 0;  // written
        // The publication's record files now there as the manifest lists them: written, or found there already.
        std::vector<PublishedFile> written;
        QStringList missing; // listed files that were not there as listed: no manifest was written, publish them
    };
    // Copies the files' stretches from the ledger (the one prepared from), at most budget of them in this call, so
    // that a whole history is copied a part at a time between the main thread's other work. True once every file
    // holds its stretches. False with gone set when the ledger no longer holds them where they were (another
    // history replaced it meanwhile): the publication is then to be dropped.
    bool fill(const Ledger& ledger, std::size_t budget, bool* gone = nullptr);
    // Carries it out in a folder of its own reading (for tests and tools that publish once).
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
    // What this computer's folder held when publishing started (OwnFolder::survey).
    struct Survey {
        QString error; // the folder cannot be published into: nothing else is set
        std::optional<Manifest> manifest;
        QStringList recordNames;
    };

    Publisher(QString sharedFolder, QString id, QString name, QString nonce, QString previousNonce);

    // Takes up what the folder held when publishing started; prepare() surveys the folder itself when this was not
    // called first.
    void start(const Survey& survey, const Ledger& ledger);
    bool started() const { return m_started; }
    // The publication that brings the folder up to date with the ledger at now, or none when it is up to date,
    // with up to copyNow of its stretches copied (Publication::fill copies the rest). The state moves on as if it
    // is carried out; failed() undoes that for the next publication, as far as it did not reach the disk.
    std::optional<Publication> prepare(const Ledger& ledger, Instant now, std::size_t copyNow = std::size_t(-1));
    // The last publication did not reach the disk, or only part of it: the next one writes everything not known to
    // be there.
    void failed(const Publication::Outcome& outcome);
    // The last publication reached the disk.
    void succeeded(const Publication::Outcome& outcome);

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
    QString freeName(const QString& wanted) const;
    void queue(Entry& entry, const Ledger& ledger, bool withCurrent);
    void took(const Publication::Outcome& outcome);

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
    // The files the publication being prepared writes, by name (entries move while it is prepared).
    std::vector<std::pair<QString, Publication::File>> m_files;
    QStringList m_writing; // the files of the last publication prepared
};

} // namespace horavel
