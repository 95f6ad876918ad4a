#pragma once

#include <QWidget>

namespace horavel {

// Whether a control should draw its focus ring: it has the focus and the window's focus last moved by the keyboard.
// Qt marks the window when Tab, Backtab or a shortcut moves the focus, and installAccessibleValues() has a press of
// the pointer unmark it, so a click leaves no ring that would read as a second selection, while keyboard focus
// always shows one (the standard widgets of the Fusion style follow the same mark).
inline bool showsFocusRing(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace horavel
