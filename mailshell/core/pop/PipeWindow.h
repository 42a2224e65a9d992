#pragma once

#include <QtGlobal>

namespace mailshell {

// How many commands a pipelined session keeps in flight (sent, their replies not taken yet), so
// that the pipe to a distant server stays full.
//
// It starts from the round trip of the session's lone exchanges (the CAPA, the login's lines: the
// shortest one) times the rate a fast server answers at (kCommandsPerMs), and then follows what
// the session shows:
// - a reply the caller had to wait for although its command had gone out before (the pipe ran
//   dry) widens the window by one command: while every reply is waited for, it doubles with each
//   window's worth of replies, as TCP's slow start does, until the replies come as fast as the
//   caller takes them;
// - a socket that still holds lines from before when more are to go out (the server's receive
//   buffer is full: it takes no more until it has answered some) halves it, at most once for each
//   window's worth of replies taken; the component sends nothing more until the socket has passed
//   its lines on.
// A window wider than the caller needs costs the client nothing: what arrives ahead of the caller
// waits in the socket's bounded buffer, and TCP holds the server back. It stays within its bounds.
//
// A pure rule: the component reports the round trips, the replies taken and the socket's backlog,
// and asks the window.
class PipeWindow {
public:
    struct Bounds {
        int minCommands = 128;  // never fewer in flight while pipelining
        int maxCommands = 4096; // never more (and never more than PopLimits' in-flight bounds)
    };
    // Commands in flight for each millisecond of round trip at the start: a fast server answers
    // about 50 commands a millisecond (Dovecot on this kind of machine), twice that for headroom.
    static constexpr int kCommandsPerMs = 100;

    PipeWindow() { reset(Bounds()); }
    explicit PipeWindow(Bounds bounds) { reset(bounds); }

    // A new session: nothing measured, the window at its smallest.
    void reset(Bounds bounds);
    void reset() { reset(m_bounds); }
    // The round trip of a lone exchange (one command sent with nothing else in flight, until its
    // status line is in), in microseconds. Before the first reply taken from a pipelined batch, the
    // window starts again from the shortest one seen.
    void roundTrip(qint64 us);
    // A pipelined reply taken: whether the caller had to wait for it although its command had gone
    // out before (the pipe ran dry).
    void taken(bool waitedAfterSend);
    // The socket still held lines from before when more were to go out.
    void backedUp();

    int commands() const { return m_commands; }
    // The shortest round trip seen, in microseconds; -1 before any.
    qint64 shortestRoundTripUs() const { return m_shortestUs; }
    const Bounds& bounds() const { return m_bounds; }

private:
    Bounds m_bounds;
    int m_commands = 0;
    qint64 m_shortestUs = -1;
    bool m_started = false;    // a pipelined reply was taken: the round trips no longer set the window
    qint64 m_sinceHalving = 0; // replies taken since the window was last halved
    bool m_halved = false;
};

} // namespace mailshell
