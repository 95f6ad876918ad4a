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
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), title,
                                                        QDir(startFolder()).filePath(proposedName), filterOf(type));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

} // namespace horavel
