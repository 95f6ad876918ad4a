#pragma once

#include <QString>

namespace horavel {

// User text (task and project names, application names) shown exactly as typed. Qt reads "&" in a menu item as a
// shortcut mark and renders a tooltip or label that looks like markup as rich text; these keep both literal.
namespace PlainText {

// The text for a menu item or button label that shows `text` as it is, "&" included.
QString forMenu(const QString& text);

// A tooltip that shows `text` as it is, even when it looks like markup.
QString forToolTip(const QString& text);

} // namespace PlainText

} // namespace horavel
