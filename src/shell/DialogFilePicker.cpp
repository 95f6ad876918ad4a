#include "DialogFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace horavel {

namespace {

// What the dialogs show and add for a type: the name filter (translated when shown) and the file name's suffix.
struct TypeText {
    const char* filter;
    const char* suffix;
};

TypeText textOf(FileType type)
{
    switch (type) {
    case FileType::json:
        return {QT_TRANSLATE_NOOP("DialogFilePicker", "JSON files (*.json)"), "json"};
    case FileType::commaSeparatedText:
        return {QT_TRANSLATE_NOOP("DialogFilePicker", "Comma-separated text (*.csv)"), "csv"};
    }
    return {"", ""};
}

QString filterOf(FileType type)
{
    return QCoreApplication::translate("DialogFilePicker", textOf(type).filter);
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

// The desktop's own dialog only through the portal, whose dialog follows the desktop's dark style. The dialogs the
// platform themes of X11 and Wayland desktops bring are always light, so there Qt's own dialog takes the
// application's dark palette.
QFileDialog::Options dialogOptions()
{
    const QByteArray theme = qgetenv("QT_QPA_PLATFORMTHEME");
    const bool portal = theme.contains("xdgdesktopportal") || theme.contains("flatpak") || theme.contains("snap") ||
                        qEnvironmentVariableIsSet("FLATPAK_ID");
    return portal ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog;
}

} // namespace

std::optional<QString> DialogFilePicker::openFile(const QString& title, FileType type)
{
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startFolder(),
                                                        filterOf(type), nullptr, dialogOptions());
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<QString> DialogFilePicker::saveFile(const QString& title, FileType type, const QString& proposedName)
{
    QFileDialog dialog(QApplication::activeWindow(), title, QDir(startFolder()).filePath(proposedName), filterOf(type));
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setOptions(dialogOptions());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets the type's, before the dialog asks about replacing a file, so the
    // question is about the file that will really be written.
    dialog.setDefaultSuffix(QString::fromLatin1(textOf(type).suffix));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

} // namespace horavel
