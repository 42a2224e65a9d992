#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace mailshell {

class RunStatus;

// The waits a server asks a run for (RFC 2449): a login refused with [IN-USE] (another session
// holds the mailbox) or [LOGIN-DELAY] (too soon after the last login) is tried again after a
// while, and the next session of a run that goes on after a session waits out the least time
// between two logins that the server's CAPA announced (LOGIN-DELAY n). A run waits so only within
// a bound of its own (RunFrame::setServerWaits).

// Seconds before a login refused with [IN-USE] is tried again.
inline constexpr int kInUseRetrySeconds = 30;
// Seconds before a login refused with [LOGIN-DELAY] is tried again when the server's CAPA
// announced no delay.
inline constexpr int kLoginDelayRetrySeconds = 60;
// The bound of the windows that honour the waits, and the console program's default: a quarter of
// an hour, the delay that providers announce most often.
inline constexpr int kServerWaitBoundSeconds = 900;

// The seconds to wait before trying again a connect that gave `connectResult`: kInUseRetrySeconds
// for PopMailboxInUse, the CAPA's `loginDelaySeconds` (else kLoginDelayRetrySeconds) for
// PopLoginDelay; nothing for every other result.
std::optional<int> refusalWaitSeconds(int connectResult, std::optional<int> loginDelaySeconds);

// The milliseconds still to wait before the next login, `sinceLastLoginMs` after the run's last one,
// for a server whose CAPA announced `loginDelaySeconds`: 0 when it announced none or the delay has
// passed.
qint64 loginDelayLeftMs(std::optional<int> loginDelaySeconds, qint64 sinceLastLoginMs);

// The detail line while a run waits, `secondsLeft` before it goes on.
QString inUseWaitText(int secondsLeft);
QString loginDelayWaitText(int secondsLeft);
QString betweenLoginsWaitText(int secondsLeft);
// The detail line of a run that does not wait: the server asks `askedSeconds`, more than the
// `leftSeconds` that remain of its bound.
QString waitBeyondBoundText(int askedSeconds, int leftSeconds);

// Waits `ms` milliseconds scaled by `timeScale`, with the detail line `text(secondsLeft)` shown
// and counted down each second, asking status.whileWaiting() about ten times a second (a window
// shows its values and lets a close through; it takes no other input). Returns false as soon as
// whileWaiting() asks to stop, true when the time has passed.
[[nodiscard]] bool waitAsAsked(RunStatus& status, qint64 ms, double timeScale, const std::function<QString(int)>& text);

} // namespace mailshell
