#pragma once
// Which of Qt's platforms the window runs on. The window places itself (fit
// and centre), which only X11 allows: on a Wayland desktop Qt may pick its
// Wayland platform, where the window would silently stay where the
// compositor put it. XWayland gives every such desktop an X11 display.

namespace QtPlatform {

// Asks Qt for X11 (QT_QPA_PLATFORM=xcb) when DISPLAY is set and the user
// hasn't set QT_QPA_PLATFORM; otherwise leaves Qt's choice alone. Call
// before the application object is created.
void preferX11();

}  // namespace QtPlatform
