#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace horavel {

class Computers;
class ElidedLabel;

// The small window where this computer joins the others: the folder shared through the user's sync tool (chosen
// with the standard folder panel, or none), this computer's name as the others show it, and a way to stop sharing.
// Nothing changes until Apply: then the computers take the folder and the name. Escape cancels.
class OtherComputersDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OtherComputersDialog(Computers& computers, QWidget* parent = nullptr);

    // Fills the fields from the computers as they are now and shows the dialog.
    void start();

    // The folder to share when applied (empty: none).
    QString folder() const { return m_folder; }
    // What choosing a folder in the panel does, for whoever drives the dialog without one.
    void setFolder(const QString& folder);
    QString computerName() const;
    void setComputerName(const QString& name);

    // Asks for the folder with the standard panel.
    void chooseFolder();
    // Hands the folder and the name to the computers and closes.
    void apply();

private:
    Computers& m_computers;
    QString m_folder;
    ElidedLabel* m_folderLabel;
    QPushButton* m_choose;
    QPushButton* m_stop;
    QLineEdit* m_name;
};

} // namespace horavel
