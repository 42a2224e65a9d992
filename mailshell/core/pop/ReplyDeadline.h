#pragma once

#include <QtGlobal>

namespace mailshell {

// The overall bound of one exchange with the server: a connect (with its TLS handshake), or a
// command's reply from the moment the command went out, or, for a pipelined command, from the end
// of the reply before it (its status line and, for a multi-line reply, its lines or blocks up to the
// terminating line). The time limit alone counts from the last bytes received, so a server that
// sends a byte just inside it could hold a program for ever; this bound does not restart with each
// byte. A reply may wait for the server kHeadStartLimits time limits in
// all, plus one second for each kBytesPerSecond bytes received, so a server that keeps up that pace
// is never cut off (a 20 MB message at 1 MB a second waits 20 s of the 20,000 s it is allowed), and
// one that drips is cut off after two time limits, sooner than a silent one is given up (a read and
// the reading loops' two retries, three time limits). The head start of two limits keeps a silence
// a silence: a reply that arrived slowly for less than a time limit and then stops is ended by the
// time limit, as a plain time-out that the loops may retry. Only the time spent waiting for the
// server counts: the program's own work between reads (a file written, a window repainted) is not
// the server's.
// The head start, a wait, is scaled by the time scale like every wait; the pace, which is the
// server's and not a wait, is not.
//
// A pure rule: the component tells it what arrived and how long it waited, and asks what is left.
class ReplyDeadline {
public:
    // The slowest pace a reply may keep up after its head start.
    static constexpr qint64 kBytesPerSecond = 1024;
    // The head start, in time limits.
    static constexpr int kHeadStartLimits = 2;

    // A new exchange under a time limit of `timeLimitSeconds`, scaled by `scale`: nothing received,
    // nothing waited.
    void start(int timeLimitSeconds, double scale)
    {
        m_limitSeconds = timeLimitSeconds;
        m_scale = scale;
        m_receivedBytes = 0;
        m_waitedMs = 0;
    }
    // The same exchange allowed anew, from nothing received and nothing waited (a read that the
    // reading loops try again after a silent time limit).
    void restart() { start(m_limitSeconds, m_scale); }

    void received(qint64 bytes) { m_receivedBytes += bytes; }
    void waited(qint64 ms) { m_waitedMs += ms; }

    // Milliseconds the exchange may wait in all: kHeadStartLimits scaled time limits and one second
    // per kBytesPerSecond bytes received.
    qint64 allowedMs() const;
    // Milliseconds it may still wait; 0 once the bound is reached.
    qint64 remainingMs() const { return qMax<qint64>(0, allowedMs() - m_waitedMs); }
    bool over() const { return remainingMs() == 0; }

    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 waitedMs() const { return m_waitedMs; }

private:
    int m_limitSeconds = 30;
    double m_scale = 1;
    qint64 m_receivedBytes = 0;
    qint64 m_waitedMs = 0;
};

// How a request to stop (the window is closing) ends the component's waits: a wait that is still
// waiting kGraceMs after the request was first seen ends the call, and from then on every wait
// that finds no answer at once ends its call too. A server that answers within the grace lets the
// run finish the message at hand and say QUIT, as a close between two messages does; one that does
// not answer is dropped without QUIT, so nothing more becomes final. A pure rule: the component
// reports each look at the request with the time of its clock.
class StopGrace {
public:
    static constexpr qint64 kGraceMs = 500;

    // One look at the request at `nowMs` (any monotonic clock): the first look that finds it starts
    // the grace; a look that finds none forgets it.
    void look(bool requested, qint64 nowMs)
    {
        if (!requested)
            m_seenAtMs = -1;
        else if (m_seenAtMs < 0)
            m_seenAtMs = nowMs;
    }
    bool requested() const { return m_seenAtMs >= 0; }
    // Milliseconds a wait may still last at `nowMs`: unbounded (-1) without a request, else what is
    // left of the grace (0 once it is over).
    qint64 remainingMs(qint64 nowMs) const
    {
        return m_seenAtMs < 0 ? -1 : qMax<qint64>(0, m_seenAtMs + kGraceMs - nowMs);
    }

private:
    qint64 m_seenAtMs = -1;
};

} // namespace mailshell
