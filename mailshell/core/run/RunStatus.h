#pragma once

#include <QString>

namespace mailshell {

// What a run did, for a summary (the console program's): counted by the loops and the GO frame,
// and set to nothing at the start of each run. The windows show none of it.
struct RunTally {
    qint64 messages = 0;     // messages the work went through: swept, tried, downloaded whole
    qint64 deleted = 0;      // deletions made final by a QUIT that the server answered +OK
    qint64 notConfirmed = 0; // deletions the server accepted that no such QUIT made final
    // Messages whose deletion failed or whose download was cut short, and one more when the run
    // ended with a failure.
    qint64 errors = 0;
    int sessions = 0;         // sessions logged in
    bool failed = false;      // the run ended with a failure: no connection, a failure raised by the
                              // work, a disconnect that was not normal
    double waitedSeconds = 0; // spent waiting because the server asked (its seconds, unscaled)
};

// What a mail tool's run writes and reads back: the status line, the detail line, the error line's
// text and visibility, and GO's enabled state. The run keeps its values here and the window's
// widgets follow them, so a window may repaint less often than the values change. Programs derive
// their own status with their further boxes.
class RunStatus {
public:
    virtual ~RunStatus() = default;

    QString statusH;           // connection stage (lbl_StatusH)
    QString statusD;           // progress of the work (lbl_StatusD)
    QString errorText;         // error line (lbl_StatusE)
    bool errorVisible = false; // whether the error line shows
    RunTally tally;

    bool goEnabled() const { return m_goEnabled; }
    // GO's state reaches the window at once, so that a run cannot be started twice.
    void setGoEnabled(bool on)
    {
        m_goEnabled = on;
        goEnabledChanged(on);
    }

    // One pass of the window's pending events: where the operator may use the window meanwhile.
    virtual void yield() {}
    // Whether the window asked the run to stop because it is being closed.
    virtual bool stopRequested() const { return false; }
    // Shows every value now, without a pass of events: before a wait that may be long, so that
    // what the run set before it is on screen while it lasts.
    virtual void show() {}
    // Called while the run waits (for the server, for a free file name), a few times a second:
    // shows every value, lets a request to close the window through (the user's other input is
    // dropped: the window is busy), and says whether the run is asked to stop.
    virtual bool whileWaiting() { return stopRequested(); }

protected:
    virtual void goEnabledChanged(bool) {}

private:
    bool m_goEnabled = true;
};

} // namespace mailshell
