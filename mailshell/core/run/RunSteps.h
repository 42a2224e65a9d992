#pragma once

#include <QString>
#include <functional>

namespace mailshell {

class PopClient;
class RunLog;
class RunStatus;

// Steps that the loops of several mail tools share, each told the same way in every program.

// Shows the outcome of one deletion in the status: `message` ("Message: 5") and " Deleted", or
// " NOT Deleted, Error: " and `result`, the number DeleteMessage returned, counted as an error,
// with the server's reason in the error line for a refusal.
void showDeletion(RunStatus& status, const QString& message, int result, const PopClient& client);

// A run's log, opened for the run: one that does not open ends the run (WorkFailure, its text why)
// with `notOpened` in the status ("Log Not Opened, Nothing Deleted"). A run that a failure ends (a
// stop included) keeps what it logged: at the guard's end `beforeClose` (what still waits to be
// written) runs, and then the log is synced and let go.
class OpenedRunLog {
public:
    OpenedRunLog(RunLog& log, RunStatus& status, const QString& notOpened, std::function<void()> beforeClose = {});
    ~OpenedRunLog();
    OpenedRunLog(const OpenedRunLog&) = delete;
    OpenedRunLog& operator=(const OpenedRunLog&) = delete;

private:
    RunLog& m_log;
    std::function<void()> m_beforeClose;
    int m_failuresBefore; // exceptions under way when the run opened its log
};

} // namespace mailshell
