#pragma once

#include <QString>

namespace mailshell {

// The per-user runtime folder of the suite: $XDG_RUNTIME_DIR/mailshell, else, in the user's home,
// ~/.cache/mailshell/runtime-<machine name> (never a fixed name under /tmp, which another user could
// make first). It is created with mode 0700; at every call its owner and mode are checked, and a
// folder that is a link, belongs to another user or is open to others is refused. Returns the path,
// or an empty text with the reason in *error.
QString runtimeFolder(QString* error);

} // namespace mailshell
