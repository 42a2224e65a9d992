// The POP3 component against a server that plays fuzzed replies: Connect, MessageSize, TOP, RETR,
// DELE and Disconnect on a real loopback socket, every wait scaled down to a millisecond. Every call
// returns, every failure is told as the component's contract says, a reply counts as terminated only
// when a terminating line was sent, and after a lost connection the calls give "not connected".
//
// Input: one option byte, then the server's replies separated by the byte 0xFF. The first reply is
// the greeting; each line the client sends gets the next one (an empty one: no answer); when they
// run out the server closes the connection.
#include "FuzzSupport.h"
#include "core/ipc/Probe.h"
#include "core/pop/PopClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>

using namespace mailshell;

namespace {

constexpr int kLongestCallMs = 5000; // a call that takes longer than this hangs

class ReplayServer : public QObject {
public:
    ReplayServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &ReplayServer::onNewConnection);
        FUZZ_CHECK(m_server.listen(QHostAddress::LocalHost));
    }

    quint16 port() const { return m_server.serverPort(); }

    void start(QList<QByteArray> replies)
    {
        m_replies = std::move(replies);
        m_next = 0;
        m_sent.clear();
        m_input.clear();
        m_received.clear();
    }

    void stop()
    {
        if (m_peer) {
            m_peer->disconnect(this);
            m_peer->abort();
            m_peer->deleteLater();
        }
        m_peer = nullptr;
    }

    // Everything sent so far, in order.
    const QByteArray& sent() const { return m_sent; }
    // Every line the client sent, without its line end.
    const QList<QByteArray>& received() const { return m_received; }

private:
    void onNewConnection()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            if (m_peer) { // one connection per run
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_peer = socket;
            connect(socket, &QTcpSocket::readyRead, this, &ReplayServer::onReadyRead);
            sendNext();
        }
    }

    void onReadyRead()
    {
        m_input += m_peer->readAll();
        qsizetype lf;
        while (m_peer && (lf = m_input.indexOf('\n')) >= 0) {
            QByteArray line = m_input.left(lf);
            m_input.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            m_received << line;
            sendNext();
        }
    }

    void sendNext()
    {
        if (!m_peer || m_peer->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_next >= m_replies.size()) {
            m_peer->disconnectFromHost();
            return;
        }
        const QByteArray& reply = m_replies[m_next++];
        m_sent += reply;
        m_peer->write(reply);
        m_peer->flush();
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QList<QByteArray> m_replies;
    qsizetype m_next = 0;
    QByteArray m_sent;
    QByteArray m_input;
    QList<QByteArray> m_received;
};

ReplayServer* g_server = nullptr;

// Terminating lines in what the server sent: "." alone on a line, after a line end.
qsizetype terminatorLines(const QByteArray& sent)
{
    qsizetype count = 0;
    for (qsizetype at = sent.indexOf("\n."); at >= 0; at = sent.indexOf("\n.", at + 1)) {
        const QByteArrayView rest = QByteArrayView(sent).sliced(at + 2);
        if (rest.startsWith('\n') || rest.startsWith("\r\n"))
            ++count;
    }
    return count;
}

// What the server sent as a reply reader delivers data: the dot that stuffs a line dropped (every
// line starts after an LF; a terminating line stays as it is).
QByteArray unstuffed(const QByteArray& sent)
{
    QByteArray out;
    out.reserve(sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const bool lineStart = i > 0 && sent[i - 1] == '\n';
        if (lineStart && sent[i] == '.') {
            const QByteArrayView rest = QByteArrayView(sent).sliced(i + 1);
            if (!rest.startsWith('\n') && !rest.startsWith("\r\n"))
                continue;
        }
        out += sent[i];
    }
    return out;
}

class Scenario {
public:
    Scenario(uint8_t options, bool stlsPort)
        : m_noticeDisconnects(options & 1)
        , m_stopTopEarly(options & 2)
        , m_readLength(1 + (options >> 2) * 7)
    {
        m_client.setServerName(QStringLiteral("127.0.0.1"));
        m_client.setServerPort(QString::number(g_server->port()) + (stlsPort ? QStringLiteral("/stls") : QString()));
        m_client.setLoginName(QStringLiteral("user"));
        m_client.setLoginPassword(QStringLiteral("secret"));
        m_client.setTimeLimit(1);
        PopLimits limits;
        limits.keepLineBytes = 80;
        limits.maxLineBytes = 200;
        limits.maxStatusBytes = 100;
        limits.maxReplyLines = 40;
        limits.maxReplyBytes = 2000;
        limits.maxRetrievalBytes = 4000;
        limits.maxListEntries = 50;
        m_client.setLimits(limits);
        QObject::connect(&m_client, &PopClient::LastError, [this](int number, const QString&, int unused) {
            FUZZ_CHECK(number != PopOk && unused == 0);
            m_notices << number;
            if (m_noticeDisconnects)
                (void)m_client.Disconnect();
        });
    }

    void run()
    {
        timed([&] {
            const int rc = m_client.Connect();
            FUZZ_CHECK((rc == PopOk) == m_client.isConnected());
            if (rc != PopOk)
                FUZZ_CHECK(m_notices.contains(rc));
            FUZZ_CHECK(m_client.MessageCount() >= 0 && m_client.MailboxSize() >= 0);
        });
        checkNotConnected();

        timed([&] {
            m_client.setMessageNumber(1);
            raising([&] { FUZZ_CHECK(m_client.MessageSize() >= 0); });
        });
        checkNotConnected();

        timed([&] {
            m_client.setCommandMode(true);
            const bool opened = raising([&] { m_client.setCommandText("TOP 1 70"); });
            m_client.setLineMode(true);
            readAll(m_stopTopEarly ? 2 : 1000, opened);
        });
        checkNotConnected();

        timed([&] {
            m_client.setCommandMode(false);
            m_client.setLineMode(false);
            const bool opened = raising([&] { m_client.RetrieveMessage(1); });
            readAll(1000, opened);
        });
        checkNotConnected();

        timed([&] {
            const bool wasConnected = m_client.isConnected();
            const qsizetype before = m_notices.size();
            const int rc = m_client.DeleteMessage(1);
            FUZZ_CHECK((rc == PopNotConnected) == !wasConnected);
            if (rc == PopServerRefused)
                FUZZ_CHECK(m_client.isConnected() && m_notices.size() == before);
            else if (rc != PopOk && rc != PopNotConnected)
                FUZZ_CHECK(m_notices.mid(before).contains(rc));
        });
        checkNotConnected();

        timed([&] {
            const bool wasConnected = m_client.isConnected();
            const qsizetype before = m_notices.size();
            const int rc = m_client.Disconnect();
            FUZZ_CHECK(!m_client.isConnected());
            FUZZ_CHECK((rc == PopNotConnected) == !wasConnected);
            if (rc != PopOk && rc != PopNotConnected)
                FUZZ_CHECK(m_notices.mid(before).contains(rc));
        });
        checkNotConnected();
    }

private:
    void timed(const std::function<void()>& step)
    {
        QElapsedTimer timer;
        timer.start();
        step();
        FUZZ_CHECK(timer.elapsed() < kLongestCallMs);
    }

    // A raised failure: a time-out with the connection open has no text; every other one was told.
    // Returns whether the call succeeded.
    bool raising(const std::function<void()>& call)
    {
        const qsizetype before = m_notices.size();
        try {
            call();
            return true;
        } catch (const PopFailure& failure) {
            FUZZ_CHECK(failure.number() != PopOk);
            if (failure.text().isEmpty())
                FUZZ_CHECK(failure.number() == PopTimedOut && m_client.isConnected());
            else
                FUZZ_CHECK(m_notices.mid(before).contains(failure.number()));
            return false;
        }
    }

    // Reads the open reply to its end (or `most` reads), retrying time-outs twice, as the programs do.
    // `opened`: the command that opens the reply succeeded, so its end is this reply's.
    void readAll(int most, bool opened)
    {
        const bool lines = m_client.LineMode();
        int timeouts = 0;
        // The limits end every reply: past its lines, or past the retrieval's bytes.
        const int bound = lines ? int(m_client.limits().maxReplyLines) + 10
                                : int(m_client.limits().maxRetrievalBytes / m_readLength) + 10;
        int reads = 0;
        QByteArray data; // a block reply's data, all blocks together
        for (;;) {
            FUZZ_CHECK(reads++ < bound);
            if (reads > most)
                return;
            m_client.setReadLength(m_readLength);
            QByteArray text;
            try {
                text = m_client.ReadText();
            } catch (const PopFailure& failure) {
                FUZZ_CHECK(failure.number() == PopTimedOut && failure.text().isEmpty() && m_client.isConnected());
                if (++timeouts > 2)
                    m_client.Abort();
                continue;
            }
            FUZZ_CHECK(m_client.ReadLength() == text.size());
            if (lines) {
                FUZZ_CHECK(text.isEmpty() != m_client.MoreToRead());
                if (!text.isEmpty()) {
                    FUZZ_CHECK(text.endsWith("\r\n") && text.size() <= m_client.limits().keepLineBytes + 2);
                    // The line's text (or the part of it kept) is what the server sent.
                    FUZZ_CHECK(unstuffed(g_server->sent()).contains(text.chopped(2)));
                }
            } else {
                FUZZ_CHECK(text.size() <= m_readLength);
                FUZZ_CHECK(!text.isEmpty() || !m_client.MoreToRead());
                data += text;
            }
            if (m_client.ReadLength() == 0 || !m_client.MoreToRead())
                break;
        }
        // The blocks together are a stretch of what the server sent: nothing lost between them, nothing
        // delivered twice.
        if (opened && !lines)
            FUZZ_CHECK(unstuffed(g_server->sent()).contains(data));
        if (opened && m_client.ReplyTerminated()) {
            ++m_terminated;
            FUZZ_CHECK(terminatorLines(g_server->sent()) >= m_terminated);
        }
    }

    void checkNotConnected()
    {
        if (m_client.isConnected())
            return;
        const qsizetype before = m_notices.size();
        FUZZ_CHECK(m_client.Disconnect() == PopNotConnected);
        FUZZ_CHECK(m_client.DeleteMessage(1) == PopNotConnected);
        FUZZ_CHECK(m_notices.size() == before);
        FUZZ_CHECK(m_client.MessageCount() == 0 && m_client.MailboxSize() == 0);
        m_client.setMessageNumber(1);
        FUZZ_CHECK(m_client.MessageSize() == 0);
        m_client.setReadLength(100);
        FUZZ_CHECK(m_client.ReadText().isEmpty() && m_client.ReadLength() == 0 && !m_client.MoreToRead());
        for (const auto& call : {std::function<void()>([&] { m_client.setCommandText("NOOP"); }),
                                 std::function<void()>([&] { m_client.RetrieveMessage(1); })}) {
            bool refused = false;
            try {
                call();
            } catch (const PopFailure& failure) {
                refused = failure.number() == PopNotConnected;
            }
            FUZZ_CHECK(refused);
        }
        FUZZ_CHECK(!m_client.isConnected());
    }

    PopClient m_client;
    QList<int> m_notices;
    const bool m_noticeDisconnects;
    const bool m_stopTopEarly;
    const int m_readLength;
    qsizetype m_terminated = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every wait of the component: a millisecond for the time limit of one second.
    setenv("MAILSHELL_TIME_SCALE", "0.001", 0);
    mailshell::PopClient::setTimeScale(mailshell::Probe::timeScale());
    static int argc = 1;
    static char name[] = "fuzz_scenario";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    g_server = new ReplayServer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t options = input.byte();
    const bool stlsPort = input.byte() & 1;
    QList<QByteArray> replies = input.rest().toByteArray().split('\xff');
    g_server->start(replies);
    {
        Scenario scenario(options, stlsPort);
        scenario.run();
    }
    // Nothing may go out in the clear before TLS: not with a port that requires STLS, and not after
    // the client asked for STLS (this server never speaks TLS).
    bool stlsAsked = stlsPort;
    for (const QByteArray& line : g_server->received()) {
        const QByteArray verb = line.left(5).toUpper();
        if (stlsAsked)
            FUZZ_CHECK(!verb.startsWith("USER") && !verb.startsWith("PASS") && !verb.startsWith("AUTH"));
        stlsAsked = stlsAsked || line == "STLS";
    }
    g_server->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
