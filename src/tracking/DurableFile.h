#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace horavel {

// Replaces a file as a whole and makes the replacement survive a power loss: the bytes go to a temporary file in
// the same folder, are flushed to the device, and the temporary file is renamed over the target; then the folder
// itself is flushed so that the rename is on disk too. A reader or a crash sees the old content or the new one,
// never a mix.
class DurableFile final {
public:
    // Bytes for the start of the new file taken from another open file (from its start), copied by the kernel
    // without passing through this process; on file systems that share blocks between files nothing is copied.
    struct Prefix {
        int fd = -1;
        qsizetype length = 0;
    };

    // False with a reason in error when any step failed; the old file is then left as it was. The new file holds
    // the prefix, if any, then the parts. With keep, the new file stays open for reading and *keep is its
    // descriptor, for the caller to close (or -1 when it could not be kept open).
    static bool write(const QString& path, const std::vector<QByteArray>& parts, QString* error, Prefix prefix,
                      int* keep);
    static bool write(const QString& path, const std::vector<QByteArray>& parts, QString* error = nullptr)
    {
        return write(path, parts, error, Prefix{-1, 0}, nullptr);
    }
    // Writes all of the bytes to fd, resuming after interruptions and short writes; false (errno set) on failure.
    static bool writeAll(int fd, const char* bytes, qsizetype length);
    // Creates the file's folder and any missing parents, private to the user (mode 0700) as data folders should
    // be; existing folders keep their modes.
    static bool createFolderFor(const QString& path, QString* error = nullptr);
    // Removes what an interrupted write can leave beside the file: temporary files named after it with a six
    // character suffix. Returns how many were removed.
    static int removeStrayTemporaries(const QString& path);
};

} // namespace horavel
