#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace horavel {

// Replaces a file as a whole and makes the replacement survive a power loss: the bytes go to a temporary file in
// the same folder, are flushed to the device, and the temporary file is renamed over the target; then the folder
// itself is flushed so that the rename is on disk too. A reader or a crash sees the old content or the new one,
// never a mix.
//
// A link (or a chain of links) chosen as the destination stays as it is: the file it ends at is replaced.
//
// The temporary file of "ledger.json" is ".ledger.json.horavel-" and six random letters or digits: hidden, and
// marked as ours, so that nothing a user names (ledger.json.backup, ledger.json.241215) is ever taken for one.
class DurableFile final {
public:
    // Bytes for the start of the new file taken from another open file (from its start), copied by the kernel
    // without passing through this process; on file systems that share blocks between files nothing is copied.
    struct Prefix {
        int fd = -1;
        qsizetype length = 0;
    };

    // False with a reason in error when any step failed; the old file is then left as it was. Once the new file has
    // replaced it, a failed flush of the folder is only logged: the new content is in place for every reader, and
    // the folder's flush can fail for reasons of its own (file systems that refuse to flush a folder). The new file
    // holds the prefix, if any, then the parts. With keep, the new file stays open for reading and *keep is its
    // descriptor, for the caller to close (or -1 when it could not be kept open). The new file takes the
    // permissions of the file it replaces; a new one those of the file modeOf names (the ledger, for the files
    // beside it), or private to the user (0600) when that is not there either, or the usual ones (the umask's)
    // when no modeOf is given. With noReplace, a file already at path is left as it is and the write fails (EEXIST).
    static bool write(const QString& path, const std::vector<QByteArray>& parts, QString* error, Prefix prefix,
                      int* keep, const QString& modeOf = QString(), bool noReplace = false);
    static bool write(const QString& path, const std::vector<QByteArray>& parts, QString* error = nullptr)
    {
        return write(path, parts, error, Prefix{-1, 0}, nullptr);
    }
    // The file that path ends at once every link on the way is followed (a chain of links included), as an absolute
    // path; path itself when it is no link. A link's relative target counts from the link's folder, as the kernel
    // takes it. Whether anything is there is not asked: a dangling link ends at the name it gives. Empty, with a
    // reason in error, for a loop of links or a link that cannot be read.
    static QString finalTarget(const QString& path, QString* error = nullptr);
    // Writes all of the bytes to fd, resuming after interruptions and short writes; false (errno set) on failure.
    static bool writeAll(int fd, const char* bytes, qsizetype length);
    // Creates the file's folder and any missing parents, private to the user (mode 0700) as data folders should
    // be; existing folders keep their modes.
    static bool createFolderFor(const QString& path, QString* error = nullptr);
    // Removes what an interrupted write can leave beside the file: temporary files of ours named after it (see
    // above), and nothing else. Returns how many were removed.
    static int removeStrayTemporaries(const QString& path);
    // The name a temporary file of the file at path starts with, in the same folder.
    static QString temporaryPrefix(const QString& path);

    // Flushes the file's data (and its size) to the device; false (errno set) on failure.
    static bool syncData(int fd, const QString& path);
    // Flushes the folder's entries to the device; false (errno set) on failure.
    static bool syncFolder(const QString& folder);

    // The steps that change what a crash leaves on disk, for tests that replay a crash after any step or make a
    // step fail. wrote is reported after the bytes are in the file (so that they can be read), the others before
    // they happen; an observer returning false makes the step fail as an I/O error would. For tests only: set it
    // while no write runs.
    enum class Step { wrote, synced, renamed, removed, syncedFolder };
    using Observer = std::function<bool(Step step, const QString& path, const QString& to)>;
    static void observe(Observer observer);
    // Reports a step to the observer, if any; false when it is to fail (errno is then EIO).
    static bool step(Step step, const QString& path, const QString& to = QString());
};

} // namespace horavel
