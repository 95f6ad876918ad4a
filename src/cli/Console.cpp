/*
 * Both streams go straight to their file descriptors through DurableFile::writeAll; out returns
 * its result, while err drops it.
 */
#include "Console.h"

#include "tracking/DurableFile.h"

#include <unistd.h>

namespace horavel {

bool Console::out(const QByteArray& bytes)
{
    return DurableFile::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}

void Console::err(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    DurableFile::writeAll(STDERR_FILENO, bytes.constData(), bytes.size());
}

} // namespace horavel
