#pragma once

#include <QProcess>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace mstest {

// A helper process of a fixture ends with the test process, should that crash.
inline void endWithThisProcess(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Stops a fixture's helper process by its id: SIGTERM, then SIGKILL after 5 s.
inline void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        ::kill(pid_t(process->processId()), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace mstest
