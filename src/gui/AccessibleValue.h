#pragma once

#include <QAccessible>
#include <QString>

class QToolButton;
class QWidget;

namespace horavel {

// Qt's widgets name themselves to assistive technology, but several of ours need more than Qt gives them: a text
// value a screen reader can read (the clocks), a role that says what they are (tabs, windows, a list and its
// rows), a selected or checked state, and actions that do what they say (a button's press clicks it; a menu
// button's opens its menu). A widget marked by any function below answers through one interface of this file.
// installAccessibleValues() must run once, before the first widget asks (main and the tests call it); it also
// lists the open menus as children of the application, where a screen reader looks for them, and lets a press of
// the pointer hide the focus ring the keyboard showed (see FocusRing.h).
void installAccessibleValues();

// How a new value is announced: at once, or at most once a minute (a clock that changes every second would
// otherwise interrupt whatever the screen reader says).
enum class Announce { now, politely };

// The widget's value, read as its text (the text interface) and its value text.
void setAccessibleValue(QWidget* widget, const QString& value, Announce announce = Announce::now);
QString accessibleValue(const QWidget* widget);

// Gives a widget (a title) the heading role.
void setAccessibleHeading(QWidget* widget);

// Marks a widget (a tab button) as the selected one of its group, or not.
void setAccessibleSelected(QWidget* widget, bool selected);

// Gives a widget a role of its own: a top-level window (Window), a list of rows (List) and its rows (ListItem), a
// choice among several (RadioButton).
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A tool button that opens its menu: its actions open the menu (after the call returns, since a menu runs an event
// loop of its own) rather than Qt's, which do nothing for a menu that opens on press.
void markAsMenuButton(QToolButton* button);

// Sets the name only when it differs: Qt announces every setAccessibleName as a change.
void updateAccessibleName(QWidget* widget, const QString& name);

} // namespace horavel
