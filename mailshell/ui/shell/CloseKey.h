#pragma once

class QEvent;
class QWidget;

namespace mailshell {

// Ctrl+Q closes a window of the suite from the keyboard, as in most desktop programs. It makes the
// same close as the window manager's close button: a mail tool closed during a run stops at the
// run's next yield (during a wait for the server, within a second), with nothing lost.
void addCloseKey(QWidget* window);
// Whether `event` is the close key on its way: its shortcut override, its key press or its
// shortcut (for a wait that drops the user's input but lets a close through).
bool isCloseKey(const QEvent* event);

} // namespace mailshell
