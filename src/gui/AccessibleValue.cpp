#include "AccessibleValue.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

namespace horavel {

namespace {

constexpr const char* valueProperty = "horavelAccessibleValue";
constexpr const char* announcedProperty = "horavelAccessibleAnnounced"; // when the value was last announced, in ms
constexpr const char* selectedProperty = "horavelAccessibleSelected";
constexpr const char* headingProperty = "horavelAccessibleHeading";
constexpr const char* roleProperty = "horavelAccessibleRole";
constexpr const char* menuButtonProperty = "horavelAccessibleMenuButton";
constexpr qint64 politeInterval = 60 * 1000;

bool marked(const QWidget* widget)
{
    for (const char* property : {valueProperty, selectedProperty, headingProperty, roleProperty, menuButtonProperty})
        if (widget->property(property).isValid()) return true;
    return false;
}

// Keeps the usual name and description, and adds the value (as read-only text), the role, the selected and
// checked states, and the button actions.
class ControlAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ControlAccessible(QWidget* widget) : QAccessibleWidget(widget, roleOf(widget)) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && hasValue()) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return value();
        if (t == QAccessible::Name) {
            if (const QString name = widget()->accessibleName(); !name.isEmpty()) return name;
            // Labels and buttons name themselves by their text.
            if (const QVariant text = widget()->property("text"); text.isValid()) return text.toString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
        if (isMenuButton()) s.hasPopup = true;
        if (hasValue()) s.readOnly = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (isMenuButton())
            names << showMenuAction() << pressAction();
        else if (button())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        QAbstractButton* b = button();
        if (!b || !b->isEnabled()) return QAccessibleWidget::doAction(action);
        if (isMenuButton() && (action == showMenuAction() || action == pressAction())) {
            // A menu runs an event loop until it closes: the caller's answer goes first.
            QMetaObject::invokeMethod(static_cast<QToolButton*>(b), &QToolButton::showMenu, Qt::QueuedConnection);
            return;
        }
        // A toggle of a tab or a choice selects it, as a click does (the checked state follows the program's rules).
        if (action == pressAction() || action == toggleAction()) {
            b->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (button() && (action == pressAction() || action == showMenuAction())) return {QStringLiteral("space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    // The value as read-only text, without a caret or selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString v = value();
        if (end < 0 || end > v.size()) end = int(v.size());
        if (start < 0) start = 0;
        return start >= end ? QString() : v.mid(start, end - start);
    }
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
    bool isMenuButton() const
    {
        auto* tool = qobject_cast<QToolButton*>(widget());
        return tool && tool->menu() && widget()->property(menuButtonProperty).toBool();
    }
    bool hasValue() const { return widget()->property(valueProperty).isValid(); }
    QString value() const { return widget()->property(valueProperty).toString(); }

    static QAccessible::Role roleOf(QWidget* widget)
    {
        if (const QVariant role = widget->property(roleProperty); role.isValid())
            return QAccessible::Role(role.toInt());
        if (widget->property(selectedProperty).isValid()) return QAccessible::PageTab;
        if (widget->property(headingProperty).toBool()) return QAccessible::Heading;
        if (widget->property(menuButtonProperty).toBool()) return QAccessible::ButtonMenu;
        if (qobject_cast<QAbstractButton*>(widget)) return QAccessible::Button;
        return QAccessible::StaticText;
    }
};

// The application with its open menus among its children: Qt lists only windows that are not pop-ups, so a screen
// reader walking down from the application would never find a menu.
class ApplicationAccessible final : public QAccessibleApplication {
public:
    int childCount() const override { return int(QAccessibleApplication::childCount() + openMenus().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = openMenus();
        if (index - windows < menus.size()) return QAccessible::queryAccessibleInterface(menus.at(index - windows));
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0) return index;
        const int at = openMenus().indexOf(qobject_cast<QMenu*>(child ? child->object() : nullptr));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    // Menus of their own (a window's or the tray's); a submenu is found through its item in the menu above.
    static QList<QMenu*> openMenus()
    {
        QList<QMenu*> menus;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible() && !menu->parentWidget())
                menus << menu;
        return menus;
    }
};

// A menu item with a check mark ("Start at login"). Qt reads it as a plain menu item whose unchecked state it cannot
// express over AT-SPI; a check box in the menu says that it can be checked, and whether it is.
class CheckableMenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CheckableMenuItemAccessible(QAction* action, QMenu* menu) : m_action(action), m_menu(menu) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    bool isValid() const override { return m_action && m_menu; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) return s;
        s.checkable = true;
        s.checked = m_action->isChecked();
        s.focusable = true;
        s.focused = m_menu->activeAction() == m_action;
        s.disabled = !m_action->isEnabled();
        s.invisible = !m_menu->isVisible() || !m_action->isVisible();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        return QString(m_action->text()).remove(QRegularExpression(QStringLiteral("&(?!&)")));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect local = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
    }

    QStringList actionNames() const override
    {
        return isValid() && m_action->isEnabled() ? QStringList{toggleAction(), pressAction()} : QStringList();
    }
    void doAction(const QString& action) override
    {
        if (!isValid() || !m_action->isEnabled()) return;
        if (action == toggleAction() || action == pressAction()) m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

// Qt marks a window when the keyboard moves its focus (Tab, Backtab, a shortcut) but never unmarks it: after one Tab,
// every control focused by a click would draw its ring. A press of the pointer unmarks the window, as a browser's
// focus-visible rule does, until the keyboard moves the focus again.
class PointerPressHidesFocusRing final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (!window->testAttribute(Qt::WA_KeyboardFocusChange)) return false;
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (QWidget* focus = window->focusWidget()) focus->update();
        return false;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (object && object == qApp) return new ApplicationAccessible;
    if (auto* action = qobject_cast<QAction*>(object); action && action->isCheckable()) {
        for (QObject* owner : action->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner)) return new CheckableMenuItemAccessible(action, menu);
        return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !marked(widget)) return nullptr;
    return new ControlAccessible(widget);
}

// An interface made before the widget was marked (Qt makes one for some property changes) is dropped, so that
// the next query makes it anew through the factory above.
void forgetInterface(QObject* object)
{
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// Marks the widget with a property; the first mark makes its interface anew.
void mark(QWidget* widget, const char* property, const QVariant& value)
{
    const bool first = !marked(widget);
    widget->setProperty(property, value);
    if (first) forgetInterface(widget);
}

} // namespace

void installAccessibleValues()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
    if (qApp) {
        forgetInterface(qApp);
        qApp->installEventFilter(new PointerPressHidesFocusRing(qApp));
    }
}

void setAccessibleValue(QWidget* widget, const QString& value, Announce announce)
{
    const QVariant before = widget->property(valueProperty);
    if (before.isValid() && before.toString() == value) return;
    if (!before.isValid()) {
        mark(widget, valueProperty, value);
        return;
    }
    widget->setProperty(valueProperty, value);
    if (!QAccessible::isActive()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QVariant last = widget->property(announcedProperty);
    if (announce == Announce::politely && last.isValid() && now - last.toLongLong() < politeInterval) return;
    widget->setProperty(announcedProperty, now);
    QAccessibleTextUpdateEvent text(widget, 0, before.toString(), value);
    QAccessible::updateAccessibility(&text);
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

QString accessibleValue(const QWidget* widget)
{
    return widget->property(valueProperty).toString();
}

void setAccessibleHeading(QWidget* widget)
{
    if (widget->property(headingProperty).toBool()) return;
    mark(widget, headingProperty, true);
}

void setAccessibleSelected(QWidget* widget, bool selected)
{
    const QVariant before = widget->property(selectedProperty);
    if (before.isValid() && before.toBool() == selected) return;
    if (!before.isValid()) {
        mark(widget, selectedProperty, selected);
        return;
    }
    widget->setProperty(selectedProperty, selected);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    const QVariant before = widget->property(roleProperty);
    if (before.isValid() && before.toInt() == int(role)) return;
    widget->setProperty(roleProperty, int(role));
    // The role is fixed when the interface is made.
    forgetInterface(widget);
}

void markAsMenuButton(QToolButton* button)
{
    mark(button, menuButtonProperty, true);
}

void updateAccessibleName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

} // namespace horavel
