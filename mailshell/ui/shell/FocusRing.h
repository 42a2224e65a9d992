#pragma once

class QWidget;

namespace mailshell {

// The focus indicator of the suite's windows: a ring drawn just outside the control that has the
// focus, a white line against the control and two black lines around it, so that it stands out
// by at least 3:1 from every ground of the designed look (the red window, the light frames, the
// boxes' white) and from dark controls (the blue account button). One ring follows the focus
// from control to control and from window to window; it takes no clicks, no focus, and no place
// among the controls a screen reader lists. Controls of windows without the suite's look (a file
// chooser) keep their style's own indicator only.
//
// Makes `window` one whose controls show the ring when they have the focus. applyWindowLook()
// calls it.
void showFocusRingIn(QWidget* window);

// The ring's width outside the control, in logical pixels.
inline constexpr int kFocusRingWidth = 3;

} // namespace mailshell
