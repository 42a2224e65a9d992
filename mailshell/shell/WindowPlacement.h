#pragma once

class QWidget;

namespace mailshell {

// Places a window in the middle of the whole screen (not the work area), keeping its size unless it
// is larger than the screen's available area (then it shrinks to fit, as far as its minimum size
// allows); a window that would reach past the available area is moved back into it.
void centreOnScreen(QWidget* window);

// Brings a window to the front: restored if minimised, raised and activated.
void bringToFront(QWidget* window);

} // namespace mailshell
