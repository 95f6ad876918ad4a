#pragma once

#include <QtGlobal>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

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
        return {quint64(status.st_dev),      quint64(status.st_ino),      qint64(status.st_size),
                nanoseconds(status.st_mtim), nanoseconds(status.st_ctim), quint32(status.st_mode)};
    }
    bool operator==(const FileIdentity&) const = default;

    // Whether the file system can vouch for the times above: whether any change to a file's bytes shows in its
    // change time. Network and FUSE file systems report what their server or daemon says, and that may be no
    // change time at all (sshfs repeats the modification time, which `touch -r` restores; FAT and exFAT keep none).
    // There, an unchanged identity proves nothing and only the checksum of the bytes tells.
    static bool timesVouchedFor(quint32 type) // statfs's f_type: every magic number fits in 32 bits
    {
        constexpr quint32 vboxsfMagic = 0x786f4256; // VirtualBox's shared folders, not in linux/magic.h
        switch (type) {
        case FUSE_SUPER_MAGIC:
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case V9FS_MAGIC:
        case AFS_SUPER_MAGIC:
        case CODA_SUPER_MAGIC:
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
        case vboxsfMagic:
            return false;
        default:
            return true;
        }
    }
    // The same for the file system of an open file; a file system that cannot be asked vouches for nothing.
    static bool timesVouchedFor(int fd)
    {
        struct statfs system {};
        return ::fstatfs(fd, &system) == 0 && timesVouchedFor(quint32(system.f_type));
    }
};

} // namespace horavel
