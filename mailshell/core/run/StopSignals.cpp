/*
 * Carries SIGINT and SIGTERM out of a signal handler into Qt's event loop. The handler gets no
 * object pointer, so it shares the counters and the pipe with StopSignals through file-wide
 * variables. The constructor makes the pipe before it installs the handlers, and the destructor
 * undoes this in reverse.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mailshell {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
int g_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

// Only what a signal handler may do: atomics, write, signal, raise.
void onStopSignal(int number)
{
    // write can change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    if (g_count.fetch_add(1) >= 1) {
        // The second signal: the program ends now, by that signal.
        signal(number, SIG_DFL);
        // The signal is blocked while its own handler runs, so the default action strikes when
        // this handler returns.
        raise(number);
    }
    g_signal.store(number);
    if (g_pipe[1] >= 0) {
        const char byte = char(number);
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    g_signal.store(0);
    g_count.store(0);
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            // Empties the pipe, or the notifier would fire again at once; being non-blocking, the
            // last read fails instead of waiting.
            while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
            }
            emit stopRequested(g_signal.load());
        });
    } else {
        g_pipe[0] = g_pipe[1] = -1;
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // The handlers go first, so that a later signal does not write to a closed descriptor.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

bool StopSignals::stopAsked()
{
    return g_count.load() > 0;
}

int StopSignals::stopSignal()
{
    return g_signal.load();
}

} // namespace mailshell
