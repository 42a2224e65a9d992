/*
 * Works out how long a server's refusal or login delay makes a run wait, and sits out the wait
 * while the window's other events go on.
 */
#include "ServerWaits.h"

#include "RunStatus.h"
#include "core/pop/PopErrors.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

namespace mailshell {

std::optional<int> refusalWaitSeconds(int connectResult, std::optional<int> loginDelaySeconds)
{
    if (connectResult == PopMailboxInUse)
        return kInUseRetrySeconds;
    if (connectResult == PopLoginDelay)
        return loginDelaySeconds.value_or(kLoginDelayRetrySeconds);
    return std::nullopt;
}

qint64 loginDelayLeftMs(std::optional<int> loginDelaySeconds, qint64 sinceLastLoginMs)
{
    if (!loginDelaySeconds)
        return 0;
    // Widened before multiplying, so a huge delay cannot overflow int. A delay of 60 s with 45000
    // ms gone leaves 15000; with 70000 gone it leaves 0.
    return std::max<qint64>(0, qint64(*loginDelaySeconds) * 1000 - sinceLastLoginMs);
}

QString inUseWaitText(int secondsLeft)
{
    return QStringLiteral("Mailbox In Use, Trying Again In %1 s").arg(secondsLeft);
}

QString loginDelayWaitText(int secondsLeft)
{
    return QStringLiteral("Too Soon After The Last Login, Trying Again In %1 s").arg(secondsLeft);
}

QString betweenLoginsWaitText(int secondsLeft)
{
    return QStringLiteral("Waiting Between Logins As The Server Asks, Next Login In %1 s").arg(secondsLeft);
}

QString waitBeyondBoundText(int askedSeconds, int leftSeconds)
{
    return QStringLiteral("Not Waiting: The Server Asks For %1 s, %2 s Left To Wait")
        .arg(askedSeconds)
        .arg(leftSeconds);
}

bool waitAsAsked(RunStatus& status, qint64 ms, double timeScale, const std::function<QString(int)>& text)
{
    const QDeadlineTimer end(qint64(std::ceil(double(ms) * timeScale)));
    // The count-down in the server's seconds, whatever the scale.
    const auto secondsLeft = [&] {
        // Undoes the scale: at 0.1, 1500 ms left shows as 15 s. The floor of 1e-9 avoids dividing
        // by a scale of zero, and rounding up keeps 1 showing until the time is over.
        return int(std::ceil(double(end.remainingTime()) / std::max(timeScale, 1e-9) / 1000.0));
    };
    int shown = secondsLeft();
    status.statusD = text(shown);
    status.show();
    for (;;) {
        // Asked before the time is checked, so a stop wins even when the wait has just ended.
        if (status.whileWaiting())
            return false;
        const qint64 leftMs = end.remainingTime();
        if (leftMs <= 0)
            return true;
        QEventLoop loop;
        // Slices of at most 100 ms keep a stop request from waiting long, and the last slice is
        // shortened to the time left.
        QTimer::singleShot(std::min<qint64>(100, leftMs), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (const int seconds = secondsLeft(); seconds != shown) {
            shown = seconds;
            // Only the value is set here; the whileWaiting() call of the next pass shows it.
            status.statusD = text(seconds);
        }
    }
}

} // namespace mailshell
