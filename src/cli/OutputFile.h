#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace horavel {

// Where a command's --output goes. Only a regular file (or a place where there is none yet) is replaced as a whole,
// through a temporary file beside it, so that a reader never sees half of it; a link to one keeps linking to the
// new file. Anything else that can be opened for writing (a named pipe, a terminal, a device) is written into as it
// is, never replaced by a file: a pipe's reader gets the bytes, and a device stays a device.
class OutputFile final {
public:
    enum class Outcome {
        written,
        // The path names this process's standard output (/dev/stdout, or the file it is redirected to): the bytes
        // went there, as they do without --output.
        standardOutput,
        failed,
    };

    // Every byte of the parts, in order, or failed with a reason in error (a full device, a closed pipe, no
    // permission); a file that was there is then left as it was.
    static Outcome write(const QString& path, const std::vector<QByteArray>& parts, QString* error);
};

} // namespace horavel
