#include "Uuid.h"

#include <QString>
#include <array>
#include <cstring>

namespace horavel {

namespace {

// Digit values of hexadecimal characters, -1 for every other byte.
constexpr std::array<signed char, 256> hexValues = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 10; ++c)
        table[std::size_t('0' + c)] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        table[std::size_t('a' + c)] = static_cast<signed char>(10 + c);
        table[std::size_t('A' + c)] = static_cast<signed char>(10 + c);
    }
    return table;
}();

// The byte written by two hexadecimal digits, or a negative number.
int hexByte(const char* p)
{
    const int high = hexValues[static_cast<unsigned char>(p[0])];
    const int low = hexValues[static_cast<unsigned char>(p[1])];
    return (high | low) < 0 ? -1 : high << 4 | low;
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
    // Where each of the 16 bytes starts in the 8-4-4-4-12 form.
    static constexpr std::array<std::size_t, 16> at{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<uchar, 16> b{};
    int all = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int v = hexByte(text.data() + at[i]);
        all |= v;
        b[i] = static_cast<uchar>(v);
    }
    if (all < 0) return std::nullopt;
    return QUuid(uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | b[3], ushort(b[4] << 8 | b[5]),
                 ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

void writeUuid(const QUuid& id, char* out)
{
    // Two upper-case digits for every byte value, so each byte is one table copy.
    static constexpr std::array<char, 512> pairs = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<char, 512> table{};
        for (std::size_t b = 0; b < 256; ++b) {
            table[2 * b] = digits[b >> 4];
            table[2 * b + 1] = digits[b & 0xF];
        }
        return table;
    }();
    static constexpr std::array<std::size_t, 16> at{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    const std::array<uchar, 16> bytes = bytesOf(id);
    for (std::size_t i = 0; i < 16; ++i)
        std::memcpy(out + at[i], pairs.data() + 2 * bytes[i], 2);
    out[8] = out[13] = out[18] = out[23] = '-';
}

QString uuidText(const QUuid& id)
{
    char text[36];
    writeUuid(id, text);
    return QString::fromLatin1(text, 36);
}

} // namespace horavel
