#pragma once

#include <QtGlobal>
#include <sys/stat.h>

namespace horavel {

// What tells a file from its changed self without reading it: the same device and inode (not replaced), size,
// modification and change times (not written to, touched or restored) and mode (no one changed who may use it).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the Unix epoch
    qint64 changed = 0;
    quint32 mode = 0;

    static qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
    static FileIdentity of(const struct stat& status)
    {
        return {quint64(status.st_dev),        quint64(status.st_ino),        qint64(status.st_size),
                nanoseconds(status.st_mtim), nanoseconds(status.st_ctim), quint32(status.st_mode)};
    }
    bool operator==(const FileIdentity&) const = default;
};

} // namespace horavel
