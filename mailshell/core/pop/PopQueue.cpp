#include "PopClient.h"
#include "PopClientParts.h"

#include <QSslSocket>
#include <algorithm>

namespace mailshell {

using namespace popclient;

// Work ahead: the queued commands, written as the window allows, their replies taken in order.

PopTicket PopClient::queueCommand(const QByteArray& command)
{
    if (!m_session.isOpen())
        return {0, PopNotConnected, 0};
    if (command.contains('\r') || command.contains('\n') || command.contains('\0'))
        return {0, PopInvalidSetting, 0};
    const PopTicket ticket = enqueue(command);
    // Disconnect takes its reply: the session's end comes behind the lines before it.
    if (command == "QUIT")
        m_quitTicket = ticket;
    return ticket;
}

PopTicket PopClient::queueDeletion(int msgNumber)
{
    if (!m_session.isOpen())
        return {0, PopNotConnected, msgNumber};
    return enqueue("DELE " + QByteArray::number(msgNumber), msgNumber);
}

PopTicket PopClient::queueRetrieval(int msgNumber)
{
    if (!m_session.isOpen())
        return {0, PopNotConnected, msgNumber};
    return enqueue("RETR " + QByteArray::number(msgNumber), msgNumber);
}

PopTicket PopClient::enqueue(const QByteArray& line, int msgNumber)
{
    return {m_queue.push(line, isMultiLineCommand(line)), PopOk, msgNumber};
}

void PopClient::enqueueAfterLogin()
{
    m_statTicket = enqueue("STAT");
    // A refused login leaves both answered with refusals, read and dropped with the session.
    if (m_listAhead)
        m_listTicket = enqueue("LIST");
}

int PopClient::answer(const PopTicket& queued, const QByteArray& command, QByteArray* text, QByteArray* line)
{
    if (const qsizetype index = m_queue.indexOf(queued.m_number); index >= 0)
        return takeQueued(index, text, line);
    return exchange(command, text, line);
}

const QByteArray* PopClient::queuedLine(const PopTicket& ticket) const
{
    const qsizetype index = m_queue.indexOf(ticket.m_number);
    return index >= 0 ? &m_queue.at(index).line : nullptr;
}

QString PopClient::staleTicketText()
{
    return QStringLiteral("No reply waits for this command: it was not queued, its reply was taken already, or its "
                          "connection ended");
}

int PopClient::repliesInStep()
{
    // Bytes beyond the replies of every line sent answer nothing the client asked: the replies
    // taken from here on would each answer the command before (a deletion confirmed by another's
    // reply, a message recorded from another's lines).
    pullAvailable();
    if (m_framing.surplus())
        return strayReply(m_framing.surplusLine().trimmed());
    return PopOk;
}

int PopClient::takeQueued(qsizetype index, QByteArray* text, QByteArray* line)
{
    for (qsizetype i = 0; i < index; ++i)
        if (int rc = dropQueuedReply())
            return rc;
    // A reply of data lines (a message, the sizes) taken behind bytes that answered nothing would
    // be another command's.
    if (m_queue.head().multiLine)
        if (int rc = repliesInStep())
            return rc;
    // Lines wait for a few more while the head's whole reply is already here, so that a caller
    // ahead of the server (on loopback) writes a batch at a time rather than a line per reply.
    const qsizetype unsent = m_queue.size() - m_queue.inFlight();
    const qsizetype complete = m_queue.inFlight() - m_framing.pending();
    const bool headSent = m_queue.head().sent;
    const bool headHere = headSent && complete > 0;
    if (headSent && m_session.pipelining)
        m_window.taken(!headHere);
    if (!headHere || unsent >= kLinesPerWrite)
        if (int rc = sendQueued())
            return rc;
    m_queue.takeHead();
    startQueuedReply();
    return readStatus(text, line);
}

void PopClient::startQueuedReply()
{
    // The reply before this one has ended and this one's command went out with it or before: its
    // bound counts from here, so the replies of a batch queued behind a slow but steady server do
    // not share the allowance of the first.
    startDeadline();
}

int PopClient::sendQueued()
{
    const bool idle = m_queue.inFlight() == 0;
    // A socket that has not passed the lines before on to the server (its receive buffer is full)
    // gets no more for now: they go out at a later take, once it has.
    if (!idle && m_socket && m_socket->bytesToWrite() > 0) {
        m_window.backedUp();
        return PopOk;
    }
    const InFlightBounds bounds{std::min(m_window.commands(), m_limits.inFlight.commands), m_limits.inFlight.bytes};
    const QList<QByteArray> lines = m_queue.takeSendable(m_session.pipelining, bounds);
    if (lines.isEmpty())
        return PopOk;
    // As before a single command: bytes beyond the replies of every line sent answer nothing the
    // client asked, and would be taken as the answer of a line about to go out.
    pullAvailable();
    if (idle ? m_reader.buffered() > 0 : m_framing.surplus())
        return strayReply(idle ? m_reader.peek(200).split('\n').constFirst().trimmed()
                               : m_framing.surplusLine().trimmed());
    if (idle)
        m_framing.reset();
    // With lines in flight, a connection that closed may still have left their replies here: the
    // reads tell what arrived, and then that the connection is gone.
    if (!sendLines(lines) && idle)
        return fail(PopConnectionLost, QStringLiteral("Connection lost while sending a command"));
    return PopOk;
}

int PopClient::dropQueuedReply()
{
    if (!m_queue.head().sent)
        if (int rc = sendQueued())
            return rc;
    const CommandQueue::Entry dropped = m_queue.takeHead();
    const bool multiLine = dropped.multiLine;
    startQueuedReply();
    QByteArray text;
    const int rc = readStatus(&text);
    if (rc == PopServerRefused)
        return PopOk;
    // A deletion whose answer nobody took is marked all the same, and the QUIT makes it final.
    if (rc == PopOk && dropped.line.startsWith("DELE "))
        ++m_session.deletionsMarked;
    if (rc || !multiLine)
        return rc;
    m_reader.startBody();
    return skipBody();
}

int PopClient::settleQueue()
{
    while (!m_queue.isEmpty())
        if (int rc = dropQueuedReply())
            return rc;
    return PopOk;
}

int PopClient::skipBody()
{
    QByteArray scratch;
    qsizetype drained = 0;
    for (;;) {
        scratch.clear();
        const auto result = m_reader.takeBlock(scratch, kSocketChunk);
        drained += scratch.size();
        if (result == ReplyReader::Result::End)
            return PopOk;
        if (result == ReplyReader::Result::Status)
            return statusInData();
        if (drained > m_limits.maxRetrievalBytes)
            return fail(PopReplyTooLong, QStringLiteral("The reply does not end"));
        if (result == ReplyReader::Result::Ready)
            continue;
        const Wait wait = waitForServer();
        if (wait != Wait::Data)
            return networkFailure(wait, QStringLiteral("before the end of the reply"));
    }
}

int PopClient::finishOpenReply()
{
    if (m_reply == ReplyKind::None)
        return PopOk;
    // The rest of a reply that the program did not read is read and dropped, so the next status
    // line is the next command's.
    if (int rc = skipBody())
        return rc;
    m_reply = ReplyKind::None;
    m_replyTerminated = true;
    m_moreToRead = false;
    return PopOk;
}

} // namespace mailshell
