/*
 * Edits a draft of the shared folder and the computer's name, and passes it on only when applied.
 * start() loads the draft from the Computers object, setFolder() and the name field change it, and
 * apply() writes back the parts that differ. The folder draft lives in m_folder, with the label
 * and the stop button kept in step by setFolder(); the name draft lives in the line edit itself.
 */
#include "OtherComputersDialog.h"

#include "PaneKit.h"
#include "computers/Computers.h"
#include "gui/ElidedLabel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace horavel {

// The Computers object is kept by reference, so it has to outlive the dialog.
OtherComputersDialog::OtherComputersDialog(Computers& computers, QWidget* parent)
    : QDialog(parent), m_computers(computers)
{
    setObjectName(QStringLiteral("otherComputersDialog"));
    setWindowTitle(tr("Other Computers"));
    pane::applyDarkPalette(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // Ties the dialog to its layout's size hint: the user cannot resize it, and it adapts by
    // itself when the content changes height.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = pane::label(tr("Other Computers"), pane::font(pane::TextStyle::title2, QFont::DemiBold),
                                Palette::titleColor, this);
    pane::markAsHeading(heading);
    column->addWidget(heading);

    auto* explanation = pane::label(tr("Choose a folder that your sync tool keeps in step on every computer. Horavel "
                                       "publishes this computer's time there and reads the others'."),
                                    pane::font(pane::TextStyle::callout), pane::secondary(), this);
    explanation->setObjectName(QStringLiteral("sharingExplanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* folderHeading =
        pane::label(tr("Shared folder"), pane::font(pane::TextStyle::headline), Palette::titleColor, this);
    column->addWidget(folderHeading);
    // The path, elided in its line; assistive technology reads it whole.
    m_folderLabel = new ElidedLabel(pane::font(pane::TextStyle::body), Palette::titleColor, Qt::AlignLeft, this);
    m_folderLabel->setObjectName(QStringLiteral("sharedFolder"));
    column->addWidget(m_folderLabel);
    auto* folderButtons = new QHBoxLayout;
    m_choose = new QPushButton(tr("Choose Folder\u2026"), this);
    m_choose->setObjectName(QStringLiteral("chooseFolderButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would take Enter over from Apply. Choose, stop and cancel all turn this off.
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, &OtherComputersDialog::chooseFolder);
    folderButtons->addWidget(m_choose);
    m_stop = new QPushButton(tr("Stop sharing"), this);
    m_stop->setObjectName(QStringLiteral("stopSharingButton"));
    m_stop->setAutoDefault(false);
    // Stopping only empties the draft; sharing goes on until apply() passes the empty folder on.
    connect(m_stop, &QPushButton::clicked, this, [this] { setFolder(QString()); });
    folderButtons->addWidget(m_stop);
    folderButtons->addStretch(1);
    column->addLayout(folderButtons);

    auto* nameHeading =
        pane::label(tr("This computer's name"), pane::font(pane::TextStyle::headline), Palette::titleColor, this);
    column->addWidget(nameHeading);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("computerNameField"));
    m_name->setAccessibleName(tr("This computer's name"));
    nameHeading->setBuddy(m_name);
    column->addWidget(m_name);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelComputersButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* apply = new QPushButton(tr("Apply"), this);
    apply->setObjectName(QStringLiteral("applyComputersButton"));
    apply->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &OtherComputersDialog::apply);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    // As wide as the task sheet.
    m_name->setFixedWidth(385 - 48);
    // The 48 are the layout's left and right margins of 24 each: 337 pixels of content make a
    // dialog 385 wide. The fixed width also gives the wrapped text a definite height.
    explanation->setFixedWidth(385 - 48);
    m_folderLabel->setFixedWidth(385 - 48);

    setTabOrder(m_choose, m_stop);
    setTabOrder(m_stop, m_name);
    setTabOrder(m_name, cancel);
    setTabOrder(cancel, apply);
}

// Reads the current state again on each call, so edits left from an earlier, cancelled opening are
// dropped.
void OtherComputersDialog::start()
{
    setFolder(m_computers.folder());
    m_name->setText(m_computers.thisComputer().name);
    m_choose->setFocus();
    // Not modal: the timer and the reports stay at hand while it is open.
    show();
}

// The one place that changes m_folder, so the label, its accessible name and the stop button
// cannot drift from it. An empty folder means none and is shown as "None".
void OtherComputersDialog::setFolder(const QString& folder)
{
    m_folder = folder;
    m_folderLabel->setText(folder.isEmpty() ? tr("None") : folder);
    // Built from the label's text, so it has to come after setText() above.
    m_folderLabel->setAccessibleName(tr("Shared folder: %1").arg(m_folderLabel->text()));
    m_stop->setEnabled(!folder.isEmpty());
    // The focus does not stay on a button that just turned off.
    if (folder.isEmpty() && m_stop->hasFocus()) m_choose->setFocus();
}

QString OtherComputersDialog::computerName() const
{
    return m_name->text();
}

void OtherComputersDialog::setComputerName(const QString& name)
{
    m_name->setText(name);
}

void OtherComputersDialog::chooseFolder()
{
    // The panel opens at the draft folder, even one not yet applied, or at the home directory when
    // there is none.
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("Choose the shared folder"), m_folder.isEmpty() ? QDir::homePath()
                                                                                                   : m_folder);
    // The panel returns an empty string when cancelled. Passing that on would clear the draft as
    // if sharing had been stopped.
    if (!chosen.isEmpty()) setFolder(chosen);
}

// Writes only what changed. A name of blanks alone is ignored and the current one stays, while "
// Desk " is stored as "Desk".
void OtherComputersDialog::apply()
{
    // The name first: a folder newly shared is published under it at once.
    if (const QString name = m_name->text().trimmed(); !name.isEmpty() && name != m_computers.thisComputer().name)
        m_computers.setName(name);
    // Cleaned paths are compared, so "/home/sync/" and "/home/sync" count as the same folder and
    // it is not set anew. An empty draft differs from a set folder, which is how stopping gets
    // through.
    if (QDir::cleanPath(m_folder) != QDir::cleanPath(m_computers.folder())) m_computers.setFolder(m_folder);
    accept();
}

} // namespace horavel
