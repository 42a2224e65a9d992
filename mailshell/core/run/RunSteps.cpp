/*
 * Shows a deletion's outcome, and guards a run's log so that a failure unwinding through the run
 * still gets it synced and closed.
 */
#include "RunSteps.h"

#include "RunFrame.h"
#include "RunLog.h"
#include "RunStatus.h"
#include "WorkFailure.h"
#include "core/pop/PopClient.h"

#include <exception>

namespace mailshell {

void showDeletion(RunStatus& status, const QString& message, int result, const PopClient& client)
{
    if (result != 0) {
        status.statusD = message + QStringLiteral(" NOT Deleted, Error: ") + QString::number(result);
        status.errorVisible = true;
        ++status.tally.errors;
        // A refusal with the session intact comes without a notice: the error line says why.
        if (result == PopServerRefused)
            status.errorText = errorLineText(client.lastFailureText(), result);
    } else {
        status.statusD = message + QStringLiteral(" Deleted");
        status.errorVisible = false;
    }
}

// When this throws, the destructor does not run, so beforeClose is not called for a log that did
// not open.
OpenedRunLog::OpenedRunLog(RunLog& log, RunStatus& status, const QString& notOpened, std::function<void()> beforeClose)
    : m_log(log)
    , m_beforeClose(std::move(beforeClose))
    , m_failuresBefore(std::uncaught_exceptions())
{
    if (const FileResult opened = log.open(); !opened) {
        status.statusD = notOpened;
        throw WorkFailure(opened.error);
    }
}

OpenedRunLog::~OpenedRunLog()
{
    // A count above the one at construction (1 against 0) means a failure is unwinding; a normal
    // end leaves the log open.
    if (std::uncaught_exceptions() <= m_failuresBefore)
        return;
    // Runs before close() so that what it appends is synced too; it must not throw, as that would
    // terminate the program.
    if (m_beforeClose)
        m_beforeClose();
    (void)m_log.close();
}

} // namespace mailshell
