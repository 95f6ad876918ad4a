#include "DialogFilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace horavel {

namespace {

QString filterOf(FileType type)
{
    switch (type) {
    case FileType::json:
        return QCoreApplication::translate("DialogFilePicker", "JSON files (*.json)");
    case FileType::commaSeparatedText:
        return QCoreApplication::translate("DialogFilePicker", "Comma-separated text (*.csv)");
    }
    return {};
}

QString suffixOf(FileType type)
{
    switch (type) {
    case FileType::json:
        return QStringLiteral("json");
    case FileType::commaSeparatedText:
        return QStringLiteral("csv");
    }
    return {};
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace

std::optional<QString> DialogFilePicker::openFile(const QString& title, FileType type)
{
    const QString chosen =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startFolder(), filterOf(type));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<QString> DialogFilePicker::saveFile(const QString& title, FileType type, const QString& proposedName)
{
    QFileDialog dialog(QApplication::activeWindow(), title, QDir(startFolder()).filePath(proposedName), filterOf(type));
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets the type's, before the dialog asks about replacing a file, so the
    // question is about the file that will really be written.
    dialog.setDefaultSuffix(suffixOf(type));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

} // namespace horavel
