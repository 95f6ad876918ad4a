#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace horavel {

// The checksum that tells one ledger file from another of the same size: CRC-32C over every byte. It is taken over
// whole files of tens of megabytes, so it runs on the processor's CRC instruction where there is one (about 5 ms
// for a year's ledger), and by table elsewhere.
class FileChecksum final {
public:
    static quint32 of(QByteArrayView bytes);
    // The checksum of the open file's bytes from its start to its end; none (errno set) when it cannot be read.
    static std::optional<quint32> ofFile(int fd);
    // Continues a checksum over more bytes: of(a + b) == extend(of(a), b).
    static quint32 extend(quint32 sum, QByteArrayView bytes);
};

} // namespace horavel
