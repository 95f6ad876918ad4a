#pragma once

#include <QString>

class QWidget;

namespace horavel {

// Qt's widgets name themselves to assistive technology but have no text value. These give a widget one: its
// accessible interface then answers QAccessible::Value with the text, and a change is announced.
// installAccessibleValues() must run once, before the first widget asks (main and the tests call it).
void installAccessibleValues();
void setAccessibleValue(QWidget* widget, const QString& value);
QString accessibleValue(const QWidget* widget);

// Gives a widget (a title) the heading role.
void setAccessibleHeading(QWidget* widget);

// Marks a widget (a tab button) as the selected one of its group, or not.
void setAccessibleSelected(QWidget* widget, bool selected);

} // namespace horavel
