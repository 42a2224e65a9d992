#include "PopTestServer.h"

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace mstest {

Step expect(const QByteArray& line)
{
    return {Step::Kind::Expect, line, 0};
}
Step expectAny()
{
    return {Step::Kind::ExpectAny, {}, 0};
}
Step send(const QByteArray& bytes)
{
    return {Step::Kind::Send, bytes, 0};
}
Step reply(const QByteArray& line)
{
    return {Step::Kind::Send, line + "\r\n", 0};
}
Step closeConnection()
{
    return {Step::Kind::Close, {}, 0};
}
Step silence()
{
    return {Step::Kind::Silence, {}, 0};
}
Step pause(int ms)
{
    return {Step::Kind::Pause, {}, ms};
}
Step sendForever(const QByteArray& pattern, qint64 maxBytes)
{
    return {Step::Kind::SendForever, pattern, maxBytes};
}
Step slow()
{
    return {Step::Kind::Slow, {}, 0};
}
Step fast()
{
    return {Step::Kind::Fast, {}, 0};
}
Step hold()
{
    return {Step::Kind::Hold, {}, 0};
}
Step drip(const QByteArray& pattern, int intervalMs)
{
    return {Step::Kind::Drip, pattern, intervalMs};
}
Step mailboxAnswer()
{
    return {Step::Kind::Mailbox, {}, 0};
}
Step startTls()
{
    return {Step::Kind::StartTls, {}, 0};
}

namespace {

// Accepts every connection as a QSslSocket in plain mode, so that a session may switch to TLS.
class Listener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        addPendingConnection(socket);
    }
};

QByteArray unescape(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out.append(c);
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'r': out.append('\r'); break;
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case 'x':
            out.append(
                char(QByteArray(text.data() + i + 1, qMin<qsizetype>(2, text.size() - i - 1)).toInt(nullptr, 16)));
            i += 2;
            break;
        default: out.append(e);
        }
    }
    return out;
}

QByteArray visible(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes.left(300)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (uchar(c) < 32 || uchar(c) > 126)
            out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    if (bytes.size() > 300)
        out += "...";
    return out;
}

// Line ends of a message as served: CR LF everywhere.
QByteArray toCrLf(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 30);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\n' && (i == 0 || message[i - 1] != '\r'))
            out.append('\r');
        out.append(c);
    }
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
    return out;
}

// The first `bodyLines` lines after the header block, or all lines when bodyLines < 0.
QByteArray dotStuffed(const QByteArray& message, qint64 bodyLines)
{
    QByteArray out;
    out.reserve(message.size() + 16);
    bool inBody = false;
    qint64 counted = 0;
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf("\r\n", start);
        end = end < 0 ? message.size() : end + 2;
        const QByteArrayView line(message.constData() + start, end - start);
        if (inBody && bodyLines >= 0 && counted++ >= bodyLines)
            break;
        if (line.startsWith('.'))
            out.append('.');
        out.append(line.data(), line.size());
        if (!inBody && (line == "\r\n"))
            inBody = true;
        start = end;
    }
    out.append(".\r\n");
    return out;
}

std::optional<qint64> number(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return value;
}

} // namespace

Script parseScript(const QByteArray& dialogue)
{
    Script script;
    for (QByteArray line : dialogue.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (line.startsWith("S: "))
            script << reply(unescape(line.mid(3)));
        else if (line.startsWith("S~ "))
            script << send(unescape(line.mid(3)));
        else if (line == "C: *")
            script << expectAny();
        else if (line.startsWith("C: "))
            script << expect(unescape(line.mid(3)));
        else if (trimmed == "!close")
            script << closeConnection();
        else if (trimmed == "!silence")
            script << silence();
        else if (trimmed == "!slow")
            script << slow();
        else if (trimmed == "!fast")
            script << fast();
        else if (trimmed == "!hold")
            script << hold();
        else if (trimmed == "!tls")
            script << startTls();
        else if (line.startsWith("!drip ")) {
            const QList<QByteArray> words = line.mid(6).split(' ');
            script << drip(unescape(line.mid(6 + words.value(0).size() + 1)), words.value(0).toInt());
        } else if (line.startsWith("!forever "))
            script << sendForever(unescape(line.mid(9)));
        else if (trimmed.startsWith("!pause "))
            script << pause(trimmed.mid(7).toInt());
        else
            qFatal("script line not understood: %s", line.constData());
    }
    return script;
}

// One connection: plays its steps, and in mailbox mode answers commands.
class PopSession : public QObject {
public:
    PopSession(PopTestServer* server, QSslSocket* socket, std::optional<Script> script, int index)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_scriptMode(script.has_value())
        , m_index(index)
    {
        m_slow = server->m_trickle;
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (const qint64 bytes = server->m_receiveBuffer; bytes > 0) {
            m_socket->setReadBufferSize(bytes);
            const int size = int(bytes);
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        connect(m_socket, &QTcpSocket::readyRead, this, &PopSession::onReadyRead);
        connect(m_socket, &QSslSocket::encrypted, this, &PopSession::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &PopSession::onDisconnected);
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_waitingForRoom) {
                m_waitingForRoom = false;
                pump();
            }
        });
        if (m_scriptMode) {
            m_steps = *script;
        } else {
            if (m_server->m_greetingScript.isEmpty())
                m_steps << reply(m_server->m_greeting);
            else
                m_steps << m_server->m_greetingScript;
        }
        if (m_server->m_implicitTls)
            m_steps.prepend(startTls());
        QTimer::singleShot(0, this, &PopSession::pump);
    }

    ~PopSession() override { releaseMailbox(); }

    void release()
    {
        if (!m_steps.isEmpty() && m_steps.first().kind == Step::Kind::Hold) {
            m_steps.removeFirst();
            pump();
        }
    }

    QStringList leftovers() const
    {
        QStringList out;
        if (!m_scriptMode || m_failed)
            return out;
        for (const Step& step : m_steps)
            if (step.kind != Step::Kind::Silence && step.kind != Step::Kind::Close &&
                step.kind != Step::Kind::SendForever && step.kind != Step::Kind::Drip)
                out << QStringLiteral("connection %1: step not played: %2 \"%3\"")
                           .arg(m_index)
                           .arg(int(step.kind))
                           .arg(QString::fromLatin1(visible(step.bytes)));
        return out;
    }

private:
    void log(const char* dir, const QByteArray& bytes)
    {
        if (m_server->m_verbose)
            std::fprintf(stderr, "[%d] %s %s\n", m_index, dir, visible(bytes).constData());
    }

    // Answers a login whose credentials were right or wrong. Right ones are still refused while
    // another session holds the mailbox ([IN-USE]) and within the login delay of the last login
    // ([LOGIN-DELAY]), as RFC 2449 has it; a login that passes holds the mailbox until its session
    // ends.
    void logIn(bool credentialsRight)
    {
        if (!credentialsRight) {
            replyLine("-ERR [AUTH] Authentication failed.");
            return;
        }
        if (m_server->m_mailboxBusy || m_server->m_mailboxInUse) {
            replyLine("-ERR [IN-USE] Mailbox is locked by another POP3 session.");
            return;
        }
        const int delayMs = int(m_server->m_loginDelaySeconds * 1000 * m_server->m_loginDelayScale);
        if (m_server->m_lastLogin.isValid() && m_server->m_lastLogin.elapsed() < delayMs) {
            replyLine("-ERR [LOGIN-DELAY] Too soon after the last login.");
            ++m_server->m_loginsDelayed;
            return;
        }
        m_server->m_lastLogin.start();
        m_server->m_mailboxBusy = true;
        m_holdsMailbox = true;
        m_authorized = true;
        replyLine("+OK logged in");
    }

    void releaseMailbox()
    {
        if (m_holdsMailbox && m_server) {
            m_server->m_mailboxBusy = false;
            m_holdsMailbox = false;
        }
    }

    void onDisconnected()
    {
        m_gone = true;
        m_server->m_problems << leftovers();
        m_steps.clear();
        releaseMailbox();
        deleteLater();
    }

    void onReadyRead()
    {
        // With a small receive buffer, commands are read only once those before are answered.
        if (m_server->m_receiveBuffer > 0 && !m_lines.isEmpty()) {
            pump();
            return;
        }
        m_input.append(m_socket->readAll());
        for (;;) {
            const qsizetype lf = m_input.indexOf('\n');
            if (lf < 0)
                break;
            QByteArray line = m_input.left(lf);
            m_input.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines << line;
            m_server->m_received << line;
            if (!m_socket->isEncrypted())
                m_server->m_receivedInClear << line;
            log("C:", line);
        }
        pump();
    }

    void fail(const QString& what)
    {
        m_server->m_problems << QStringLiteral("connection %1: %2").arg(m_index).arg(what);
        m_failed = true;
        m_steps.clear();
        m_socket->abort();
    }

    void pump()
    {
        while (!m_gone && m_socket->state() == QAbstractSocket::ConnectedState) {
            if (m_steps.isEmpty()) {
                if (!m_scriptMode && m_lines.isEmpty() && m_server->m_receiveBuffer > 0 &&
                    m_socket->bytesAvailable() > 0) {
                    onReadyRead();
                    return;
                }
                if (m_scriptMode || m_lines.isEmpty())
                    return;
                answer(m_lines.takeFirst());
                continue;
            }
            Step& step = m_steps.first();
            switch (step.kind) {
            case Step::Kind::Expect:
            case Step::Kind::ExpectAny: {
                if (m_lines.isEmpty())
                    return;
                const QByteArray line = m_lines.takeFirst();
                if (step.kind == Step::Kind::Expect && line != step.bytes) {
                    fail(QStringLiteral("expected \"%1\", received \"%2\"")
                             .arg(QString::fromLatin1(visible(step.bytes)), QString::fromLatin1(visible(line))));
                    return;
                }
                m_steps.removeFirst();
                break;
            }
            case Step::Kind::Send:
                if (m_slow && step.bytes.size() > 0) {
                    log("S~", step.bytes.left(1));
                    m_socket->write(step.bytes.left(1));
                    m_socket->flush();
                    step.bytes.remove(0, 1);
                    if (step.bytes.isEmpty())
                        m_steps.removeFirst();
                    QTimer::singleShot(1, this, &PopSession::pump);
                    return;
                }
                log("S:", step.bytes);
                m_socket->write(step.bytes);
                m_steps.removeFirst();
                break;
            case Step::Kind::Close:
                log("S:", "<close>");
                m_steps.clear();
                m_socket->disconnectFromHost();
                return;
            case Step::Kind::Silence: return;
            case Step::Kind::Hold: return;
            case Step::Kind::Pause: {
                // The whole pause, whatever else wakes the session meanwhile (a client's next line).
                if (!m_pauseClock.isValid()) {
                    m_pauseClock.start();
                    QTimer::singleShot(int(step.count), Qt::PreciseTimer, this, &PopSession::pump);
                    return;
                }
                if (const qint64 left = step.count - m_pauseClock.elapsed(); left > 0) {
                    if (!m_pauseScheduled) {
                        m_pauseScheduled = true;
                        QTimer::singleShot(int(left), Qt::PreciseTimer, this, [this] {
                            m_pauseScheduled = false;
                            pump();
                        });
                    }
                    return;
                }
                m_pauseClock.invalidate();
                m_steps.removeFirst();
                break;
            }
            case Step::Kind::SendForever: {
                if (step.count <= 0 || step.bytes.isEmpty()) {
                    m_steps.removeFirst();
                    break;
                }
                if (m_socket->bytesToWrite() > (1 << 20)) {
                    m_waitingForRoom = true;
                    return;
                }
                // Whole patterns, about 64 KiB at a time: a short pattern written a few times per
                // turn of the event loop made a 1 MiB line take seconds.
                constexpr qint64 kChunk = 64 * 1024;
                const qint64 size = step.bytes.size();
                const qint64 repeats = (std::min(step.count, kChunk) + size - 1) / size;
                const QByteArray chunk = step.bytes.repeated(repeats);
                m_socket->write(chunk);
                step.count -= chunk.size();
                m_waitingForRoom = true;
                return;
            }
            case Step::Kind::Drip: {
                if (step.bytes.isEmpty())
                    return;
                // One byte at each interval, whatever else wakes the session up meanwhile.
                if (m_dripClock.isValid() && m_dripClock.elapsed() < step.count) {
                    if (!m_dripScheduled) {
                        m_dripScheduled = true;
                        QTimer::singleShot(int(step.count - m_dripClock.elapsed()), this, [this] {
                            m_dripScheduled = false;
                            pump();
                        });
                    }
                    return;
                }
                m_socket->write(step.bytes.mid(m_dripped++ % step.bytes.size(), 1));
                m_socket->flush();
                m_dripClock.start();
                m_dripScheduled = true;
                QTimer::singleShot(int(step.count), this, [this] {
                    m_dripScheduled = false;
                    pump();
                });
                return;
            }
            case Step::Kind::Slow:
                m_slow = true;
                m_steps.removeFirst();
                break;
            case Step::Kind::Fast:
                m_slow = false;
                m_steps.removeFirst();
                break;
            case Step::Kind::Mailbox: {
                // The answer's steps take this step's place, before whatever the hook put after it.
                m_steps.removeFirst();
                const Script after = std::exchange(m_steps, {});
                answerFromMailbox(m_hooked);
                m_steps << after;
                break;
            }
            case Step::Kind::StartTls:
                if (!m_tlsStarted) {
                    log("S:", "<tls>");
                    m_tlsStarted = true;
                    m_socket->flush();
                    m_socket->setLocalCertificate(m_server->m_certificate);
                    m_socket->setPrivateKey(m_server->m_key);
                    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                    m_socket->startServerEncryption();
                }
                if (!m_socket->isEncrypted())
                    return; // pumped again at encrypted()
                m_steps.removeFirst();
                break;
            }
        }
    }

    void replyLine(const QByteArray& line) { m_steps << reply(line); }

    QList<QByteArray>& box() { return m_server->m_messages; }
    // The messages this session serves: the first ones up to the server's limit per session.
    qsizetype servedCount()
    {
        const qsizetype limit = m_server->m_messagesPerSession;
        return limit > 0 ? std::min(limit, box().size()) : box().size();
    }

    // The message a 1-based number names, unless it is missing or deleted in this session.
    std::optional<qsizetype> message(const QByteArray& word)
    {
        const auto n = number(word);
        if (!n || *n < 1 || *n > servedCount() || m_deleted.contains(*n - 1))
            return std::nullopt;
        return *n - 1;
    }

    void answer(const QByteArray& line)
    {
        if (m_server->m_hook) {
            if (std::optional<Script> custom = m_server->m_hook(line)) {
                m_hooked = line;
                m_steps << *custom;
                return;
            }
        }
        answerFromMailbox(line);
    }

    void answerFromMailbox(const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0).toUpper();
        const QByteArray arg1 = words.value(1), arg2 = words.value(2);
        if (verb == "QUIT") {
            if (m_authorized) {
                QList<qsizetype> gone(m_deleted.begin(), m_deleted.end());
                std::sort(gone.rbegin(), gone.rend());
                for (qsizetype index : gone)
                    box().removeAt(index);
            }
            replyLine("+OK bye");
            m_steps << closeConnection();
            return;
        }
        if (verb == "CAPA") {
            if (m_server->m_capabilities.isEmpty()) {
                replyLine("-ERR unknown command");
                return;
            }
            QByteArray out = "+OK capability list follows\r\n";
            for (const QByteArray& cap : std::as_const(m_server->m_capabilities))
                if (!(m_socket->isEncrypted() && cap.toUpper() == "STLS"))
                    out += cap + "\r\n";
            if (m_server->m_loginDelaySeconds > 0)
                out += "LOGIN-DELAY " + QByteArray::number(m_server->m_loginDelaySeconds) + "\r\n";
            m_steps << send(out + ".\r\n");
            return;
        }
        if (verb == "NOOP") {
            replyLine("+OK");
            return;
        }
        if (verb == "STLS" && !m_tlsStarted && !m_server->m_certificate.isNull() &&
            m_server->m_capabilities.contains("STLS")) {
            replyLine("+OK Begin TLS negotiation");
            m_steps << startTls();
            return;
        }
        if (!m_authorized) {
            if (verb == "USER") {
                m_user = line.mid(5);
                replyLine("+OK");
            } else if (verb == "PASS") {
                logIn(m_user == m_server->m_user && line.mid(5) == m_server->m_password);
            } else if (verb == "AUTH" && arg1.toUpper() == "PLAIN" && !arg2.isEmpty()) {
                const QList<QByteArray> parts = QByteArray::fromBase64(arg2).split('\0');
                logIn(parts.size() == 3 && parts[1] == m_server->m_user && parts[2] == m_server->m_password);
            } else {
                replyLine("-ERR log in first");
            }
            return;
        }
        if (verb == "STAT") {
            qint64 count = 0, size = 0;
            for (qsizetype i = 0; i < servedCount(); ++i)
                if (!m_deleted.contains(i)) {
                    ++count;
                    size += box()[i].size();
                }
            replyLine("+OK " + QByteArray::number(count) + ' ' + QByteArray::number(size));
        } else if (verb == "LIST" || verb == "UIDL") {
            const bool uidl = verb == "UIDL";
            auto entry = [&](qsizetype i) {
                return QByteArray::number(i + 1) + ' ' +
                       (uidl ? "uid" + QByteArray::number(i + 1) : QByteArray::number(box()[i].size()));
            };
            if (!arg1.isEmpty()) {
                if (const auto i = message(arg1))
                    replyLine("+OK " + entry(*i));
                else
                    replyLine("-ERR no such message");
                return;
            }
            QByteArray out = "+OK\r\n";
            for (qsizetype i = 0; i < servedCount(); ++i)
                if (!m_deleted.contains(i))
                    out += entry(i) + "\r\n";
            m_steps << send(out + ".\r\n");
        } else if (verb == "RETR" || verb == "TOP") {
            const auto i = message(arg1);
            const auto lines = verb == "TOP" ? number(arg2) : std::optional<qint64>(-1);
            if (!i || !lines) {
                replyLine(!i ? "-ERR no such message" : "-ERR bad line count");
                return;
            }
            m_steps << send("+OK\r\n" + dotStuffed(box()[*i], *lines));
        } else if (verb == "DELE") {
            if (const auto i = message(arg1)) {
                m_deleted.insert(*i);
                replyLine("+OK marked");
            } else {
                replyLine("-ERR no such message");
            }
        } else if (verb == "RSET") {
            m_deleted.clear();
            replyLine("+OK");
        } else {
            replyLine("-ERR unknown command");
        }
    }

    PopTestServer* m_server;
    QSslSocket* m_socket;
    bool m_scriptMode;
    QByteArray m_hooked; // the line whose answer a hook's script is playing
    int m_index;
    Script m_steps;
    QList<QByteArray> m_lines;
    QByteArray m_input;
    bool m_slow = false;
    QElapsedTimer m_dripClock;  // since the last byte dripped
    QElapsedTimer m_pauseClock; // since the pause at hand began; invalid between pauses
    bool m_pauseScheduled = false;
    qsizetype m_dripped = 0;
    bool m_dripScheduled = false;
    bool m_gone = false;
    bool m_failed = false;
    bool m_waitingForRoom = false;
    bool m_holdsMailbox = false;
    bool m_authorized = false;
    bool m_tlsStarted = false;
    QByteArray m_user;
    QSet<qsizetype> m_deleted;
};

PopTestServer::PopTestServer(QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<Listener>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &PopTestServer::onNewConnection);
}

PopTestServer::~PopTestServer()
{
    // Sessions reach back into the server as they end: they end while it is still whole, not as
    // QObject's destructor deletes the children of what is left of it.
    for (const QPointer<PopSession>& session : std::as_const(m_sessions))
        delete session.data();
}

bool PopTestServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void PopTestServer::setReceiveBuffer(qint64 bytes)
{
    m_receiveBuffer = bytes;
    if (bytes > 0 && m_server->isListening()) {
        const int size = int(bytes);
        ::setsockopt(int(m_server->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

quint16 PopTestServer::port() const
{
    return m_server->serverPort();
}

bool PopTestServer::setTlsFiles(const QString& certFile, const QString& keyFile)
{
    QFile key(keyFile);
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (certs.isEmpty() || !key.open(QIODevice::ReadOnly))
        return false;
    m_certificate = certs.first();
    m_key = QSslKey(&key, QSsl::Ec);
    if (m_key.isNull()) {
        key.seek(0);
        m_key = QSslKey(&key, QSsl::Rsa);
    }
    return !m_key.isNull();
}

void PopTestServer::addScript(const Script& script)
{
    m_scriptMode = true;
    m_scripts << script;
}

void PopTestServer::setAccount(const QByteArray& user, const QByteArray& password)
{
    m_user = user;
    m_password = password;
}

void PopTestServer::setMessages(const QList<QByteArray>& messages)
{
    m_messages.clear();
    for (const QByteArray& message : messages)
        m_messages << toCrLf(message);
}

QList<QByteArray> PopTestServer::messages() const
{
    return m_messages;
}

void PopTestServer::onNewConnection()
{
    while (auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection())) {
        const int index = ++m_connections;
        std::optional<Script> script;
        if (m_scriptMode) {
            if (m_scripts.isEmpty()) {
                m_problems << QStringLiteral("connection %1: not expected").arg(index);
                socket->abort();
                socket->deleteLater();
                continue;
            }
            script = m_scripts.takeFirst();
        }
        m_sessions << new PopSession(this, socket, script, index);
    }
}

void PopTestServer::release()
{
    for (const auto& session : std::as_const(m_sessions))
        if (session)
            session->release();
}

int PopTestServer::openConnections() const
{
    return int(
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto& session) { return !session.isNull(); }));
}

QStringList PopTestServer::problems() const
{
    QStringList out = m_problems;
    for (const auto& session : m_sessions)
        if (session)
            out << session->leftovers();
    for (qsizetype i = 0; i < m_scripts.size(); ++i)
        out << QStringLiteral("script %1 never played: no connection came").arg(m_connections + 1 + i);
    return out;
}

} // namespace mstest
