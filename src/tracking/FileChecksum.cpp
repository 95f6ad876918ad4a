/*
 * Computes CRC-32C sums that can be continued from one piece of data to the next. Whole buffers
 * and files both go through extend, which inverts the running sum on the way in and out. Between
 * the inversions, raw picks the processor's instruction or the table, which give the same result.
 */
#include "FileChecksum.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace horavel {

namespace {

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), on the raw register: no pre- or post-inversion here.
quint32 byTable(quint32 crc, const unsigned char* data, std::size_t length)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) quint32 byInstruction(quint32 crc, const unsigned char* data, std::size_t length)
{
    quint64 c = crc;
    for (; length >= 8; data += 8, length -= 8) {
        quint64 word;
        // The data may start at any address, so the word is copied rather than read through a cast
        // pointer.
        std::memcpy(&word, data, 8);
        c = _mm_crc32_u64(c, word);
    }
    auto c32 = quint32(c);
    for (; length > 0; ++data, --length)
        c32 = _mm_crc32_u8(c32, *data);
    return c32;
}

bool hasInstruction()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

quint32 raw(quint32 crc, QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(__x86_64__)
    if (hasInstruction()) return byInstruction(crc, data, std::size_t(bytes.size()));
#endif
    return byTable(crc, data, std::size_t(bytes.size()));
}

} // namespace

quint32 FileChecksum::of(QByteArrayView bytes)
{
    return extend(0, bytes);
}

quint32 FileChecksum::extend(quint32 sum, QByteArrayView bytes)
{
    // A sum of 0 starts the register at 0xFFFFFFFF; the inner inversion undoes the previous call's
    // final one, so pieces join seamlessly and empty input returns sum unchanged.
    return ~raw(~sum, bytes);
}

std::optional<quint32> FileChecksum::ofFile(int fd)
{
    std::vector<char> buffer(std::size_t(1) << 20);
    quint32 sum = 0;
    for (off_t at = 0;;) {
        // pread leaves the descriptor's own position alone, so a caller can go on reading where it
        // was.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return sum;
        sum = extend(sum, QByteArrayView(buffer.data(), got));
        at += got;
    }
}

} // namespace horavel
