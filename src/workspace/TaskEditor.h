#pragma once

#include "ledger/RepeatCadence.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace horavel {

// The sheet that adds a task: its name, an optional project and how often it repeats, with a line for what went
// wrong. Escape cancels and Return saves. It only collects the fields: whoever opens it decides what saving does,
// answering saveRequested with an error or by closing the sheet. Cancelling keeps the typed text until the sheet
// is opened again, which always starts afresh.
class TaskEditor final : public QDialog {
    Q_OBJECT

public:
    explicit TaskEditor(QWidget* parent = nullptr);

    // Clears the fields (the project field takes the given text, the cadence is daily) and the error, and shows
    // the sheet over its window.
    void start(const QString& project);

    QString taskName() const;
    QString projectName() const;
    RepeatCadence cadence() const;
    QString error() const;
    void setError(const QString& text);

    // Typing into the fields, for whoever drives the editor without a keyboard.
    void setTaskName(const QString& text);
    void setProjectName(const QString& text);
    void setCadence(RepeatCadence cadence);

signals:
    void saveRequested();

private:
    // Keeps the field within its limit of characters, saying so under it while the limit is reached.
    void limit(QLineEdit* field, QLabel* note, int characters);

    QLineEdit* m_name;
    QLabel* m_nameLimit;
    QLineEdit* m_project;
    QLabel* m_projectLimit;
    QComboBox* m_cadence;
    QLabel* m_error;
    QPushButton* m_save;
};

} // namespace horavel
