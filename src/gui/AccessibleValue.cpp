#include "AccessibleValue.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace horavel {

namespace {

constexpr const char* valueProperty = "horavelAccessibleValue";
constexpr const char* selectedProperty = "horavelAccessibleSelected";
constexpr const char* headingProperty = "horavelAccessibleHeading";

// Keeps the usual name, description and button actions, and adds the value and the selected state.
class ValueAccessible final : public QAccessibleWidget {
public:
    explicit ValueAccessible(QWidget* widget)
        : QAccessibleWidget(widget, roleOf(widget),
                            qobject_cast<QAbstractButton*>(widget) ? QAccessibleActionInterface::pressAction()
                                                                   : QString())
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return widget()->property(valueProperty).toString();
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
        return s;
    }

    void doAction(const QString& action) override
    {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && action == pressAction() && button->isEnabled()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    static QAccessible::Role roleOf(QWidget* widget)
    {
        if (widget->property(selectedProperty).isValid()) return QAccessible::PageTab;
        if (widget->property(headingProperty).toBool()) return QAccessible::Heading;
        if (qobject_cast<QAbstractButton*>(widget)) return QAccessible::Button;
        return QAccessible::StaticText;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (!widget->property(valueProperty).isValid() && !widget->property(selectedProperty).isValid() &&
        !widget->property(headingProperty).isValid())
        return nullptr;
    return new ValueAccessible(widget);
}

// An interface made before the widget was marked (Qt makes one for some property changes) is dropped, so that
// the next query makes it anew through the factory above.
void forgetInterface(QWidget* widget)
{
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void installAccessibleValues()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

void setAccessibleValue(QWidget* widget, const QString& value)
{
    const QVariant before = widget->property(valueProperty);
    if (before.isValid() && before.toString() == value) return;
    widget->setProperty(valueProperty, value);
    if (!before.isValid()) forgetInterface(widget);
    if (before.isValid() && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString accessibleValue(const QWidget* widget)
{
    return widget->property(valueProperty).toString();
}

void setAccessibleHeading(QWidget* widget)
{
    if (widget->property(headingProperty).toBool()) return;
    widget->setProperty(headingProperty, true);
    forgetInterface(widget);
}

void setAccessibleSelected(QWidget* widget, bool selected)
{
    const QVariant before = widget->property(selectedProperty);
    if (before.isValid() && before.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    if (!before.isValid()) forgetInterface(widget);
    if (before.isValid() && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace horavel
