#pragma once

#include <QByteArray>
#include <QList>
#include <deque>

namespace mailshell {

// The most a pipelined session ever keeps in flight: commands sent whose replies were not taken
// yet, and the bytes of those command lines (CR LF included). The bytes stay within 64 KiB, the
// largest TCP window a peer can offer without window scaling, so that a server that reads its
// commands only as it answers them has room for every one sent (RFC 2449's rule for pipelining
// with blocking writes). Within these, PipeWindow sets how many the connection needs.
struct InFlightBounds {
    int commands = 4096;
    qsizetype bytes = 65536;
};

// The commands of one session asked for ahead of their replies, oldest first. Commands go out in
// the order queued, so the replies come back in that order and are taken in it; those sent always
// come before those not sent yet. Each entry has a number of its own (1, 2, ..., never used again
// by the same queue, not even after clear()), which PopClient hands out in its ticket. It holds no
// socket: PopClient writes what takeSendable() hands over and reads the replies.
class CommandQueue {
public:
    struct Entry {
        QByteArray line; // without CR LF
        bool multiLine = false;
        bool sent = false;
        quint64 number = 0;
    };

    // Queues the line; returns its number.
    quint64 push(const QByteArray& line, bool multiLine);
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // The oldest entry; only when not empty.
    const Entry& head() const { return m_entries.front(); }
    // Position of the entry with that number (0 is the head), -1 when it is not queued (any more).
    qsizetype indexOf(quint64 number) const;
    const Entry& at(qsizetype index) const { return m_entries[size_t(index)]; }

    // The lines that may go out now, in order, marked sent. Pipelining: every unsent line within
    // the bounds, and always the first when nothing is in flight. Otherwise only the head, and
    // only when nothing is in flight: one command at a time.
    QList<QByteArray> takeSendable(bool pipelining, const InFlightBounds& bounds);
    // Removes the head, whose reply the caller takes now (or, unsent, forgets).
    Entry takeHead();
    // Forgets every entry, sent or not.
    void clear();

    // Entries sent whose replies were not taken, and the bytes of their lines with CR LF.
    int inFlight() const { return m_inFlight; }
    qsizetype bytesInFlight() const { return m_bytesInFlight; }

private:
    std::deque<Entry> m_entries;
    int m_inFlight = 0;
    qsizetype m_bytesInFlight = 0;
    quint64 m_lastNumber = 0;
};

} // namespace mailshell
