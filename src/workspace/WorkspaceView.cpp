/*
 * Builds the workspace window's content and keeps it in step with the tracker. The constructor
 * makes the sidebar, then the header, the panes and the message row, and selects a tab last,
 * because setTab needs the buttons, the reports pane and the stack. A click, an arrow key or a
 * request from the reports pane ends in setTab, which checks the button and switches the pane.
 * Changes of the tracker or the computers pass through scheduleRefresh, which gathers them behind
 * a zero-length timer, to refresh, which brings the header and the message row up to date.
 */
#include "WorkspaceView.h"

#include "Palette.h"
#include "ReportsPane.h"
#include "TaskBoardPane.h"
#include "TimerHeader.h"
#include "computers/Computers.h"
#include "gui/AccessibleValue.h"
#include "gui/FileManager.h"
#include "gui/FocusRing.h"
#include "gui/Glyph.h"
#include "gui/MessageLine.h"
#include "promo/PalixMarketingLink.h"
#include "promo/PalixPromoAppearance.h"
#include "tracking/Tracker.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace horavel {

const QSize WorkspaceView::minimumContentSize{710, 490};

namespace {

// The switch has no default, so a compiler that checks enum switches can point here when a tab is
// added; the empty string after it is only for a value outside the enum.
QString glyphOf(WorkspaceTab tab)
{
    switch (tab) {
    case WorkspaceTab::tasks:
        return QStringLiteral("timer");
    case WorkspaceTab::hours:
        return QStringLiteral("chart-bar");
    case WorkspaceTab::apps:
        return QStringLiteral("grid");
    case WorkspaceTab::activity:
        return QStringLiteral("list");
    }
    return {};
}

// These names are not translated, unlike the title: the tasks tab's button becomes "tab-tasks" in
// any language.
QString objectNameOf(WorkspaceTab tab)
{
    switch (tab) {
    case WorkspaceTab::tasks:
        return QStringLiteral("tasks");
    case WorkspaceTab::hours:
        return QStringLiteral("hours");
    case WorkspaceTab::apps:
        return QStringLiteral("apps");
    case WorkspaceTab::activity:
        return QStringLiteral("activity");
    }
    return {};
}

// A sidebar tab: the symbol over the title, on the accent colour when selected. As in a tab bar, Tab reaches the
// selected tab only and the arrow keys (and Home and End) select the others.
class TabButton final : public QAbstractButton {
public:
    // The select callback serves the keyboard only; a mouse click is reported by the clicked
    // signal, which makeSidebar connects.
    TabButton(WorkspaceTab tab, std::function<void(WorkspaceTab)> select, QWidget* parent)
        : QAbstractButton(parent), m_tab(tab), m_select(std::move(select))
    {
        setObjectName(QStringLiteral("tab-") + objectNameOf(tab));
        setText(title(tab));
        setToolTip(title(tab));
        setCheckable(true);
        // Exclusive among the buttons of the same parent: checking one unchecks the others, whose
        // toggled signal then updates their focus policy and accessible state.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_Hover); // repainted as the pointer enters and leaves
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f;
        f.setPixelSize(10);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        // Set by hand once, since toggled is not emitted until the state first changes.
        setAccessibleSelected(this, false);
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            setAccessibleSelected(this, on);
            // Only the selected tab is in the Tab chain, however it was selected.
            setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
            update();
        });
    }

    // The height follows the font but never falls below 48: with a text 12 high it is 20 + 5 + 12
    // + 12 = 49, with one 10 high it would be 47 and becomes 48. Rounding up keeps a fractional
    // text height from being cut.
    QSize sizeHint() const override
    {
        const qreal height = glyphSize + spacing + QFontMetricsF(font()).height() + 2 * padding;
        return {63, qMax(48, int(std::ceil(height)))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const QRectF area = rect();
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::accent);
            p.drawRoundedRect(area, 8, 8);
        } else if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::withOpacity(Palette::titleColor, isDown() ? 0.12 : 0.06));
            p.drawRoundedRect(area, 8, 8);
        }
        if (showsFocusRing(this)) {
            // The ring changes colour with the selection, because an accent ring on the accent
            // fill could not be seen.
            p.setPen(QPen(selected ? Palette::titleColor : Palette::accent, 1.5));
            p.setBrush(Qt::NoBrush);
            // Moved in by half the pen's width of 1.5, so that the whole stroke falls inside the
            // widget.
            p.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        }
        const QColor ink = selected ? Palette::canvas : Palette::titleColor;
        const QFontMetricsF fm(font());
        const qreal content = glyphSize + spacing + fm.height();
        // Symbol and title are centred as one block. In a button 49 high with a text 12 high,
        // content is 37 and top is 6, so the symbol's centre is at 16 and the title starts at 31.
        const qreal top = (area.height() - content) / 2;
        Glyph::paint(p, glyphOf(m_tab), ink, QPointF(area.center().x(), top + glyphSize / 2), glyphSize);
        p.setPen(ink);
        p.drawText(QRectF(0, top + glyphSize + spacing, area.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(text(), Qt::ElideRight, area.width() - 2));
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Qt moves an exclusive group's Tab stop to whichever button takes the focus, even one pressed and not
        // chosen; the stop stays with the selected tab.
        QAbstractButton::focusInEvent(event);
        // Looks at the parent's direct children, so the button must have a parent, and the tabs
        // must be the buttons directly in it: another button placed there would lose its own focus
        // policy.
        for (QAbstractButton* tab : parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            tab->setFocusPolicy(tab->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }

    // Moves from this button's own tab and stops at the ends instead of wrapping: Up on the first
    // tab stays at 0. The enum's values must equal the positions in allWorkspaceTabs, since one is
    // used as the index of the other. Other keys, such as Space, keep the button's usual
    // behaviour.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int last = int(allWorkspaceTabs.size()) - 1;
        int to = int(m_tab);
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            to = qMax(0, to - 1);
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            to = qMin(last, to + 1);
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = last;
            break;
        default:
            QAbstractButton::keyPressEvent(event);
            return;
        }
        // Accepted even when an end stops the move, so that the arrow does not travel on to the
        // parent widget.
        event->accept();
        if (to != int(m_tab) && m_select) m_select(allWorkspaceTabs[std::size_t(to)]);
    }

private:
    static constexpr qreal glyphSize = 20;
    static constexpr qreal spacing = 5;
    static constexpr qreal padding = 6;
    WorkspaceTab m_tab;
    std::function<void(WorkspaceTab)> m_select;
};

// A fill of one colour behind its children, up to the window's edges.
class Backdrop final : public QWidget {
public:
    Backdrop(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
    {
        // Tells Qt not to clear the area first, so paintEvent has to cover the whole rectangle,
        // and with an opaque colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// The logo cropped to fill its box, clipped to a rounded rectangle.
QPixmap roundedLogo(const QPixmap& source, QSize box, qreal ratio)
{
    // The box is in logical pixels and the pixmap in physical ones: 44 × 40 at a ratio of 2 makes
    // 88 × 80. With the ratio set on it, the painter below works in logical pixels again.
    QPixmap out(box * ratio);
    out.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the clip are never painted.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), 8, 8);
    p.setClipPath(clip);
    // Scales until both sides cover the box, then centres, and the clip cuts the excess. A source
    // of 100 × 50 in a box of 44 × 40 becomes 80 × 40 and starts at x = (44 - 80) / 2 = -18,
    // losing 18 on each side.
    const QSizeF scaled = QSizeF(source.size()).scaled(QSizeF(box), Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.drawPixmap(target, source, QRectF(source.rect()));
    return out;
}

} // namespace

WorkspaceView::WorkspaceView(Tracker& tracker, const Clock& clock, PalixPromoAppearance& promo,
                             std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), m_tracker(tracker), m_logo(logoResource()), m_pending(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceView"));
    setMinimumSize(minimumContentSize);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Fills m_tabButtons and m_promoLink. The stack and the reports pane do not exist yet, so no
    // tab may be selected in there.
    row->addWidget(makeSidebar(promo));

    auto* main = new Backdrop(Palette::canvas, this);
    main->setObjectName(QStringLiteral("mainColumn"));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new TimerHeader(tracker, clock, std::move(collapse), main);
    column->addWidget(m_header);
    m_stack = new QStackedWidget(main);
    m_stack->setObjectName(QStringLiteral("panes"));
    m_taskBoard = new TaskBoardPane(tracker, m_stack);
    m_taskBoard->setObjectName(QStringLiteral("tasksPane"));
    m_stack->addWidget(m_taskBoard);
    m_reports = new ReportsPane(tracker, m_stack);
    m_reports->setObjectName(QStringLiteral("reportsPane"));
    m_reports->setClock(clock);
    // A tab asked for inside the pane takes the same way as a click, so the sidebar's selection
    // follows it.
    connect(m_reports, &ReportsPane::tabRequested, this, &WorkspaceView::setTab);
    m_stack->addWidget(m_reports);
    column->addWidget(m_stack, 1);
    m_message = new MessageLine(main);
    m_message->setObjectName(QStringLiteral("messageLine"));
    m_message->setContentsMargins(12, 12, 12, 12);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The file a message names (where this computer's history was kept, say) is one click from the file manager.
    m_showFile = new QPushButton(tr("Show in Files"), main);
    m_showFile->setObjectName(QStringLiteral("showFile"));
    m_showFile->setVisible(false);
    // The path is read at the click, not when the button appeared, so it is the one the tracker
    // names by then.
    connect(m_showFile, &QPushButton::clicked, this,
            [this] { FileManager::showItem(QDBusConnection::sessionBus(), m_tracker.namedFile()); });
    // While the ledger on disk cannot be recorded into (unreadable, or changed by another program), the user can
    // have it read again once they have seen to it.
    m_useFileOnDisk = new QPushButton(tr("Use the file on disk"), main);
    m_useFileOnDisk->setObjectName(QStringLiteral("useFileOnDisk"));
    m_useFileOnDisk->setVisible(false);
    connect(m_useFileOnDisk, &QPushButton::clicked, this, [this] { m_tracker.useFileOnDisk(); });
    // While another copy publishes as this computer (a copied home folder), this one can take a new identity.
    m_makeNewComputer = new QPushButton(tr("Make this a new computer"), main);
    m_makeNewComputer->setObjectName(QStringLiteral("makeNewComputer"));
    m_makeNewComputer->setVisible(false);
    connect(m_makeNewComputer, &QPushButton::clicked, this, [this] {
        if (m_computers) m_computers->makeNewComputer();
    });
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 12, 0);
    messageRow->addWidget(m_message, 1);
    messageRow->addWidget(m_showFile);
    messageRow->addWidget(m_useFileOnDisk);
    messageRow->addWidget(m_makeNewComputer);
    column->addLayout(messageRow);
    row->addWidget(main, 1);

    m_pending->setSingleShot(true);
    // With no delay the timer fires on a later pass of the event loop, after the signals of the
    // current call have been delivered.
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &WorkspaceView::refresh);
    connect(&m_tracker, &Tracker::changed, this, &WorkspaceView::scheduleRefresh);
    // promo is captured by reference, which holds because it is also the sender: the connection
    // ends when either it or the view is destroyed.
    connect(&promo, &PalixPromoAppearance::changed, this, [this, &promo] { m_promoLink->setShade(promo.shade()); });

    // Last, when the widgets that setTab and refresh reach into have been made. refresh runs here
    // although the view is not shown yet, which scheduleRefresh would not allow.
    setTab(WorkspaceTab::tasks);
    refresh();
}

// Called once, by the constructor, which puts the returned widget into its row. Besides building
// it, this sets m_tabButtons and m_promoLink.
QWidget* WorkspaceView::makeSidebar(PalixPromoAppearance& promo)
{
    auto* sidebar = new Backdrop(Palette::canvas, this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(10);

    if (!m_logo.isNull()) {
        auto* logo = new QLabel(sidebar);
        logo->setObjectName(QStringLiteral("logo"));
        logo->setFixedSize(44, 40);
        // Rendered once, for the pixel ratio the view has at construction.
        logo->setPixmap(roundedLogo(m_logo, logo->size(), devicePixelRatioF()));
        logo->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(logo, 0, Qt::AlignHCenter);
    }
    // The tabs share a parent of their own: it makes them one exclusive group, and a tab list for assistive
    // technology.
    auto* tabList = new QWidget(sidebar);
    tabList->setObjectName(QStringLiteral("tabList"));
    tabList->setAccessibleName(tr("Workspace sections"));
    setAccessibleRole(tabList, QAccessible::PageTabList);
    auto* tabColumn = new QVBoxLayout(tabList);
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(column->spacing());
    column->addWidget(tabList);
    // Each button is stored under its tab's enum value, so the values must stay within the four
    // places of m_tabButtons.
    for (WorkspaceTab tab : allWorkspaceTabs) {
        // The arrow keys take the focus along: the keyboard's user sees where it is.
        auto* button = new TabButton(
            tab,
            [this](WorkspaceTab to) {
                // Selecting comes first: the button is then checked and already holds the Tab stop
                // when the focus reaches it.
                setTab(to);
                QAbstractButton* selected = m_tabButtons[std::size_t(to)];
                selected->window()->setAttribute(Qt::WA_KeyboardFocusChange);
                selected->setFocus(Qt::TabFocusReason);
            },
            tabList);
        // clicked comes from the user's activation only, so the setChecked inside setTab does not
        // lead back here.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        m_tabButtons[std::size_t(tab)] = button;
        tabColumn->addWidget(button);
    }
    column->addStretch(1);
    m_promoLink = new PalixMarketingLink(promo.shade(), sidebar);
    m_promoLink->setObjectName(QStringLiteral("promoLink"));
    column->addWidget(m_promoLink);
    return sidebar;
}

// Between two report tabs the stack's widget stays the same and only the reports pane's own tab
// changes; from or to the tasks tab the stack switches as well. Checking the button unchecks the
// previous one through the exclusive group.
void WorkspaceView::setTab(WorkspaceTab tab)
{
    m_tab = tab;
    m_tabButtons[std::size_t(tab)]->setChecked(true);
    if (isReportTab(tab)) m_reports->setTab(tab);
    m_stack->setCurrentWidget(pane(tab));
}

QWidget* WorkspaceView::pane(WorkspaceTab tab) const
{
    return isReportTab(tab) ? static_cast<QWidget*>(m_reports) : m_taskBoard;
}

// Gathers a burst into one refresh: if the tracker signals three changes in a row, the first
// starts the timer and the other two find it active.
void WorkspaceView::scheduleRefresh()
{
    // Hidden, nothing is refreshed; showing it again refreshes.
    if (isVisible() && !m_pending->isActive()) m_pending->start();
}

void WorkspaceView::refresh()
{
    // A direct call does the work of a pending one, so the timer is stopped and the same refresh
    // does not run twice.
    m_pending->stop();
    m_header->refresh();
    refreshMessage();
}

// Chooses one word of the tracker's own, by rank: the storage error, else the last message, else
// the lasting limitation. The computers' problems are joined to it with spaces, and the buttons
// are then shown to match. With no error, the message "Session stopped." and one problem P, the
// line reads "Session stopped. P".
void WorkspaceView::refreshMessage()
{
    const QString& error = m_tracker.storageError();
    const QString& own = !error.isEmpty() ? error : !m_tracker.message().isEmpty() ? m_tracker.message() : m_limitation;
    // The computers' problems come after the tracker's own word, which keeps its place when the line is too short
    // for both.
    const QStringList problems = m_computers ? m_computers->problems() : QStringList();
    QStringList parts;
    if (!own.isEmpty()) parts << own;
    parts << problems;
    const QString text = parts.join(u' ');
    // A problem of the computers turns the whole line red, even when the tracker's own word before
    // it is an ordinary one.
    const QColor colour =
        error.isEmpty() && problems.isEmpty() ? Palette::withOpacity(Palette::titleColor, 0.55) : QColor(255, 69, 58);
    QFont font = m_message->font();
    font.setPixelSize(12);
    // The palette and the font are set only when the text or the colour differs, so a refresh that
    // changes nothing does not restyle the line. At the first refresh this also applies the
    // 12-pixel font.
    if (m_message->message() != text || m_message->palette().color(QPalette::WindowText) != colour) {
        QPalette p = m_message->palette();
        p.setColor(QPalette::WindowText, colour);
        m_message->setPalette(p);
        m_message->setFont(font);
    }
    // The reason belongs to the tracker's own word, which is shown only without a storage error.
    const QString detail = error.isEmpty() && own == m_tracker.message() ? m_tracker.messageDetail() : QString();
    m_message->setMessage(text, {m_tracker.file(), m_tracker.aside(), m_tracker.namedFile()}, detail);
    m_message->setVisible(!text.isEmpty());
    // The file's existence is checked anew at each refresh. When the line holds nothing but the
    // computers' problems, own is empty and the button stays hidden.
    m_showFile->setVisible(!own.isEmpty() && !m_tracker.namedFile().isEmpty() &&
                           QFileInfo::exists(m_tracker.namedFile()));
    m_useFileOnDisk->setVisible(m_tracker.blocked());
    // Not before this run's own history is safely on disk beside it.
    m_useFileOnDisk->setEnabled(!m_tracker.conflicted() || !m_tracker.aside().isEmpty());
    m_makeNewComputer->setVisible(m_computers && m_computers->duplicate());
}

// Takes null to detach, and may be called again. The old object is disconnected first: otherwise
// its changes would go on causing refreshes, and giving the same object twice would connect it
// twice.
void WorkspaceView::setComputers(Computers* computers)
{
    if (m_computers) disconnect(m_computers, nullptr, this, nullptr);
    m_computers = computers;
    if (m_computers) connect(m_computers, &Computers::changed, this, &WorkspaceView::scheduleRefresh);
    m_reports->setComputers(computers);
    // Done at once and not scheduled, so the message is right even while the view is hidden.
    refreshMessage();
}

// An empty text takes the note away. While there is an error or a message, the new note waits
// behind it.
void WorkspaceView::setLimitation(const QString& text)
{
    m_limitation = text;
    refreshMessage();
}

void WorkspaceView::setReduceMotion(bool reduce)
{
    m_promoLink->setReduceMotion(reduce);
}

void WorkspaceView::setAppMenu(QMenu* menu)
{
    m_header->setAppMenu(menu);
}

// Changes that came while the view was hidden were dropped by scheduleRefresh, so this catches up,
// at once and not on the next turn.
void WorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

} // namespace horavel
