#include "Console.h"

#include <cerrno>
#include <unistd.h>

namespace horavel {

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool Console::out(const QByteArray& bytes)
{
    return writeAll(STDOUT_FILENO, bytes);
}

void Console::err(const QString& text)
{
    writeAll(STDERR_FILENO, text.toUtf8());
}

} // namespace horavel
