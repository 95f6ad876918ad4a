#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace horavel::e2e {

// What a desktop tool (xprop, xdotool, swaymsg…) prints, trimmed; it is given ten seconds.
inline QString commandOutput(const QStringList& command)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000)) p.kill();
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace horavel::e2e
