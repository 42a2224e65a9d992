#pragma once

#include <utility>

namespace mailshell {

// The first wait for a command's answer may watch the socket directly for a moment (a glance): a
// server near by answers within it, without the turns of the event loop that a wait otherwise
// costs. Each glance holds the thread, window and all, so a server that twice in a row does not
// answer within it (a distant one, a busy one, or one that answers from this very thread) is
// glanced at only at every 32nd command until it answers within it again. This class keeps that
// rule; the component does the watching.
class SocketGlance {
public:
    static constexpr long kSpanNanoseconds = 300 * 1000;
    static constexpr int kMissesAllowed = 2;
    static constexpr int kProbeEvery = 32;

    // A new connection: glances are tried again from the start.
    void reset() { *this = {}; }
    // A command went out: its first wait may glance.
    void commandSent() { m_due = true; }
    // At a wait: whether this is the first wait since a command went out (then true once).
    bool takeDue() { return std::exchange(m_due, false); }
    // Whether the rule lets this wait glance: always while glances answer; after kMissesAllowed
    // misses in a row, only at every kProbeEvery-th call.
    bool allowed();
    // What the glance found: an answer within it, or none.
    void record(bool answered);

private:
    bool m_due = false;
    int m_misses = 0;         // glances in a row that found nothing, on this connection
    int m_waitsUnglanced = 0; // calls since the last glance, once glances miss
};

// Watches a socket's descriptor for readable bytes for at most one glance's span.
bool glanceReadable(int descriptor);

} // namespace mailshell
