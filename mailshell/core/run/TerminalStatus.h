#pragma once

#include "RunStatus.h"

#include <QString>
#include <functional>

namespace mailshell {

// The status sink of a program without a window: the run's status, detail and error lines printed
// as lines, the very texts a window's labels show (as visibleText shows them, so that a server's
// control characters cannot act on a terminal). A line is printed when it settles, not at each
// change: the status line whenever it changes (at a yield, before a wait, during one), the detail
// line before each wait and before each change of the status line (so the figures of a stage come
// before the next stage: "Total Number Of Messages Deleted: 37" before "Disconnecting From: "),
// and the error line whenever it shows with a new text. settle() prints what stands at the end.
class TerminalStatus : public RunStatus {
public:
    using Print = std::function<void(const QString& line)>;

    // `print` gets each line (without a line end); `stopAsked` tells whether the program is asked
    // to stop (StopSignals::stopAsked), asked at each yield and during each wait.
    TerminalStatus(Print print, std::function<bool()> stopAsked);

    // Called at each yield and a few times a second during a wait, where a progress display may
    // follow the run's figures.
    void setProgressHook(std::function<void()> hook) { m_progress = std::move(hook); }

    // One pass of the calling thread's pending events, and the progress hook.
    void yield() override;
    bool stopRequested() const override;
    // Prints what changed, the detail line included.
    void show() override;
    // Prints a change of the status or error line, calls the progress hook and tells whether to
    // stop.
    bool whileWaiting() override;
    // Prints what changed since the last line, the detail line included: the end of a run.
    void settle();

private:
    void printChanges(bool withDetail);

    Print m_print;
    std::function<bool()> m_stopAsked;
    std::function<void()> m_progress;
    QString m_printedH, m_printedD, m_printedE;
};

// The figures of a progress line.
struct ProgressFigures {
    qint64 done = 0;    // messages done
    qint64 total = 0;   // messages in all; 0 when not known yet
    qint64 bytes = 0;   // bytes of the messages done (their sizes as listed)
    double seconds = 0; // since the work began
};

// One line that shows progress on a terminal, at most `width` characters: a bar of the share
// done (when the total is known), message n of N, the bytes and the rate:
// "[########............] 1 234 of 2 000 messages, 4.1 MB, 812 messages/s".
QString progressLine(const ProgressFigures& figures, int width);

// A number of bytes for people: "812 B", "4.1 kB", "84.2 MB", "1.3 GB" (powers of 1000).
QString byteCountText(qint64 bytes);

} // namespace mailshell
