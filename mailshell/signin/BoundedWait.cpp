#include "BoundedWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace mailshell {

WaitEnd runBoundedLoop(QEventLoop& loop, int timeLimitMs, const std::function<bool()>& stopAsked, bool userInput)
{
    QElapsedTimer clock;
    clock.start();
    WaitEnd end = WaitEnd::Quit;
    QTimer watch;
    watch.setInterval(qMin(100, qMax(1, timeLimitMs)));
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (stopAsked && stopAsked()) {
            end = WaitEnd::Stopped;
            loop.quit();
        } else if (clock.elapsed() >= timeLimitMs) {
            end = WaitEnd::TimedOut;
            loop.quit();
        }
    });
    watch.start();
    loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return end;
}

} // namespace mailshell
