#include "OutputFile.h"

#include "tracking/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

namespace {

OutputFile::Outcome failed(QString* error, const QString& reason)
{
    if (error) *error = reason;
    return OutputFile::Outcome::failed;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A pipe's reader that leaves before the end makes the write fail (EPIPE) instead of ending the process without a
// word: the command then says that the bytes did not all arrive. The signal goes to the writing thread, so it is
// held back there only, and taken away before it could be let through.
class HeldBackBrokenPipe final {
public:
    HeldBackBrokenPipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~HeldBackBrokenPipe()
    {
        if (!m_wasPending) {
            const timespec now{};
            while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    HeldBackBrokenPipe(const HeldBackBrokenPipe&) = delete;
    HeldBackBrokenPipe& operator=(const HeldBackBrokenPipe&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

bool writeParts(int fd, const std::vector<QByteArray>& parts)
{
    for (const QByteArray& part : parts)
        if (!DurableFile::writeAll(fd, part.constData(), part.size())) return false;
    return true;
}

OutputFile::Outcome replace(const QString& path, const std::vector<QByteArray>& parts, QString* error)
{
    return DurableFile::write(path, parts, error) ? OutputFile::Outcome::written : OutputFile::Outcome::failed;
}

} // namespace

OutputFile::Outcome OutputFile::write(const QString& path, const std::vector<QByteArray>& parts, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat target {};
    if (::stat(name.constData(), &target) != 0) {
        // Nothing there, or a link to nothing: a new file (at the link's target).
        if (errno == ENOENT) return replace(path, parts, error);
        return failed(error, QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno)));
    }

    // The path names standard output: written through the descriptor the shell gave, not opened again, so that the
    // shell's position and appending hold, and the bytes keep their order with whatever else goes there.
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && sameFile(out, target)) {
        if (writeParts(STDOUT_FILENO, parts)) return Outcome::standardOutput;
        return failed(error, QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(errno)));
    }

    // A link, or a chain of them, keeps pointing at its file: the file itself is replaced.
    if (S_ISREG(target.st_mode)) return replace(QFileInfo(path).canonicalFilePath(), parts, error);

    // Neither created nor truncated: a pipe waits here for its reader, as a shell's redirection would.
    const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(error, QStringLiteral("cannot open %1: %2").arg(path, qt_error_string(errno)));
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        // A regular file took the place's name meanwhile: it is replaced whole, like any other.
        ::close(fd);
        return replace(QFileInfo(path).canonicalFilePath(), parts, error);
    }
    bool wrote = false;
    int writeError = 0;
    {
        const HeldBackBrokenPipe held;
        wrote = writeParts(fd, parts);
        writeError = errno;
    }
    // A device may only report its failure when the descriptor is closed.
    const bool closed = ::close(fd) == 0;
    if (!wrote || !closed)
        return failed(error,
                      QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(wrote ? errno : writeError)));
    return Outcome::written;
}

} // namespace horavel
