#include "Delegate.h"

#include "SwayStripPlacement.h"
#include "WorkspaceWindow.h"
#include "X11WindowHints.h"
#include "gui/PlainText.h"
#include "platform/SystemEvents.h"
#include "reports/TimeTexts.h"
#include "strip/TimerStripLayout.h"
#include "strip/TimerStripPanel.h"
#include "strip/TimerStripView.h"
#include "workspace/OtherComputersDialog.h"
#include "workspace/PaneKit.h"
#include "workspace/WorkspaceView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace horavel {

namespace {

QIcon iconFor(Delegate::TrayState state)
{
    switch (state) {
    case Delegate::TrayState::stopped:
        return QIcon(QStringLiteral(":/icons/tray-stopped.svg"));
    case Delegate::TrayState::resting:
        return QIcon(QStringLiteral(":/icons/tray-resting.svg"));
    case Delegate::TrayState::recording:
        return QIcon(QStringLiteral(":/icons/tray-recording.svg"));
    }
    return {};
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// "1 minute", "3 minutes", …
QString thresholdTitle(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    return seconds == 60 ? Delegate::tr("1 minute") : Delegate::tr("%1 minutes").arg(minutes);
}

// The stored strip position, when it is a list of exactly two numbers. An older program stored (0, 0) for a
// strip it never placed; only a position written with the placed mark can be (0, 0).
std::optional<QPoint> storedPosition(const QVariant& value, bool placed)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != 2) return std::nullopt;
    bool okX = false;
    bool okY = false;
    const double x = list[0].toDouble(&okX);
    const double y = list[1].toDouble(&okY);
    if (!okX || !okY || !qIsFinite(x) || !qIsFinite(y)) return std::nullopt;
    if (std::abs(x) > 1e6 || std::abs(y) > 1e6) return std::nullopt;
    const QPoint position(qRound(x), qRound(y));
    if (position == QPoint(0, 0) && !placed) return std::nullopt;
    return position;
}

// Every control and text of the program's own windows on the screen, and their title bars, in global coordinates:
// what the strip must not lie over while one of those windows is in front. Lines and the panels behind the
// controls are not in the way.
std::vector<QRect> ownControls(const QWidget* strip, const std::function<Delegate::WindowPlace(QWidget*)>& placeOf)
{
    std::vector<QRect> out;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == strip || !window->isVisible() || window->isMinimized() || qobject_cast<QMenu*>(window)) continue;
        if (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog) continue;
        const auto [frame, content] = placeOf(window);
        // Where the window really is, less where Qt believes it is (on Wayland, the origin).
        const QPoint shift = content.topLeft() - window->geometry().topLeft();
        if (content.top() > frame.top())
            out.emplace_back(frame.left(), frame.top(), frame.width(), content.top() - frame.top());
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isWindow() || !child->isVisible() || qobject_cast<pane::Divider*>(child)) continue;
            const bool leaf = std::none_of(child->children().begin(), child->children().end(), [](QObject* o) {
                auto* w = qobject_cast<QWidget*>(o);
                return w && !w->isWindow() && w->isVisible();
            });
            if (!leaf) continue;
            const QRect shown = child->visibleRegion().boundingRect();
            if (!shown.isEmpty()) out.emplace_back(child->mapToGlobal(shown.topLeft()) + shift, shown.size());
        }
    }
    return out;
}

QMenu* makeMenu(const QString& objectName)
{
    auto* menu = new QMenu;
    menu->setObjectName(objectName);
    // The workspace's dark colours, in the workspace and on the strip alike (a tray that draws its own menus
    // ignores them).
    pane::applyDarkPalette(menu);
    return menu;
}

} // namespace

Delegate::Delegate(bool qa, Tracker::Machine machine, Tracker::Preload ledger, QObject* parent)
    : QObject(parent), m_machine(machine), m_autostart(qa), m_tracker(qa, machine, std::move(ledger)),
      m_computers(qa, m_tracker), m_tray(new QSystemTrayIcon(this)), m_menu(makeMenu(QStringLiteral("statusMenu"))),
      m_windowMenu(makeMenu(QStringLiteral("windowMenu")))
{
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    // Named as the button that opens it in the workspace, which is what a screen reader says as it opens.
    for (QMenu* menu : {m_menu, m_windowMenu})
        menu->setAccessibleName(tr("Horavel menu"));
}

Delegate::~Delegate()
{
    // The windows hold the tracker: they go first.
    delete m_window.data();
    delete m_strip.data();
    delete m_computersDialog.data();
    m_tray->setContextMenu(nullptr);
    delete m_menu;
    delete m_windowMenu;
}

void Delegate::launch(SystemEvents* events)
{
    if (m_launched) return;
    m_launched = true;
    QPointer<Delegate> self(this);

    // The menus are rebuilt each time they are about to open, and the tray's once now.
    for (QMenu* menu : {m_menu, m_windowMenu}) {
        connect(menu, &QMenu::aboutToShow, this, [self, menu] {
            if (self) self->fillMenu(menu);
        });
        menu->setToolTipsVisible(true); // why an item is off
    }
    fillMenu(m_menu);
    m_tray->setContextMenu(m_menu);
    // A plain click opens the same menu, as the one place the tray offers.
    connect(m_tray, &QSystemTrayIcon::activated, this, [self](QSystemTrayIcon::ActivationReason reason) {
        if (self && reason == QSystemTrayIcon::Trigger) self->m_menu->popup(QCursor::pos());
    });
    m_shownTrayState = trayState(m_tracker);
    m_tray->setIcon(iconFor(m_shownTrayState));
    refreshIcon();
    m_tray->show();
    nameTrayIcon();

    m_events = events;
    if (events) {
        connect(events, &SystemEvents::limitationChanged, this, [self] {
            if (!self) return;
            if (auto* view = self->workspaceView()) view->setLimitation(self->limitation());
            emit self->limitationChanged();
        });
        if (!events->limitation().isEmpty()) emit limitationChanged(); // known before the launch
        connect(events, &SystemEvents::applicationActivated, this, &Delegate::applicationActivated);
        connect(events, &SystemEvents::availabilityChanged, this, [self](const QString& reason, bool available) {
            if (!self) return;
            self->m_tracker.availability(reason, available);
            // The machine sleeps once this returns (logind's delay is released then): the stretch before sleep must
            // be on disk by that time, not only asked for.
            if (!available && reason == SystemEvents::sleepReason()) {
                const auto deadline = std::chrono::steady_clock::now() + Tracker::sleepWriteLimit;
                self->m_tracker.waitForWrites(Tracker::sleepWriteLimit);
                // The other computers see the session up to the sleep, as far as the time left allows.
                self->m_computers.publish();
                self->m_computers.waitForPublish(
                    std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               deadline - std::chrono::steady_clock::now())));
            } else if (!available) {
                // Switched away to another user: the others see the session up to here.
                self->m_computers.publish();
            }
        });
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self) self->applicationActiveChanged(state == Qt::ApplicationActive);
    });
    // The strip stands aside as soon as a window of the program comes to the front, and goes back when it leaves.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [self] {
        if (self) QTimer::singleShot(0, self, &Delegate::keepStripClear);
    });
    qApp->installEventFilter(this);

    // Timers fire in nested event loops too, so sampling goes on while a menu or a dialog is open.
    m_heartbeat = new QTimer(this);
    m_heartbeat->setObjectName(QStringLiteral("heartbeat"));
    m_heartbeat->setInterval(1000);
    connect(m_heartbeat, &QTimer::timeout, this, &Delegate::heartbeat);
    m_heartbeat->start();

    m_tracker.tick();
    refreshIcon();

    showTimerStrip();
    if (!m_settings.value(collapsedKey(), m_startedAtLogin).toBool()) showReports();
}

void Delegate::nameTrayIcon()
{
    // QSystemTrayIcon has no accessible name of its own. In an XEmbed tray its icon is a top-level widget of Qt's,
    // which can be named; over D-Bus the tray host shows the application's name as the item's title, which the
    // entry sets to the same text.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            widget->setAccessibleName(tr("Horavel by Palix"));
}

void Delegate::terminate()
{
    if (m_terminated) return;
    m_terminated = true;
    if (m_heartbeat) m_heartbeat->stop();
    saveStripPosition();
    m_settings.sync();
    m_tracker.stop();
    m_tracker.waitForWrites();
    m_computers.publish();
    m_computers.waitForPublish(std::chrono::milliseconds(4000));
}

void Delegate::quit()
{
    // Saved while the strip is still shown; exit() rather than quit(), which would first close the windows and
    // be refused by the workspace window (closing only hides it).
    terminate();
    QCoreApplication::exit(0);
}

bool Delegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit && m_launched) {
        quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Delegate::checkpoint()
{
    if (m_terminated) return;
    saveStripPosition();
    m_settings.sync();
    m_tracker.tick(std::nullopt, true);
    m_tracker.waitForWrites();
}

void Delegate::heartbeat()
{
    m_tracker.tick();
    refreshIcon();
    refreshViews();
    refreshOpenMenus();
    // Late enough for a change of the workspace (another tab, a resize) to have been laid out.
    keepStripClear();
}

void Delegate::applicationActivated(const std::optional<RunningApp>& app)
{
    m_tracker.tick(app);
    refreshIcon();
}

void Delegate::refreshViews()
{
    if (m_stripView) m_stripView->scheduleRefresh();
    if (auto* view = workspaceView()) view->scheduleRefresh();
}

// Tray icon and menu.

Delegate::TrayState Delegate::trayState(const Tracker& tracker)
{
    if (!tracker.running()) return TrayState::stopped;
    if (tracker.paused()) return TrayState::resting;
    const Kind kind = tracker.ledger().current->kind;
    return kind == Kind::idle || kind == Kind::sleep ? TrayState::resting : TrayState::recording;
}

QString Delegate::trayToolTip(const Tracker& tracker)
{
    if (!tracker.running()) return tr("Horavel by Palix · Stopped");
    if (tracker.paused()) return tr("Palix · Paused");
    if (trayState(tracker) == TrayState::resting) return tr("Palix · Idle");
    return tr("Palix · Recording");
}

void Delegate::refreshIcon()
{
    const TrayState state = trayState(m_tracker);
    if (state != m_shownTrayState) {
        m_shownTrayState = state;
        m_tray->setIcon(iconFor(state));
    }
    const QString tip = trayToolTip(m_tracker);
    if (tip != m_shownToolTip) {
        m_shownToolTip = tip;
        m_tray->setToolTip(tip);
    }
}

QAction* Delegate::addItem(QMenu* menu, const QString& objectName, const QString& title)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(objectName);
    return action;
}

void Delegate::popupMenu(QPoint globalPos)
{
    m_menuFromStrip = true;
    m_windowMenu->popup(globalPos);
    m_menuFromStrip = false;
}

QString Delegate::statusLine() const
{
    const Ledger& ledger = m_tracker.ledger();
    if (m_tracker.paused()) return tr("Paused · %1").arg(duration(m_tracker.sessionActive()));
    if (!m_tracker.running()) return tr("Timer stopped");
    if (ledger.current->kind == Kind::idle || ledger.current->kind == Kind::sleep) return tr("Recording · Idle");
    return tr("Recording · %1").arg(duration(m_tracker.sessionActive()));
}

void Delegate::refreshOpenMenus()
{
    // Only the first line moves with the clock; the rest changes with a command, after which the menu is closed.
    for (QMenu* menu : {m_menu, m_windowMenu}) {
        if (!menu->isVisible()) continue;
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("statusLine") && action->text() != statusLine())
                action->setText(statusLine());
    }
}

void Delegate::fillMenu(QMenu* menu)
{
    QPointer<Delegate> self(this);
    // clear() deletes the menu's own items; the submenus are its children and go separately (taking their entries
    // in this menu with them). The menu is about to open, so none of them is showing.
    for (QAction* action : menu->actions())
        if (QMenu* sub = action->menu()) delete sub;
    menu->clear();

    const bool running = m_tracker.running();
    const bool paused = m_tracker.paused();
    const Ledger& ledger = m_tracker.ledger();

    // The workspace's keys are shown only where they work: in the menu opened from the workspace, which holds them
    // from its start. The menu's items show them without taking them (two actions with the same keys in one window
    // would make both ambiguous). The tray's menu and the strip's take no keys and show none.
    const bool showsShortcuts = menu == m_windowMenu && !m_menuFromStrip;
    const auto keys = [showsShortcuts](QAction* action, const QKeySequence& sequence) {
        if (!showsShortcuts) return;
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WidgetShortcut);
    };

    // 1. The status line, kept in time by the heartbeat while the menu is open.
    addItem(menu, QStringLiteral("statusLine"), statusLine())->setEnabled(false);

    // 2. Start or stop.
    QAction* toggle =
        addItem(menu, QStringLiteral("toggle"), running ? tr("Stop timer") : tr("Start general tracking"));
    keys(toggle, QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(toggle, &QAction::triggered, this, [self] {
        if (!self) return;
        self->m_tracker.toggle(std::nullopt);
        self->refreshIcon();
    });

    // 3. Pause or resume.
    if (running) {
        QAction* pause = addItem(menu, QStringLiteral("pause"), paused ? tr("Resume timer") : tr("Pause timer"));
        keys(pause, QKeySequence(Qt::CTRL | Qt::Key_P));
        connect(pause, &QAction::triggered, this, [self] {
            if (!self) return;
            self->m_tracker.pauseOrResume();
            self->refreshIcon();
        });
    }

    // 4. The running task's name.
    if (running && ledger.task)
        addItem(menu, QStringLiteral("taskLine"), PlainText::forMenu(*ledger.task))->setEnabled(false);

    // 5. The recurring tasks to start.
    const std::vector<RecurringTask>& tasks = m_tracker.tasks();
    if (!running && !tasks.empty()) {
        auto* submenu = new QMenu(tr("Start recurring task"), menu);
        submenu->setPalette(menu->palette()); // a pop-up takes no colours from its parent
        submenu->setObjectName(QStringLiteral("taskMenu"));
        for (const RecurringTask& task : tasks) {
            const QString title = task.name + QStringLiteral(" · ") + QString::fromLatin1(rawValue(task.cadence));
            QAction* item = submenu->addAction(PlainText::forMenu(title));
            item->setObjectName(QStringLiteral("task"));
            item->setData(idText(task.id));
            connect(item, &QAction::triggered, this, [self, item] {
                if (self) self->startTask(item->data().toString());
            });
        }
        QAction* entry = menu->addMenu(submenu);
        entry->setObjectName(QStringLiteral("startTask"));
    }

    // 6. Open or collapse the workspace.
    QAction* workspace = addItem(menu, QStringLiteral("toggleWorkspace"),
                                 workspaceShown() ? tr("Collapse to timer strip") : tr("Open full app"));
    keys(workspace, QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(workspace, &QAction::triggered, this, [self] {
        if (self) self->toggleWorkspace();
    });

    // What the desktop lacks for naming the application in front, when the program can fix it.
    if (m_events && !m_events->remedy().isEmpty()) {
        QAction* remedy = addItem(menu, QStringLiteral("remedy"), m_events->remedy());
        connect(remedy, &QAction::triggered, this, [self] {
            if (self && self->m_events) self->m_events->applyRemedy();
        });
    }

    // The ledger on disk cannot be recorded into: read it again once the user has seen to it.
    if (m_tracker.blocked()) {
        QAction* reread = addItem(menu, QStringLiteral("useFileOnDisk"), tr("Use the file on disk"));
        reread->setEnabled(!m_tracker.conflicted() || !m_tracker.aside().isEmpty());
        connect(reread, &QAction::triggered, this, [self] {
            if (self) self->m_tracker.useFileOnDisk();
        });
    }

    // Another copy publishes as this computer: this one can take a new identity.
    if (m_computers.duplicate()) {
        QAction* renew = addItem(menu, QStringLiteral("makeNewComputer"), tr("Make this a new computer"));
        connect(renew, &QAction::triggered, this, [self] {
            if (self) self->m_computers.makeNewComputer();
        });
    }

    menu->addSeparator();

    // 8. The idle threshold, changed only between sessions.
    const QString thresholdTitleText = tr("Idle threshold · %1").arg(duration(double(ledger.idleThreshold)));
    if (running) {
        QAction* threshold = addItem(menu, QStringLiteral("threshold"), thresholdTitleText);
        threshold->setEnabled(false);
        threshold->setToolTip(tr("Stop the session to change the threshold"));
    } else {
        auto* submenu = new QMenu(thresholdTitleText, menu);
        submenu->setPalette(menu->palette());
        submenu->setObjectName(QStringLiteral("thresholdMenu"));
        for (qint64 seconds : thresholdChoices) {
            QAction* item = submenu->addAction(thresholdTitle(seconds));
            item->setObjectName(QStringLiteral("threshold%1").arg(seconds));
            item->setData(seconds);
            item->setCheckable(true);
            item->setChecked(seconds == ledger.idleThreshold);
            connect(item, &QAction::triggered, this, [self, seconds] {
                if (self) self->m_tracker.setThreshold(seconds);
            });
        }
        QAction* entry = menu->addMenu(submenu);
        entry->setObjectName(QStringLiteral("threshold"));
    }

    // 9. Start at login, as the autostart folder says now (the user may have changed it elsewhere).
    QAction* atLogin = addItem(menu, QStringLiteral("startAtLogin"), tr("Start at login"));
    atLogin->setCheckable(true);
    atLogin->setChecked(m_autostart.enabled());
    // An entry that no desktop could follow is not offered; one already there can still be removed.
    if (const QString why = m_autostart.unwritable(); !why.isEmpty() && !atLogin->isChecked()) {
        atLogin->setEnabled(false);
        atLogin->setToolTip(why);
    }
    connect(atLogin, &QAction::triggered, this, [self](bool checked) {
        if (!self) return;
        QString error;
        if (!self->m_autostart.setEnabled(checked, &error))
            qWarning("Autostart entry %s not changed: %s", qPrintable(self->m_autostart.path()), qPrintable(error));
    });

    QAction* others = addItem(menu, QStringLiteral("otherComputers"), tr("Other Computers\u2026"));
    connect(others, &QAction::triggered, this, [self] {
        if (self) self->showOtherComputers();
    });

    menu->addSeparator();

    QAction* quit = addItem(menu, QStringLiteral("quit"), tr("Quit Horavel"));
    keys(quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [self] {
        if (self) self->quit();
    });
}

void Delegate::startTask(const QString& id)
{
    // The menu may be older than the last change: look again.
    if (m_tracker.running()) return;
    const std::vector<RecurringTask>& tasks = m_tracker.tasks();
    const auto it =
        std::find_if(tasks.begin(), tasks.end(), [&](const RecurringTask& t) { return idText(t.id) == id; });
    if (it == tasks.end()) return;
    const RecurringTask task = *it;
    m_tracker.toggle(task);
    refreshIcon();
}

// Windows.

WorkspaceWindow* Delegate::window() const
{
    return m_window;
}

TimerStripPanel* Delegate::strip() const
{
    return m_strip;
}

WorkspaceView* Delegate::workspaceView() const
{
    return m_window ? m_window->view() : nullptr;
}

bool Delegate::workspaceShown() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void Delegate::makeWindow()
{
    QPointer<Delegate> self(this);
    m_window = new WorkspaceWindow;
    auto* view = new WorkspaceView(m_tracker, m_machine.clock, m_promo, [self] {
        if (self) self->collapseWorkspace();
    });
    view->setReduceMotion(m_reduceMotion);
    view->setLimitation(limitation());
    view->setAppMenu(m_windowMenu);
    view->setComputers(&m_computers);
    m_window->setView(view);
    addWindowShortcuts();
    connect(m_window, &WorkspaceWindow::closeRequested, this, &Delegate::collapseWorkspace);
    // Only the window's own activation counts as coming back to it: opening a menu activates the program too.
    connect(m_window, &WorkspaceWindow::activated, this, &Delegate::presentationRule);
    connect(m_window, &WorkspaceWindow::minimizedChanged, this, [self](bool minimized) {
        if (!self) return;
        if (minimized)
            self->m_promoIsPresented = false;
        else
            self->presentationRule();
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) m_window->placeWithin(screen->availableGeometry());
}

void Delegate::addWindowShortcuts()
{
    // The keys the window menu shows, live in the workspace from its start: the menu's own items exist only while
    // it is built, and the pause item only when it was built during a session.
    QPointer<Delegate> self(this);
    const auto add = [this](const QString& objectName, const QKeySequence& sequence, auto slot) {
        auto* action = new QAction(m_window);
        action->setObjectName(objectName);
        action->setShortcut(sequence);
        connect(action, &QAction::triggered, this, slot);
        m_window->addAction(action);
    };
    add(QStringLiteral("toggleShortcut"), QKeySequence(Qt::CTRL | Qt::Key_T), [self] {
        if (!self) return;
        self->m_tracker.toggle(std::nullopt);
        self->refreshIcon();
    });
    add(QStringLiteral("pauseShortcut"), QKeySequence(Qt::CTRL | Qt::Key_P), [self] {
        if (!self || !self->m_tracker.running()) return;
        self->m_tracker.pauseOrResume();
        self->refreshIcon();
    });
    add(QStringLiteral("toggleWorkspaceShortcut"), QKeySequence(Qt::CTRL | Qt::Key_M), [self] {
        if (self) self->toggleWorkspace();
    });
    add(QStringLiteral("quitShortcut"), QKeySequence(Qt::CTRL | Qt::Key_Q), [self] {
        if (self) self->quit();
    });
}

void Delegate::showOtherComputers()
{
    // A window of its own, whether the workspace is open or the program is collapsed to the strip.
    if (!m_computersDialog) m_computersDialog = new OtherComputersDialog(m_computers);
    m_computersDialog->start();
    m_computersDialog->raise();
    m_computersDialog->activateWindow();
}

OtherComputersDialog* Delegate::otherComputersDialog() const
{
    return m_computersDialog;
}

void Delegate::makeStrip()
{
    QPointer<Delegate> self(this);
    auto open = [self] {
        if (self) self->showReports();
    };
    m_strip = new TimerStripPanel;
    m_stripView = new TimerStripView(m_tracker, m_machine.clock, open);
    m_strip->setContent(m_stripView);
    m_strip->setControls(m_stripView->primaryControl(), m_stripView->stopControl());
    m_strip->setExpand(open);
    const bool composited = X11WindowHints::compositing();
    m_strip->setShadow(composited);
    m_strip->setShaped(!composited);
    m_stripPlaced = false;
    if (const auto origin =
            storedPosition(m_settings.value(stripPositionKey()), m_settings.value(stripPlacedKey()).toBool())) {
        m_strip->moveTile(*origin);
        m_stripPlaced = true;
    }
    connect(m_strip, &TimerStripPanel::moved, this, [self] {
        if (!self) return;
        // Dragged by the user: the new place is the strip's own, wherever it stood aside before.
        if (self->m_strip->isPressed()) self->m_stripHome.reset();
        self->saveStripPosition();
    });
    connect(m_strip, &TimerStripPanel::menuRequested, this, &Delegate::popupMenu);
    // Making the history of the ledger's bytes takes a core for a while: not before the strip stands.
    connect(m_strip, &TimerStripPanel::firstPainted, &m_tracker, &Tracker::releaseRead);
    X11WindowHints::keepOnAllDesktops(m_strip);
    if (const QString sway = SwayStripPlacement::socketPath(); !sway.isEmpty())
        m_sway = new SwayStripPlacement(m_strip, sway);
}

void Delegate::showTimerStrip()
{
    if (!m_strip) makeStrip();
    const QRect frame = m_strip->tileGeometry();
    const auto front = [this] {
        m_strip->show();
        m_strip->raise();
        m_stripPlaced = true;
        saveStripPosition();
    };

    if (m_stripPlaced) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(frame)) {
                front();
                return;
            }
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (screen)
        m_strip->moveTile(TimerStripLayout::topRightCorner(TimerStripLayout::size, screen->availableGeometry()));
    front();
}

void Delegate::keepStripClear()
{
    if (!m_strip || !m_strip->isVisible() || m_strip->isPressed()) return;
    const QPoint home = m_stripHome.value_or(m_strip->tilePos());
    const QRect tile(home, TimerStripLayout::size);
    // Only while one of the program's windows is in front: over another application's window the strip stays put.
    QWidget* front = QApplication::activeWindow();
    QPoint target = home;
    if (m_sway && front && front != m_strip) m_sway->askWindowPlaces(); // for the next time
    const auto placeOf = [this](QWidget* window) {
        if (m_sway)
            if (const auto place = m_sway->windowPlace(window->windowTitle()))
                return WindowPlace{place->frame, place->content};
        return WindowPlace{window->frameGeometry(), window->geometry()};
    };
    // Elsewhere on Wayland nobody says where the windows are: the strip stays where the desktop put it.
    const bool known = m_sway || QGuiApplication::platformName() != QLatin1String("wayland");
    if (known && front && front != m_strip && tile.intersects(placeOf(front).frame)) {
        QScreen* screen = QGuiApplication::screenAt(tile.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen)
            target = TimerStripLayout::stepAside(tile, screen->availableGeometry(), ownControls(m_strip, placeOf))
                         .value_or(home);
    }
    if (target == home) {
        if (m_stripHome) m_strip->moveTile(home);
        m_stripHome.reset();
    } else if (m_strip->tilePos() != target) {
        m_stripHome = home;
        m_strip->moveTile(target);
    }
}

void Delegate::saveStripPosition()
{
    if (!m_strip || !m_strip->isVisible()) return;
    // Where the user (or the default corner) put it, not where it stands aside for a moment.
    const QPoint origin = m_stripHome.value_or(m_strip->tilePos());
    m_settings.setValue(stripPositionKey(), QVariantList{double(origin.x()), double(origin.y())});
    m_settings.setValue(stripPlacedKey(), true);
}

void Delegate::showReports()
{
    if (!m_window) makeWindow();
    m_settings.setValue(collapsedKey(), false);
    if (!m_strip || !m_strip->isVisible()) showTimerStrip();
    if (m_window->isMinimized()) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    presentationRule();
}

void Delegate::collapseWorkspace()
{
    if (m_window) m_window->hide();
    keepStripClear();
    m_promoIsPresented = false;
    m_settings.setValue(collapsedKey(), true);
    showTimerStrip();
}

void Delegate::toggleWorkspace()
{
    if (workspaceShown())
        collapseWorkspace();
    else
        showReports();
}

void Delegate::presentationRule()
{
    if (!workspaceShown() || m_promoIsPresented) return;
    m_promoIsPresented = true;
    m_promo.advance();
}

void Delegate::applicationActiveChanged(bool active)
{
    // Coming back counts when the workspace window itself is activated (presentationRule, through the window).
    if (!active) m_promoIsPresented = false;
}

QString Delegate::limitation() const
{
    return m_events ? m_events->limitation() : QString();
}

void Delegate::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    if (auto* view = workspaceView()) view->setReduceMotion(reduce);
}

} // namespace horavel
