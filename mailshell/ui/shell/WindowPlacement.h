#pragma once

#include <QSize>

class QWidget;

namespace mailshell {

// Places a window in the middle of the whole screen (not the work area), keeping its size unless it
// is larger than the screen's available area (then it shrinks to fit, as far as its minimum size
// allows); a window that would reach past the available area is moved back into it.
void centreOnScreen(QWidget* window);
// Keeps a window that has grown (a panel opened beside its controls) within its screen's available
// area: shrunk as far as its minimum size allows, and moved back into the area.
void keepOnScreen(QWidget* window);
// The room a window's frame takes beside its contents: known once the window is shown, and
// before that where the platform knows it (nothing otherwise).
QSize frameExtra(const QWidget* window);

// Brings a window to the front: restored if minimised, raised and activated.
void bringToFront(QWidget* window);

} // namespace mailshell
