#include "Uuid.h"

#include <QString>
#include <array>

namespace horavel {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The 16 bytes of a UUID in the order they are written (RFC 4122, big-endian fields), without allocating.
std::array<uchar, 16> bytesOf(const QUuid& id)
{
    return {uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
            uchar(id.data2 >> 8),  uchar(id.data2),       uchar(id.data3 >> 8), uchar(id.data3),
            id.data4[0],           id.data4[1],           id.data4[2],          id.data4[3],
            id.data4[4],           id.data4[5],           id.data4[6],          id.data4[7]};
}

} // namespace

std::optional<QUuid> parseUuid(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    std::array<uchar, 16> b{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        b[nibble / 2] |= static_cast<uchar>(nibble % 2 == 0 ? v << 4 : v);
        ++nibble;
    }
    return QUuid(uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | b[3], ushort(b[4] << 8 | b[5]),
                 ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

void writeUuid(const QUuid& id, char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::array<uchar, 16> bytes = bytesOf(id);
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isHyphenPosition(i)) {
            out[i] = '-';
            continue;
        }
        out[i] = digits[b % 2 == 0 ? bytes[b / 2] >> 4 : bytes[b / 2] & 0xF];
        ++b;
    }
}

QString uuidText(const QUuid& id)
{
    char text[36];
    writeUuid(id, text);
    return QString::fromLatin1(text, 36);
}

} // namespace horavel
