/*
 * Builds the add-task sheet once, in the constructor, and afterwards only fills, reads and clears
 * its fields. Both text fields run through limit(), which hooks textChanged, so typing, pasting,
 * start() and the setters meet the same length rule. The save button does nothing but emit
 * saveRequested: the sheet stays open until its receiver closes it, or reports a problem through
 * setError().
 */
#include "TaskEditor.h"

#include "PaneKit.h"
#include "ledger/TaskName.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace horavel {

namespace {

// Whatever is not daily reads "Weekly", so a further cadence needs a branch of its own here.
QString cadenceTitle(RepeatCadence cadence)
{
    return cadence == RepeatCadence::daily ? TaskEditor::tr("Daily") : TaskEditor::tr("Weekly");
}

// The note starts hidden, which matches an empty field; from then on the handler installed by
// limit() shows and hides it.
QLabel* limitNote(const QString& text, const QString& name, QWidget* parent)
{
    QLabel* note = pane::label(text, pane::font(pane::TextStyle::caption), pane::secondary(), parent);
    note->setObjectName(name);
    note->hide();
    return note;
}

} // namespace

TaskEditor::TaskEditor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("taskEditor"));
    setWindowTitle(tr("Add task"));
    setWindowModality(Qt::WindowModal);
    pane::applyDarkPalette(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // The layout keeps the dialog at its size hint, so the sheet grows and shrinks as a note or
    // the error line appears and goes, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading =
        pane::label(tr("Add task"), pane::font(pane::TextStyle::title2, QFont::DemiBold), Palette::titleColor, this);
    pane::markAsHeading(heading);
    column->addWidget(heading);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("taskNameField"));
    m_name->setPlaceholderText(tr("Task name"));
    m_name->setAccessibleName(tr("Task name"));
    column->addWidget(m_name);
    m_nameLimit = limitNote(tr("Task names have at most %1 characters").arg(maxTaskNameLength),
                            QStringLiteral("taskNameLimit"), this);
    column->addWidget(m_nameLimit);
    limit(m_name, m_nameLimit, maxTaskNameLength);

    m_project = new QLineEdit(this);
    m_project->setObjectName(QStringLiteral("projectNameField"));
    m_project->setPlaceholderText(tr("Project name (optional)"));
    m_project->setAccessibleName(tr("Project name (optional)"));
    column->addWidget(m_project);
    m_projectLimit = limitNote(tr("Project names have at most %1 characters").arg(maxProjectNameLength),
                               QStringLiteral("projectNameLimit"), this);
    column->addWidget(m_projectLimit);
    limit(m_project, m_projectLimit, maxProjectNameLength);

    auto* repeats = new QHBoxLayout;
    auto* repeatsLabel = pane::label(tr("Repeats"), pane::font(pane::TextStyle::body), Palette::titleColor, this);
    repeats->addWidget(repeatsLabel);
    m_cadence = new QComboBox(this);
    m_cadence->setObjectName(QStringLiteral("cadenceChoice"));
    m_cadence->setAccessibleName(tr("Repeats"));
    // cadence() reads the value stored with the item, while start() and setCadence() select by
    // index. Both agree only as long as allRepeatCadences lists the values in numeric order from
    // 0.
    for (RepeatCadence c : allRepeatCadences)
        m_cadence->addItem(cadenceTitle(c), int(c));
    repeatsLabel->setBuddy(m_cadence);
    repeats->addWidget(m_cadence, 1);
    column->addLayout(repeats);

    m_error = pane::label(QString(), pane::font(pane::TextStyle::body), pane::errorRed(), this);
    m_error->setObjectName(QStringLiteral("taskError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelTaskButton"));
    // A push button in a dialog is auto-default and takes over Return while it has the focus;
    // switching that off leaves Return with the save button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_save = new QPushButton(tr("Save task"), this);
    m_save->setObjectName(QStringLiteral("saveTaskButton"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &TaskEditor::saveRequested);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // 385 wide with its margins, like the sheet it is.
    m_name->setFixedWidth(385 - 48);
}

// The note is the context object of the connection, so the handler is dropped when the note is
// destroyed.
void TaskEditor::limit(QLineEdit* field, QLabel* note, int characters)
{
    // Counted in user-perceived characters, as the saved name is cut, so that an accent or an emoji made of several
    // code points counts once; a longer paste is cut here, where it can be seen, rather than silently on saving.
    connect(field, &QLineEdit::textChanged, note, [field, note, characters](const QString& text) {
        if (characterCount(text) > characters) {
            // Read before setText(), which moves the cursor to the end of the field.
            const int cursor = field->cursorPosition();
            const QString cut = cutToCharacters(text, characters);
            field->setText(cut); // changes the text again, which shows the note
            // With a cut text of 100 units, a cursor at 120 lands at 100 and one at 40 stays put.
            // The return that follows keeps this outer call, still holding the overlong text, from
            // hiding the note that the nested call has shown.
            field->setCursorPosition(std::min(cursor, int(cut.size())));
            return;
        }
        const bool reached = characterCount(text) == characters;
        note->setVisible(reached);
        field->setAccessibleDescription(reached ? note->text() : QString());
    });
}

// Clearing goes through textChanged as well, so a limit note left from the last use disappears.
// The focus is set before the sheet is visible and takes effect when it is shown. open() returns
// at once, so the result arrives through signals.
void TaskEditor::start(const QString& project)
{
    m_name->clear();
    m_project->setText(project);
    m_cadence->setCurrentIndex(int(RepeatCadence::daily));
    setError(QString());
    m_name->setFocus();
    open();
}

QString TaskEditor::taskName() const
{
    return m_name->text();
}

QString TaskEditor::projectName() const
{
    return m_project->text();
}

RepeatCadence TaskEditor::cadence() const
{
    return RepeatCadence(m_cadence->currentData().toInt());
}

QString TaskEditor::error() const
{
    return m_error->text();
}

// An empty text hides the line, so it takes no room. Editing a field does not clear an error; it
// stays until the next call of this or of start().
void TaskEditor::setError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void TaskEditor::setTaskName(const QString& text)
{
    m_name->setText(text);
}

void TaskEditor::setProjectName(const QString& text)
{
    m_project->setText(text);
}

void TaskEditor::setCadence(RepeatCadence cadence)
{
    m_cadence->setCurrentIndex(int(cadence));
}

} // namespace horavel
