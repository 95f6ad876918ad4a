#include "AutostartEntry.h"

#include "LaunchOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace horavel {

namespace {

// An argument of Exec, quoted as desktop entries require when it holds a reserved character.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    if (std::none_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); })) return argument;
    QString quoted = argument;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    // A literal percent sign is doubled in Exec whether quoted or not.
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

AutostartEntry::AutostartEntry(bool qa) : m_qa(qa)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/");
    m_path =
        folder + (qa ? QStringLiteral("org.palix.Horavel.QA.desktop") : QStringLiteral("org.palix.Horavel.desktop"));
}

bool AutostartEntry::enabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Either key switches an entry off without removing it (the second is GNOME's own).
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

QString AutostartEntry::text() const
{
    QString exec = execArgument(QCoreApplication::applicationFilePath());
    if (m_qa) exec += QStringLiteral(" --qa");
    exec += u' ' + LaunchOptions::atLoginArgument();
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Start Horavel collapsed to its timer strip when you log in\n"
                          "Exec=%2\n"
                          "Icon=horavel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(m_qa ? QStringLiteral("Horavel QA") : QStringLiteral("Horavel"), exec);
}

bool AutostartEntry::setEnabled(bool enabled, QString* error) const
{
    if (!enabled) {
        if (!QFile::exists(m_path) || QFile::remove(m_path)) return true;
        if (error) *error = QCoreApplication::translate("AutostartEntry", "Could not remove %1.").arg(m_path);
        return false;
    }
    QSaveFile file(m_path);
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text().toUtf8()) < 0 || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace horavel
