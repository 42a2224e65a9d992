#pragma once

namespace mailshell {

// One pass of the pending events while a run waits (for the server, for a free file name), in which
// a request to close a window (the window manager's, or the close key's) gets through and the
// user's other input does not: a click, a key, a
// shortcut, a turn of the wheel or a context menu is dropped, as it would act on a window that is
// busy. Needed because the window system holds a close request back together with the user's input
// while the POP3 component's wait excludes input, so that a window could not be closed during a
// long wait otherwise.
void letCloseThrough();

} // namespace mailshell
