#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace mailshell {

// What one HTTP exchange with a provider gave.
struct [[nodiscard]] HttpAnswer {
    enum class Outcome { Answered, Failed, TimedOut, TooLong, Stopped };
    Outcome outcome = Outcome::Failed;
    int status = 0;  // the HTTP status, when answered
    QByteArray body; // at most kMaxHttpAnswerBytes
    QString failure; // the network's reason, when failed
};

inline constexpr qsizetype kMaxHttpAnswerBytes = 256 * 1024;

// Whether the wait lets the user's input through (the sign-in's window stays usable, so that its
// Cancel works) or not (a mail tool's login, which never re-enters the run).
enum class WaitInput { Excluded, Allowed };

// A GET (an empty form) or a form POST to `url`, with no redirect followed and no cookie kept,
// synchronous: it returns when the answer is in, after `timeLimitMs`, or when `stopAsked` (asked
// about ten times a second) says so. The answer's body is cut off at kMaxHttpAnswerBytes (TooLong).
HttpAnswer httpExchange(const QUrl& url, const QByteArray& form, int timeLimitMs,
                        const std::function<bool()>& stopAsked, WaitInput input);

} // namespace mailshell
