/*
 * Keeps command lines in order, with running totals of the entries sent and their bytes. Sent
 * entries form the front of the deque, so m_inFlight is also the index of the first unsent one:
 * push() appends, takeSendable() moves that border back, and takeHead() subtracts what was counted
 * there.
 */
#include "CommandQueue.h"

namespace mailshell {

namespace {
qsizetype wireBytes(const QByteArray& line)
{
    return line.size() + 2;
}
} // namespace

quint64 CommandQueue::push(const QByteArray& line, bool multiLine)
{
    m_entries.push_back({line, multiLine, false, ++m_lastNumber});
    return m_lastNumber;
}

qsizetype CommandQueue::indexOf(quint64 number) const
{
    // The numbers rise from the head: the entry is where its distance from the head says.
    if (m_entries.empty() || number < m_entries.front().number || number > m_entries.back().number)
        return -1;
    const qsizetype index = qsizetype(number - m_entries.front().number);
    return m_entries[size_t(index)].number == number ? index : -1;
}

QList<QByteArray> CommandQueue::takeSendable(bool pipelining, const InFlightBounds& bounds)
{
    QList<QByteArray> lines;
    for (size_t i = size_t(m_inFlight); i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        const qsizetype bytes = wireBytes(entry.line);
        // With nothing in flight the first line passes whatever its size, so a long one cannot
        // block the queue. Otherwise, with 65530 of 65536 bytes in flight, "RETR 1" (8 bytes with
        // CR LF) has to wait.
        if (m_inFlight > 0 && (!pipelining || m_inFlight >= bounds.commands || m_bytesInFlight + bytes > bounds.bytes))
            break;
        entry.sent = true;
        ++m_inFlight;
        m_bytesInFlight += bytes;
        lines << entry.line;
    }
    return lines;
}

CommandQueue::Entry CommandQueue::takeHead()
{
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    if (entry.sent) {
        --m_inFlight;
        m_bytesInFlight -= wireBytes(entry.line);
    }
    return entry;
}

void CommandQueue::clear()
{
    m_entries.clear();
    m_inFlight = 0;
    m_bytesInFlight = 0;
}

} // namespace mailshell
