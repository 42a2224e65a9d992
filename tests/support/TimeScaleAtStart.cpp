// Linked into every test that links the suite's libraries: an in-process test runs no start-up, so
// the component takes the time scale of the test's environment (MAILSHELL_TIME_SCALE) here, as a
// program's start-up gives it; a test that needs another sets it itself.
#include "core/ipc/Probe.h"
#include "core/pop/PopClient.h"

#include <QCoreApplication>

namespace {

void takeTimeScale()
{
    mailshell::PopClient::setTimeScale(mailshell::Probe::timeScale());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(takeTimeScale)
