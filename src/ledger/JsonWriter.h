/*
 * Appends JSON tokens to one buffer that is usually larger than its text: the array's size is the
 * room that may be written, m_length the part in use. Each token reserves its worst case, is
 * written through the raw pointer, and then advances m_length by what it took. Commas and brackets
 * are the caller's to write through raw, and nesting is not checked.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "HugePages.h"
#include "Uuid.h"

namespace horavel {

// Builds JSON text in a byte array of its own, growing it geometrically and writing through a raw pointer.
class JsonWriter {
public:
    explicit JsonWriter(qsizetype capacity = 0) { grow(capacity); }

    // False once a number that JSON cannot hold (NaN, infinity) was written.
    bool finite() const { return m_finite; }
    qsizetype length() const { return m_length; }
    qsizetype capacity() const { return m_out.capacity(); }
    void truncate(qsizetype length)
    {
        // Only the length moves back; the bytes beyond it stay until later writes cover them. The
        // length must not exceed the present one.
        m_length = length;
        m_finite = true;
    }
    // The text so far, shared: the next write detaches (copies) it.
    QByteArray bytes()
    {
        // Cuts off the unused room, so the caller sees text only; a later write grows the array
        // again.
        m_out.resize(m_length);
        return m_out;
    }
    // The text so far, leaving the writer empty.
    QByteArray take(qsizetype nextCapacity = 0)
    {
        m_out.resize(m_length);
        QByteArray done = std::exchange(m_out, QByteArray());
        m_out.resize(nextCapacity);
        m_length = 0;
        return done;
    }

    void raw(std::string_view text)
    {
        // An empty view may hold no pointer at all, which memcpy must not be given.
        if (text.empty()) return;
        // The text must not lie in this writer's own buffer, which reserve may move.
        char* p = reserve(static_cast<qsizetype>(text.size()));
        std::memcpy(p, text.data(), text.size());
        m_length += static_cast<qsizetype>(text.size());
    }

    void key(std::string_view quotedKeyAndColon) { raw(quotedKeyAndColon); }

    void number(double value)
    {
        // One bad number keeps the flag false through later good ones. Its text is still written,
        // so check finite() before using the result.
        m_finite = m_finite && std::isfinite(value);
        char* p = reserve(32);
        m_length += std::to_chars(p, p + 32, value).ptr - p;
    }

    void integer(qint64 value)
    {
        // The longest qint64, the minimum, takes 20 characters with its sign.
        char* p = reserve(24);
        m_length += std::to_chars(p, p + 24, value).ptr - p;
    }

    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }

    void uuid(const QUuid& id)
    {
        // 36 characters of UUID and two quotes.
        char* p = reserve(38);
        p[0] = '"';
        writeUuid(id, p + 1);
        p[37] = '"';
        m_length += 38;
    }

    void string(std::string_view utf8Ascii)
    {
        // Nothing is escaped here: the text must hold no quotes, backslashes or control
        // characters.
        raw("\"");
        raw(utf8Ascii);
        raw("\"");
    }

    // UTF-16 to UTF-8 with JSON escaping. A lone surrogate cannot be written as UTF-8 and would make the whole
    // file unreadable, so it becomes U+FFFD.
    void string(const QString& text)
    {
        const qsizetype n = text.size();
        char* const begin = reserve(n * 6 + 2);
        char* p = begin;
        *p++ = '"';
        const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c < 0x80) {
                if (c >= 0x20 && c != '"' && c != '\\') {
                    *p++ = static_cast<char>(c);
                } else {
                    p = escape(p, c);
                }
            } else if (c < 0x800) {
                *p++ = static_cast<char>(0xC0 | (c >> 6));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written as four bytes.
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
                // The low half is used up already; read again, it would count as a lone surrogate.
                ++i;
                *p++ = static_cast<char>(0xF0 | (cp >> 18));
                *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                const char16_t unit = (c >= 0xD800 && c <= 0xDFFF) ? char16_t(0xFFFD) : c;
                *p++ = static_cast<char>(0xE0 | (unit >> 12));
                *p++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        *p++ = '"';
        m_length += p - begin;
    }

private:
    static char* escape(char* p, char16_t c)
    {
        *p++ = '\\';
        switch (c) {
        case '"':
            *p++ = '"';
            return p;
        case '\\':
            *p++ = '\\';
            return p;
        case '\b':
            *p++ = 'b';
            return p;
        case '\f':
            *p++ = 'f';
            return p;
        case '\n':
            *p++ = 'n';
            return p;
        case '\r':
            *p++ = 'r';
            return p;
        case '\t':
            *p++ = 't';
            return p;
        default:
            static constexpr char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
            return p;
        }
    }

    // Makes room for n more bytes without advancing m_length. The pointer holds only until the
    // next call that may grow the array. At size 1000 and length 990, 20 more bytes grow it to
    // 2256, so many small writes rarely reallocate.
    char* reserve(qsizetype n)
    {
        if (m_length + n > m_out.size()) grow(std::max(m_length + n, m_out.size() * 2 + 256));
        return m_out.data() + m_length;
    }

    void grow(qsizetype size)
    {
        m_out.resize(size);
        // From 4 MiB on, the buffer holds at least one whole aligned 2 MiB page wherever it
        // starts.
        if (size >= (qsizetype(4) << 20)) adviseHugePages(m_out.data(), std::size_t(size));
    }

    QByteArray m_out;
    qsizetype m_length = 0;
    bool m_finite = true;
};

} // namespace horavel
