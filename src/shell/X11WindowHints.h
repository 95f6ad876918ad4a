#pragma once

class QWidget;

namespace horavel {

// Window-manager hints that Qt has no words for, set directly on X11; on other platforms they do nothing.
namespace X11WindowHints {

// Asks for the window on every virtual desktop and out of the taskbar and pager. Call it before the window is
// first shown (it creates the native window).
void keepOnAllDesktops(QWidget* window);

// Whether a compositing manager runs on our screen, so that translucent windows (and shadows) show as such.
// Elsewhere than X11 the platform composites, and the answer is yes.
bool compositing();

} // namespace X11WindowHints

} // namespace horavel
