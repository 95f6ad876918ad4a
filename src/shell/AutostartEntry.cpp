#include "AutostartEntry.h"

#include "LaunchOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace horavel {

namespace {

// An argument of Exec as it stands in the file. Two rules apply in turn: Exec's own quoting (an argument with a
// reserved character goes in double quotes, inside which ", `, $ and \ take a backslash, and a literal % is doubled),
// then the escaping every string value of a desktop entry has (a backslash doubled): a dollar sign is written \\$ and
// one backslash four. Readers undo them in the other order; with one rule only, GLib refuses the value and systemd's
// autostart generator reads another path, and either skips the entry.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`=%");
    QString quoted = argument;
    quoted.replace(u'%', QStringLiteral("%%"));
    if (std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); })) {
        QString inQuotes;
        for (const QChar c : quoted) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') inQuotes += u'\\';
            inQuotes += c;
        }
        quoted = u'"' + inQuotes + u'"';
    }
    QString escaped;
    for (const QChar c : quoted) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

AutostartEntry::AutostartEntry(bool qa, QString program) : m_qa(qa), m_program(std::move(program))
{
    if (m_program.isEmpty()) m_program = QCoreApplication::applicationFilePath();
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
    QString exec = execArgument(m_program);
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

QString AutostartEntry::unwritable() const
{
    // Exec's doubled %% is undone only after GLib looks for the program file, and systemd's generator never undoes it
    // in the program; written once, a % starts a field code. No entry starts such a program.
    if (m_program.contains(u'%'))
        return QCoreApplication::translate("AutostartEntry",
                                           "Horavel cannot start at login from %1: no desktop starts a program whose "
                                           "path holds a percent sign. Install it under another path.")
            .arg(m_program);
    return {};
}

bool AutostartEntry::setEnabled(bool enabled, QString* error) const
{
    if (!enabled) {
        if (!QFile::exists(m_path) || QFile::remove(m_path)) return true;
        if (error) *error = QCoreApplication::translate("AutostartEntry", "Could not remove %1.").arg(m_path);
        return false;
    }
    if (const QString why = unwritable(); !why.isEmpty()) {
        if (error) *error = why;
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
