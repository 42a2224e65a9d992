#include "LoginSecret.h"
#include "PopClient.h"
#include "PopClientParts.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

namespace mailshell {

using namespace popclient;

// The socket side: the waits and their bounds, the lines written, the status lines read, replies
// that answer nothing, and the reads of an open reply by lines or by blocks.

bool PopClient::pullAvailable()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray bytes = m_socket->read(kSocketChunk);
    m_deadline.received(bytes.size());
    m_framing.see(bytes);
    m_reader.append(bytes);
    return true;
}

void PopClient::startDeadline()
{
    m_deadline.start(m_timeLimitSeconds, timeScale());
    m_deadlineRestart = false;
}

PopClient::Wait PopClient::waitFor(const std::function<bool()>& done)
{
    if (done())
        return Wait::Data;
    const qint64 began = monotonicMs();
    // A stop request past its grace ends every wait that finds no answer at once.
    if (m_stop.remainingMs(began) == 0)
        return Wait::Stopped;
    const int limitMs = qMax(1, int(m_timeLimitSeconds * 1000.0 * timeScale()));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QSslSocket* socket = m_socket;
    if (!socket)
        return Wait::Closed;
    // Any sign of life from the socket ends one turn of the wait; the time limit counts from the
    // last one, the reply's overall bound and a stop request's grace do not restart.
    qint64 lastLife = began;
    const auto wake = [&loop, &lastLife] {
        lastLife = monotonicMs();
        loop.quit();
    };
    const QList<QMetaObject::Connection> links = {
        connect(socket, &QIODevice::readyRead, &loop, wake),
        connect(socket, &QAbstractSocket::connected, &loop, wake),
        connect(socket, &QAbstractSocket::disconnected, &loop, wake),
        connect(socket, &QAbstractSocket::errorOccurred, &loop, wake),
        connect(socket, &QSslSocket::encrypted, &loop, wake),
        connect(socket, &QAbstractSocket::stateChanged, &loop, wake),
    };
    qint64 nextWatch = began + kWatchFirstMs;
    Wait result = Wait::Data;
    for (;;) {
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
            result = done() ? Wait::Data : Wait::Closed;
            break;
        }
        const qint64 now = monotonicMs();
        const qint64 idleLeft = lastLife + limitMs - now;
        const qint64 boundLeft = m_deadline.remainingMs() - (now - began);
        const qint64 stopLeft = m_stop.remainingMs(now);
        if (stopLeft == 0) {
            result = Wait::Stopped;
            break;
        }
        // A reply that sent nothing in all that time is silent, not slow.
        if (boundLeft <= 0) {
            result = m_deadline.receivedBytes() > 0 ? Wait::TooSlow : Wait::TimedOut;
            break;
        }
        if (idleLeft <= 0) {
            result = Wait::TimedOut;
            break;
        }
        qint64 next = std::min(idleLeft, boundLeft);
        if (stopLeft > 0)
            next = std::min(next, stopLeft);
        if (m_waitWatch)
            next = std::min(next, std::max<qint64>(0, nextWatch - now));
        timer.start(int(next));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (done())
            break;
        if (m_waitWatch && !m_watching && monotonicMs() >= nextWatch) {
            // The watch may run the window's events: it is not entered twice.
            m_watching = true;
            const bool stop = m_waitWatch();
            m_watching = false;
            const qint64 after = monotonicMs();
            m_stop.look(stop, after);
            nextWatch = after + kWatchEveryMs;
            if (done())
                break;
        }
    }
    m_deadline.waited(monotonicMs() - began);
    for (const auto& link : links)
        disconnect(link);
    return result;
}

PopClient::Wait PopClient::waitForServer()
{
    if (pullAvailable())
        return Wait::Data;
    if (m_glance.takeDue() && glance())
        return Wait::Data;
    return waitFor([this] { return pullAvailable(); });
}

bool PopClient::glance()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || !m_glance.allowed())
        return false;
    bool answered = false;
    if (glanceReadable(int(m_socket->socketDescriptor()))) {
        m_socket->waitForReadyRead(0);
        answered = pullAvailable();
    }
    m_glance.record(answered);
    return answered;
}

int PopClient::networkFailure(Wait wait, const QString& during)
{
    switch (wait) {
    case Wait::TimedOut: return fail(PopTimedOut, QStringLiteral("Timed out waiting for the server %1").arg(during));
    case Wait::TooSlow: return fail(PopTimedOut, tooSlowText(during));
    case Wait::Stopped:
        return fail(PopStopped, QStringLiteral("Stopped %1: the window is closing, and the connection was dropped "
                                               "without QUIT")
                                    .arg(during));
    default: return fail(PopConnectionLost, closedText(during));
    }
}

QString PopClient::tooSlowText(const QString& during) const
{
    return QStringLiteral("The server was too slow %1: %2 bytes in %3 s, where a reply may take %4 s and 1 s more "
                          "for each KiB")
        .arg(during)
        .arg(m_deadline.receivedBytes())
        .arg(double(m_deadline.waitedMs()) / 1000.0, 0, 'f', 1)
        .arg(double(ReplyDeadline::kHeadStartLimits * m_timeLimitSeconds) * timeScale(), 0, 'g', 3);
}

QString PopClient::closedText(const QString& during) const
{
    // A server that refuses a command and hangs up (too many bad commands, say) gave its reason
    // in that refusal.
    if (!m_session.lastRefusal.isEmpty())
        return QStringLiteral("The server closed the connection %1; its last answer was: %2")
            .arg(during, shortened(m_session.lastRefusal));
    return QStringLiteral("Connection lost %1").arg(during);
}

// --- line exchanges ---------------------------------------------------------------------------

bool PopClient::sendLine(const QByteArray& line)
{
    return sendLines({line});
}

bool PopClient::sendLines(const QList<QByteArray>& lines)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The batch may hold the login's secret (PASS, AUTH PLAIN): one buffer, sized at once so that
    // no grown-out copy is left behind, wiped once the socket has it.
    qsizetype bytes = 0;
    for (const QByteArray& line : lines)
        bytes += line.size() + 2;
    QByteArray out;
    out.reserve(bytes);
    // Lines that go out with nothing else in flight: the first one's reply tells the round trip.
    const bool lone = m_framing.pending() == 0;
    for (const QByteArray& line : lines) {
        out.append(line);
        out.append("\r\n");
        m_framing.expect(isMultiLineCommand(line));
    }
    if (lone)
        m_loneSentUs = monotonicUs();
    // Written now, not at the next turn of the event loop: every command waits for its answer,
    // and a round of the loop before the command leaves only adds to that wait. What the socket
    // does not take at once goes out as the wait for the answer runs the event loop.
    const bool whole = m_socket->write(out) == out.size();
    wipeSecret(out);
    m_socket->flush();
    m_glance.commandSent();
    startDeadline();
    return whole;
}

int PopClient::readStatus(QByteArray* text, QByteArray* whole)
{
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeStatusLine(line, m_limits.maxStatusBytes);
        if (result == ReplyReader::Result::Ready)
            break;
        if (result == ReplyReader::Result::Overflow)
            return fail(
                PopLineTooLong,
                QStringLiteral("The server's status line is longer than %1 bytes").arg(m_limits.maxStatusBytes));
        const Wait wait = waitForServer();
        if (wait != Wait::Data)
            return networkFailure(wait, QStringLiteral("while waiting for its answer"));
    }
    if (m_loneSentUs >= 0) {
        m_window.roundTrip(monotonicUs() - m_loneSentUs);
        m_loneSentUs = -1;
    }
    if (whole)
        *whole = line;
    if (line == "+OK" || line.startsWith("+OK ")) {
        *text = line.mid(4);
        m_session.lastRefusal.clear();
        return PopOk;
    }
    if (line == "-ERR" || line.startsWith("-ERR ")) {
        *text = line.mid(5);
        m_session.lastRefusal = text->isEmpty() ? QByteArray("-ERR") : *text;
        // A server that refuses one command of a batch may refuse the next ones for the same
        // reason: from here on one command at a time.
        m_session.pipelining = false;
        return PopServerRefused;
    }
    if (line == "+" || line.startsWith("+ ")) { // SASL continuation
        *text = line.mid(2);
        return PopOk;
    }
    return fail(PopProtocolError, QStringLiteral("Reply not understood: %1").arg(shortened(line)));
}

// Sends a command and reads its status line, once every queued line is answered. Returns
// 0 or PopServerRefused with the server's text, or a failure number already noticed (the
// connection then gone).
int PopClient::exchange(const QByteArray& command, QByteArray* text, QByteArray* line)
{
    if (int rc = settleQueue())
        return rc;
    // Every reply before this one was read to its end, so bytes waiting now answer nothing the
    // client asked: taken as this command's reply they would, for instance, confirm a deletion.
    pullAvailable();
    if (m_reader.buffered() > 0)
        return strayReply(m_reader.peek(200).split('\n').constFirst().trimmed());
    m_framing.reset();
    if (!sendLine(command))
        return fail(PopConnectionLost, closedText(QStringLiteral("while sending a command")));
    return readStatus(text, line);
}

int PopClient::quitInStep()
{
    // The answer taken for a QUIT that went out pipelined may have been another command's, taken in
    // turn behind bytes that answered nothing: then more comes before the server closes the
    // connection, as it does once it has answered QUIT. A short look: a server closes with its answer.
    m_deadline.start(1, timeScale() / 4);
    (void)waitFor([this] {
        pullAvailable();
        return m_framing.surplus() || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState;
    });
    if (!m_framing.surplus())
        return PopOk;
    return fail(PopProtocolError,
                QStringLiteral("The server's answers were out of step: it sent more after its answer to "
                               "QUIT (%1), so which deletions it made final is not known")
                    .arg(shortened(m_framing.surplusLine().trimmed())));
}

int PopClient::strayReply(const QByteArray& firstLine)
{
    // A refusal that answers nothing is a server's farewell (Dovecot's "Too many bad commands"
    // before it hangs up): its text is the reason the session ends.
    if (firstLine.startsWith("-ERR"))
        return fail(PopConnectionLost,
                    QStringLiteral("The server ended the session: %1").arg(shortened(firstLine.mid(4).trimmed())));
    return fail(PopProtocolError,
                QStringLiteral("The server sent data that answers no command: %1").arg(shortened(firstLine)));
}

int PopClient::statusInData()
{
    // A stray "+OK" before the reply was taken for its status: every answer from here on would
    // be read as the next command's (a header line, a deletion confirmed by another's reply).
    const QString line = shortened(m_reader.peek(200).split('\n').constFirst().trimmed());
    return fail(PopProtocolError,
                QStringLiteral("The server sent a status line where the data of its reply begins (its replies are "
                               "out of step): %1")
                    .arg(line));
}

void PopClient::raiseWait(Wait wait, const QString& during)
{
    const int rc = networkFailure(wait, during);
    throw PopFailure(rc, m_lastFailureText);
}

// --- work ahead -------------------------------------------------------------------------------

void PopClient::openReply(ReplyKind kind)
{
    m_reply = kind;
    m_reader.startBody();
    m_replyLines = 0;
    m_replyBytes = 0;
    m_replyTerminated = false;
    m_moreToRead = true;
    m_pendingBlock.clear();
}

QByteArray PopClient::endRead()
{
    m_readLength = 0;
    m_moreToRead = false;
    return {};
}

QByteArray PopClient::ReadText()
{
    if (!m_session.isOpen() || m_reply == ReplyKind::None)
        return endRead();
    // A read tried again after a silent time limit is the program's choice to wait once more.
    if (std::exchange(m_deadlineRestart, false))
        m_deadline.restart();
    return m_lineMode ? readLine() : readBlock();
}

QByteArray PopClient::readLine()
{
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeDataLine(line, m_limits.keepLineBytes, m_limits.maxLineBytes);
        if (result == ReplyReader::Result::Ready) {
            m_replyBytes += line.size();
            if (++m_replyLines > m_limits.maxReplyLines || m_replyBytes > m_limits.maxReplyBytes) {
                fail(PopReplyTooLong, QStringLiteral("The reply does not end: more than %1 lines or %2 bytes")
                                          .arg(m_limits.maxReplyLines)
                                          .arg(m_limits.maxReplyBytes));
                return endRead();
            }
            m_readLength = int(line.size());
            m_moreToRead = true;
            return line;
        }
        if (result == ReplyReader::Result::End) {
            m_reply = ReplyKind::None;
            m_replyTerminated = true;
            return endRead();
        }
        if (result == ReplyReader::Result::Overflow) {
            fail(PopLineTooLong, QStringLiteral("A line of the reply runs past %1 bytes").arg(m_limits.maxLineBytes));
            return endRead();
        }
        if (result == ReplyReader::Result::Status) {
            statusInData();
            return endRead();
        }
        const Wait wait = waitForServer();
        if (wait == Wait::TimedOut) {
            m_deadlineRestart = true;
            m_session.pipelining = false;
            throw PopFailure(PopTimedOut, QString());
        }
        if (wait == Wait::TooSlow || wait == Wait::Stopped)
            raiseWait(wait, QStringLiteral("before the end of the reply"));
        if (wait == Wait::Closed) {
            fail(PopConnectionLost, QStringLiteral("Connection lost before the end of the reply"));
            return endRead();
        }
    }
}

QByteArray PopClient::readBlock()
{
    const qsizetype want = qBound(1, m_readLength, 1 << 20);
    // A block cut by a time-out is kept and completed by the retried read.
    QByteArray block = std::exchange(m_pendingBlock, {});
    bool lost = false;
    while (block.size() < want) {
        const auto result = m_reader.takeBlock(block, want - block.size());
        if (result == ReplyReader::Result::End)
            break;
        if (result == ReplyReader::Result::Ready)
            continue;
        if (result == ReplyReader::Result::Status) {
            statusInData();
            return endRead();
        }
        const Wait wait = waitForServer();
        if (wait == Wait::TimedOut) {
            m_pendingBlock = block;
            m_deadlineRestart = true;
            m_session.pipelining = false;
            throw PopFailure(PopTimedOut, QString());
        }
        if (wait == Wait::TooSlow || wait == Wait::Stopped)
            raiseWait(wait, QStringLiteral("before the end of the message"));
        if (wait == Wait::Closed) {
            lost = true;
            break;
        }
    }
    m_replyBytes += block.size();
    if (m_replyBytes > m_limits.maxRetrievalBytes) {
        fail(PopReplyTooLong,
             QStringLiteral("The message runs past the largest retrieval, %1 bytes").arg(m_limits.maxRetrievalBytes));
        return endRead();
    }
    if (!lost && !m_reader.bodyEnded()) {
        // Only what the test for the terminating line needs: a program that lets the window run
        // between blocks must not make the reader take in the whole message ahead of it.
        if (m_reader.buffered() < 3)
            pullAvailable();
        m_reader.takeTerminatorIfNext();
    }
    if (m_reader.bodyEnded()) {
        m_reply = ReplyKind::None;
        m_replyTerminated = true;
    }
    m_readLength = int(block.size());
    m_moreToRead = m_reply != ReplyKind::None;
    if (lost) {
        // What arrived before the loss is still delivered, so a download keeps it.
        fail(PopConnectionLost, QStringLiteral("Connection lost before the end of the message"));
        m_readLength = int(block.size());
        m_moreToRead = false;
    }
    return block;
}

} // namespace mailshell
