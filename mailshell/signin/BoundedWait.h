#pragma once

#include <functional>

class QEventLoop;

namespace mailshell {

// How a bounded wait ended.
enum class [[nodiscard]] WaitEnd{Quit, TimedOut, Stopped};

// Runs `loop` until something quits it, `timeLimitMs` have passed, or `stopAsked` (asked every
// 100 ms) says so. The user's input waits meanwhile, unless `userInput`.
WaitEnd runBoundedLoop(QEventLoop& loop, int timeLimitMs, const std::function<bool()>& stopAsked, bool userInput);

} // namespace mailshell
