/*
 * Runs the commands of a session and turns the server's answers into counters, sizes, error
 * numbers or exceptions. Each command passes a ticket and its line to answer(), so a line queued
 * earlier and one given now take the same path. After the login, finishOpenReply() comes first,
 * because a message or listing still being read stands in the stream ahead of the next answer.
 * LIST is read here in full and kept in m_session, while RETR and multi-line command texts stop
 * after the status line and leave the body open. Deleting and disconnecting return a number;
 * command texts, retrievals and size lookups throw PopFailure.
 */
#include "PopClient.h"
#include "PopClientParts.h"

#include <QSslSocket>
#include <limits>

namespace mailshell {

using namespace popclient;

// The commands of the session, one function each: STAT, QUIT, LIST, DELE, TOP and other lines, RETR.

int PopClient::readStat()
{
    QByteArray text;
    // Runs while the session is still being opened, so there is no isOpen() check. The ticket is
    // that of a STAT the login may have queued behind its last line.
    const int rc = answer(m_statTicket, "STAT", &text);
    if (rc == PopServerRefused)
        return fail(PopServerRefused, QStringLiteral("STAT refused: %1").arg(shortened(text)));
    if (rc)
        return rc;
    const QList<QByteArray> words = text.split(' ');
    // Words after the second are ignored: "2 320 extra" gives count 2 and size 320.
    const auto count = words.size() >= 2 ? strictNumber(words[0]) : std::nullopt;
    const auto size = words.size() >= 2 ? strictNumber(words[1]) : std::nullopt;
    // strictNumber() takes up to 18 digits, so a count such as 3000000000 parses but must be
    // stopped before the cast to int.
    if (!count || !size || *count > std::numeric_limits<int>::max())
        return fail(PopProtocolError, QStringLiteral("STAT reply not understood: %1").arg(shortened(text)));
    m_session.messageCount = int(*count);
    m_session.mailboxSize = *size;
    return PopOk;
}

int PopClient::Disconnect()
{
    if (!m_session.isOpen())
        return PopNotConnected;
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    // A QUIT the caller queued went out behind other lines, ahead of their answers.
    const bool quitQueued = queuedLine(m_quitTicket) != nullptr;
    // quitQueued has to be read before this call, since a queued entry goes once its reply is
    // taken.
    int rc = answer(m_quitTicket, "QUIT", &text);
    // A refusal does not return early: the session is closed below whatever the answer, and the
    // number is handed back at the end.
    if (rc == PopServerRefused)
        rc = fail(PopServerRefused, QStringLiteral("QUIT refused: %1").arg(shortened(text)));
    if (rc == PopOk && quitQueued)
        rc = quitInStep();
    // POP3 removes marked messages only on a successful QUIT, so the marks become final here and
    // nowhere else.
    if (rc == PopOk) {
        m_session.deletionsFinal = m_session.deletionsMarked;
        m_session.deletionsMarked = 0; // final now
    }
    m_session.state = PopSession::State::Closed;
    if (m_socket) {
        // Signals are cut first so that closing the socket does not call back into this object;
        // deleteLater() then leaves the deletion to the event loop.
        m_socket->disconnect(this);
        m_socket->disconnectFromHost();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Unread bytes, queued lines and framing belong to the closed connection and must not reach
    // the next one.
    m_reader.clear();
    m_queue.clear();
    m_framing.reset();
    return rc;
}

// --- messages ---------------------------------------------------------------------------------

int PopClient::loadSizes()
{
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    int rc = answer(m_listTicket, "LIST", &text);
    if (rc == PopServerRefused)
        return fail(PopServerRefused, QStringLiteral("LIST refused: %1").arg(shortened(text)), false);
    if (rc)
        return rc;
    m_reader.startBody();
    // Filled locally and stored only after the end of the list, so a failure halfway leaves
    // listedSizes unset and a later call asks again.
    QVector<qint64> sizes;
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeDataLine(line, 64, 4096);
        if (result == ReplyReader::Result::End)
            break;
        if (result == ReplyReader::Result::Overflow)
            return fail(PopLineTooLong, QStringLiteral("A LIST line is too long"));
        if (result == ReplyReader::Result::Status)
            return statusInData();
        if (result == ReplyReader::Result::NeedMore) {
            const Wait wait = waitForServer();
            if (wait != Wait::Data)
                return networkFailure(wait, QStringLiteral("while reading the message sizes"));
            continue;
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        // Unlike STAT, a LIST line must have exactly two words.
        const auto number = words.size() == 2 ? strictNumber(words[0]) : std::nullopt;
        const auto size = words.size() == 2 ? strictNumber(words[1]) : std::nullopt;
        // The number comes from the server and decides the size of the vector, so it is bounded
        // before the resize.
        if (!number || !size || *number < 1 || *number > m_limits.maxListEntries)
            return fail(PopProtocolError, QStringLiteral("LIST line not understood: %1").arg(shortened(line)));
        // Numbers may skip or come out of order: "1 120" and "3 500" give {120, 0, 500}. A
        // repeated number overwrites its earlier size.
        if (*number > sizes.size())
            sizes.resize(*number, 0);
        sizes[*number - 1] = *size;
    }
    m_session.listedSizes = std::move(sizes);
    return PopOk;
}

const QVector<qint64>& PopClient::listedSizes()
{
    // Unset means not asked yet; an empty mailbox is stored as an empty list and is not asked for
    // again.
    if (!m_session.listedSizes) {
        if (int rc = loadSizes())
            throw PopFailure(rc, m_lastFailureText);
    }
    return *m_session.listedSizes;
}

// Gives 0 when closed, when m_messageNumber is out of range and for a number the server skipped.
// The first call may send LIST, and so may throw.
qint64 PopClient::MessageSize()
{
    if (!m_session.isOpen())
        return 0;
    const QVector<qint64>& sizes = listedSizes();
    if (m_messageNumber < 1 || m_messageNumber > sizes.size())
        return 0;
    return sizes[m_messageNumber - 1];
}

// The highest message number, not the count: {120, 0, 500} gives 3 for two listed messages.
int PopClient::highestListed()
{
    return m_session.isOpen() ? int(listedSizes().size()) : 0;
}

int PopClient::DeleteMessage(int msgNumber)
{
    return deleteMessage(msgNumber, {});
}

int PopClient::DeleteMessage(const PopTicket& queued)
{
    // A closed session passes this check so that deleteMessage() reports PopNotConnected rather
    // than a stale ticket.
    if (m_session.isOpen() && !queuedLine(queued)) {
        m_lastFailureText = staleTicketText();
        return PopInvalidSetting;
    }
    return deleteMessage(queued.messageNumber(), queued);
}

int PopClient::deleteMessage(int msgNumber, const PopTicket& queued)
{
    if (!m_session.isOpen())
        return PopNotConnected;
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    const int rc = answer(queued, "DELE " + QByteArray::number(msgNumber), &text);
    // Counts only deletions the server confirmed; Disconnect() makes them final.
    if (rc == PopOk)
        ++m_session.deletionsMarked;
    if (rc == PopServerRefused)
        m_lastFailureText = QStringLiteral("Message %1 not deleted: %2").arg(msgNumber).arg(shortened(text));
    return rc;
}

void PopClient::setCommandText(const QByteArray& command)
{
    (void)sendCommandText(command, false);
}

int PopClient::tryCommandText(const QByteArray& command)
{
    return sendCommandText(command, true);
}

void PopClient::setCommandText(const PopTicket& queued)
{
    (void)sendQueuedText(queued, false);
}

int PopClient::tryCommandText(const PopTicket& queued)
{
    return sendQueuedText(queued, true);
}

// Throws on a closed session or a stale ticket, even for tryCommandText(); refusalIsAnswer
// concerns only the server's refusal.
int PopClient::sendQueuedText(const PopTicket& queued, bool refusalIsAnswer)
{
    if (!m_session.isOpen())
        raise(PopNotConnected, QStringLiteral("Not connected"), false);
    const QByteArray* line = queuedLine(queued);
    if (!line)
        raise(PopInvalidSetting, staleTicketText(), false);
    // A copy: the entry goes once its reply is taken.
    const QByteArray command = *line;
    return sendCommandText(command, refusalIsAnswer, queued);
}

int PopClient::sendCommandText(const QByteArray& command, bool refusalIsAnswer, const PopTicket& queued)
{
    m_commandText = command;
    if (!m_session.isOpen())
        raise(PopNotConnected, QStringLiteral("Not connected"), false);
    // A line break inside the text would make one command into two, as in "NOOP\r\nQUIT", and the
    // answers would no longer match the commands.
    if (command.contains('\r') || command.contains('\n') || command.contains('\0'))
        raise(PopInvalidSetting, QStringLiteral("A command may not hold CR, LF or NUL"), false);
    if (int rc = finishOpenReply())
        throw PopFailure(rc, m_lastFailureText);
    QByteArray text;
    const int rc = answer(queued, command, &text);
    if (rc == PopServerRefused) {
        const QString refused = QStringLiteral("%1 refused: %2").arg(shortened(command), shortened(text));
        // For tryCommandText() a refusal is a returned number with its text kept; for
        // setCommandText() it is thrown. Other failures throw in both.
        if (refusalIsAnswer) {
            m_lastFailureText = refused;
            return rc;
        }
        raise(rc, refused, false);
    }
    if (rc)
        throw PopFailure(rc, m_lastFailureText);
    // Only reached after a positive answer, as a refusal has no body to read.
    if (isMultiLineCommand(command))
        openReply(ReplyKind::Lines);
    return PopOk;
}

void PopClient::RetrieveMessage(int msgNumber)
{
    retrieveMessage(msgNumber, {});
}

void PopClient::RetrieveMessage(const PopTicket& queued)
{
    if (m_session.isOpen() && !queuedLine(queued))
        raise(PopInvalidSetting, staleTicketText(), false);
    retrieveMessage(queued.messageNumber(), queued);
}

void PopClient::retrieveMessage(int msgNumber, const PopTicket& queued)
{
    if (!m_session.isOpen())
        raise(PopNotConnected, QStringLiteral("Not connected"), false);
    if (int rc = finishOpenReply())
        throw PopFailure(rc, m_lastFailureText);
    QByteArray text;
    const int rc = answer(queued, "RETR " + QByteArray::number(msgNumber), &text);
    if (rc == PopServerRefused)
        raise(rc, QStringLiteral("Message %1 not retrieved: %2").arg(msgNumber).arg(shortened(text)), false);
    if (rc)
        throw PopFailure(rc, m_lastFailureText);
    // The message itself is not read here. Whatever is left of it when the next command comes is
    // dealt with by finishOpenReply().
    openReply(ReplyKind::Block);
}

} // namespace mailshell
