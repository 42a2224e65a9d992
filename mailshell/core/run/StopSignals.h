#pragma once

#include <QObject>

class QSocketNotifier;

namespace mailshell {

// SIGINT and SIGTERM for a program without a window, taken as a window's close: the first asks
// every run of the program to stop (stopAsked(), which the runs' status asks at each yield and
// during each wait, so a wait ends within a second and a run between two messages finishes the one
// at hand); a second one ends the program at once, by that signal. The handler only counts and
// writes a byte to a pipe (a self-pipe); the notifier of its other end tells the object's thread.
class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of both signals (one object at a time in a process). Fails silently
    // where the pipe cannot be made: the flag is then still set, only stopRequested is not emitted.
    explicit StopSignals(QObject* parent = nullptr);
    // Gives both signals back their default handling.
    ~StopSignals() override;

    // Whether a stop was asked; safe from any thread.
    static bool stopAsked();
    // The signal that asked it, 0 before any.
    static int stopSignal();

signals:
    // The first signal, in the object's thread, once its event loop runs.
    void stopRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace mailshell
