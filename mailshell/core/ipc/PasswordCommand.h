#pragma once

#include "core/pop/LoginSecret.h"

#include <QStringView>
#include <functional>

namespace mailshell {

// How long a password command may run, in seconds (scaled by MAILSHELL_TIME_SCALE).
inline constexpr int kPasswordCommandSeconds = 60;

// The secret a password command prints (the command line without its "!"). It runs through the
// suite's launcher (split at single blanks, no shell, a bare name in the program's folder first,
// then on PATH), with the time limit above; the secret is its first output line without the line
// end (LF or CR LF). It fails (PopPasswordCommandFailed, and no login follows) when the command is
// missing or cannot start, ends with a status other than 0 or by a signal, runs past the time
// limit, prints nothing on its first line, prints a first line longer than kMaxSecretBytes, or a
// line holding a NUL or a CR. `stopAsked`, asked about ten times a second while the command runs,
// ends it early (PopStopped: the window is closing). The secret is kept only in the result: not in
// a log, a command line, an environment or a text shown.
LoginSecret runPasswordCommand(QStringView commandLine, double timeScale, const std::function<bool()>& stopAsked = {});

} // namespace mailshell
