// The POP3 component against the suite's scriptable server on 127.0.0.1. Reader cases run with the
// server's replies whole and one byte at a time.
#include "PopTestServer.h"
#include "TestCertificates.h"
#include "core/ipc/Probe.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mailshell;
using namespace mstest;

namespace {

const QByteArray kLogin = "S: +OK ready\n"
                          "C: CAPA\n"
                          "S: +OK\nS: USER\nS: TOP\nS: .\n"
                          "C: USER bob\n"
                          "S: +OK\n"
                          "C: PASS secret\n"
                          "S: +OK logged in\n";

QByteArray loginWithStat(const QByteArray& stat = "+OK 3 4500")
{
    return kLogin + "C: STAT\nS: " + stat + "\n";
}

// A server that pipelines: STAT goes out with PASS, before the answer to PASS.
const QByteArray kPipelinedLogin = "S: +OK ready\n"
                                   "C: CAPA\n"
                                   "S: +OK\nS: USER\nS: TOP\nS: PIPELINING\nS: .\n"
                                   "C: USER bob\n"
                                   "S: +OK\n"
                                   "C: PASS secret\n"
                                   "C: STAT\n"
                                   "S: +OK logged in\n"
                                   "S: +OK 3 4500\n";

QList<QByteArray> readLines(PopClient& client);

// Queues TOP 1 and TOP 2 and takes TOP 1's reply: the lines read; `second` gets TOP 2's ticket.
QList<QByteArray> queueTwoTopsAndReadOne(PopClient& client, PopTicket& second)
{
    const PopTicket first = client.queueCommand("TOP 1 70");
    second = client.queueCommand("TOP 2 70");
    if (first.error() || second.error())
        return {"not queued"};
    client.setCommandText(first);
    return readLines(client);
}

// The lines of the open line-mode reply, CR LF dropped.
QList<QByteArray> readLines(PopClient& client)
{
    QList<QByteArray> lines;
    client.setLineMode(true);
    for (int i = 0; i < 100000; ++i) {
        client.setReadLength(1024);
        QByteArray line = client.ReadText();
        if (client.ReadLength() == 0 || !client.MoreToRead())
            break;
        line.chop(2);
        lines << line;
    }
    client.setLineMode(false);
    return lines;
}

// Every LastError notice, and whether it came inside a call of the test's.
struct Notices {
    struct Entry {
        int number;
        QString text;
        bool insideCall;
    };
    QList<Entry> entries;
    bool inCall = false;
    std::function<void()> onNotice;

    void watch(PopClient& client)
    {
        QObject::connect(&client, &PopClient::LastError, [this](int number, const QString& text, int) {
            entries.append({number, text, inCall});
            if (onNotice)
                onNotice();
        });
    }
    template <typename F> auto call(F f)
    {
        inCall = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{inCall};
        return f();
    }
};

void setUp(PopClient& client, const PopTestServer& server, const QString& port = {})
{
    client.setSwitchA(false);
    client.setSwitchB(true);
    client.setTimeLimit(30);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(port.isEmpty() ? server.portText() : port);
    client.setLoginName(QStringLiteral("bob"));
    client.setLoginPassword(QStringLiteral("secret"));
}

// The failure a call raises, or number -1 when it raises none.
template <typename F> PopFailure raised(F f)
{
    try {
        f();
    } catch (const PopFailure& failure) {
        return failure;
    }
    return PopFailure(-1, QString());
}

struct Read {
    QByteArray text;
    int length;
    bool more;
};

Read readOnce(PopClient& client, int length = 1024)
{
    client.setReadLength(length);
    const QByteArray text = client.ReadText();
    return {text, client.ReadLength(), client.MoreToRead()};
}

#define VERIFY_SERVER(server) QVERIFY2((server).problems().isEmpty(), qPrintable((server).problems().join(u'\n')))

} // namespace

class TstPopClient : public QObject {
    Q_OBJECT
private slots:
    void loginAndFigures_data();
    void loginAndFigures();
    void loginVariants_data();
    void loginVariants();
    void connectFailures_data();
    void connectFailures();
    void waitCodes_data();
    void waitCodes();
    void unreachable_data();
    void unreachable();
    void settingsRefusedBeforeAnyByte_data();
    void settingsRefusedBeforeAnyByte();
    void lineReads_data();
    void lineReads();
    void blockReads_data();
    void blockReads();
    void blockReadsHoldLittleAhead();
    void serverRefusals();
    void readTimeoutLeavesConnectionOpen();
    void lostMidReply_data();
    void lostMidReply();
    void disconnectInsideNotice();
    void deletionsOnlyAtQuit();
    void tlsDowngradeRefused_data();
    void tlsDowngradeRefused();
    void repliesThatNeverEnd_data();
    void repliesThatNeverEnd();
    void loginFailures_data();
    void loginFailures();
    void secretFromItsSource();
    void unreadReplyIsSkipped();
    void pipelinedReplies_data();
    void pipelinedReplies();
    void pipelinedInterleaved();
    void windowFollowsTheServer_data();
    void windowFollowsTheServer();
    void queueGoesAheadOnlyWhereAllowed_data();
    void queueGoesAheadOnlyWhereAllowed();
    void replyAnsweringNoCommandSent();
    void queueSettledByOtherCalls();
    void pipelinedRepliesEachHaveTheirBound_data();
    void pipelinedRepliesEachHaveTheirBound();
    void loginPipelined_data();
    void loginPipelined();
    void fullBuffersBothWays();
};

void TstPopClient::loginAndFigures_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::newRow("whole") << false;
    QTest::newRow("one byte at a time") << true;
}

void TstPopClient::loginAndFigures()
{
    QFETCH(bool, trickle);
    PopTestServer server;
    QVERIFY(server.listen());
    server.setTrickle(trickle);
    server.addScript(loginWithStat("+OK 40000 3221225472") + "C: LIST\nS: +OK\nS: 1 120\nS: 2 3000000000\nS: .\n"
                                                             "C: QUIT\nS: +OK bye\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    QVERIFY(client.isConnected());
    // Beyond 16 and 32 bits: the true figures.
    QCOMPARE(client.MessageCount(), 40000);
    QCOMPARE(client.MailboxSize(), Q_INT64_C(3221225472));
    client.setMessageNumber(2);
    QCOMPARE(client.MessageSize(), Q_INT64_C(3000000000));
    client.setMessageNumber(1);
    QCOMPARE(client.MessageSize(), 120); // one LIST serves the session
    client.setMessageNumber(7);
    QCOMPARE(client.MessageSize(), 0);
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY(!client.isConnected());
    QVERIFY(!client.security().encrypted);
    QVERIFY(notices.entries.isEmpty());
    VERIFY_SERVER(server);
}

void TstPopClient::loginVariants_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QByteArray plain = QByteArray("\0bob\0secret", 11).toBase64();
    QTest::newRow("no CAPA: USER and PASS") << QByteArray("S: +OK\nC: CAPA\nS: -ERR what\nC: USER bob\nS: +OK\n"
                                                          "C: PASS secret\nS: +OK\nC: STAT\nS: +OK 0 0\n")
                                            << "bob"
                                            << "secret";
    QTest::newRow("SASL PLAIN without USER: AUTH PLAIN")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: .\nC: AUTH PLAIN " + plain +
                      "\nS: +OK\nC: STAT\nS: +OK 0 0\n")
        << "bob"
        << "secret";
    QTest::newRow("USER and SASL PLAIN: AUTH PLAIN")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: USER\nS: SASL PLAIN LOGIN\nS: .\nC: AUTH PLAIN " + plain +
                      "\nS: +OK\nC: STAT\nS: +OK 0 0\n")
        << "bob"
        << "secret";
    QTest::newRow("user and password as UTF-8")
        << QByteArray("S: +OK\nC: CAPA\nS: -ERR\nC: USER j\xc3\xb8rn\nS: +OK\n"
                      "C: PASS p\xc3\xa5ss word\nS: +OK\nC: STAT\nS: +OK 0 0\n")
        << QString::fromUtf8("j\xc3\xb8rn") << QString::fromUtf8("p\xc3\xa5ss word");
}

void TstPopClient::loginVariants()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, user);
    QFETCH(QString, password);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(script);
    PopClient client;
    setUp(client, server);
    client.setLoginName(user);
    client.setLoginPassword(password);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.MessageCount(), 0);
    client.Abort();
    VERIFY_SERVER(server);
}

void TstPopClient::connectFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("textPart");
    QTest::newRow("-ERR greeting") << QByteArray("S: -ERR too busy\n") << int(PopServerRefused) << "too busy";
    QTest::newRow("garbage greeting") << QByteArray("S: HTTP/1.1 400 Bad Request\n") << int(PopProtocolError)
                                      << "HTTP/1.1 400";
    QTest::newRow("silent greeting") << QByteArray("!silence\n") << int(PopTimedOut) << "Timed out";
    QTest::newRow("close at greeting") << QByteArray("!close\n") << int(PopConnectionLost) << "lost";
    QTest::newRow("close mid-greeting") << QByteArray("S~ +OK rea\n!close\n") << int(PopConnectionLost) << "lost";
    QTest::newRow("600-byte greeting then -ERR at USER")
        << QByteArray("S: +OK " + QByteArray(600, 'g') + "\nC: CAPA\nS: -ERR\nC: USER bob\nS: -ERR no such user\n")
        << int(PopLoginRefused) << "no such user";
    QTest::newRow("endless greeting") << QByteArray("S~ +OK \n!forever xxxxxxxxxxxxxxxx\n") << int(PopLineTooLong)
                                      << "longer than";
    QTest::newRow("-ERR at PASS") << QByteArray("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\n"
                                                "S: -ERR [AUTH] Authentication failed.\n")
                                  << int(PopLoginRefused) << "[AUTH] Authentication failed.";
    QTest::newRow("-ERR at STAT") << loginWithStat("-ERR mailbox locked") << int(PopServerRefused) << "mailbox locked";
    QTest::newRow("STAT not numbers") << loginWithStat("+OK many lots") << int(PopProtocolError) << "many lots";
    QTest::newRow("STAT negative") << loginWithStat("+OK -1 0") << int(PopProtocolError) << "-1 0";
    QTest::newRow("STAT missing size") << loginWithStat("+OK 3") << int(PopProtocolError) << "STAT";
    QTest::newRow("STAT past int") << loginWithStat("+OK 99999999999 1") << int(PopProtocolError) << "STAT";
    QTest::newRow("close at STAT") << kLogin + "C: STAT\n!close\n" << int(PopConnectionLost) << "lost";
}

void TstPopClient::connectFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(int, number);
    QFETCH(QString, textPart);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(script);
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    client.setTimeLimit(2);
    QCOMPARE(notices.call([&] { return client.Connect(); }), number);
    QCOMPARE(notices.entries.size(), 1);
    QCOMPARE(notices.entries[0].number, number);
    QVERIFY(notices.entries[0].insideCall);
    QVERIFY2(notices.entries[0].text.contains(textPart), qPrintable(notices.entries[0].text));
    QVERIFY(!client.isConnected());
    QCOMPARE(client.MessageCount(), 0);
    QCOMPARE(client.Disconnect(), int(PopNotConnected));
    QCOMPARE(notices.entries.size(), 1);
}

// The refusals that ask to be tried again later come as numbers of their own, with the login
// delay that the session's CAPA announced.
void TstPopClient::waitCodes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("capaDelay"); // -1: none announced
    const QByteArray capa = "S: +OK ready\nC: CAPA\nS: +OK\nS: USER\nS: LOGIN-DELAY 900\nS: .\n";
    QTest::newRow("[IN-USE] at PASS") << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: -ERR [IN-USE] locked\n"
                                      << int(PopMailboxInUse) << 900;
    QTest::newRow("[LOGIN-DELAY] at PASS") << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: -ERR [LOGIN-DELAY] wait\n"
                                           << int(PopLoginDelay) << 900;
    QTest::newRow("[login-delay] at USER, no CAPA")
        << QByteArray("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: -ERR [login-delay] wait\n") << int(PopLoginDelay)
        << -1;
    QTest::newRow("[IN-USE] at AUTH PLAIN")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: LOGIN-DELAY 60 USER\nS: .\nC: *\n"
                      "S: -ERR [IN-USE] locked\n")
        << int(PopMailboxInUse) << 60;
    QTest::newRow("[IN-USE] greeting") << QByteArray("S: -ERR [IN-USE] mailbox in use\n") << int(PopMailboxInUse) << -1;
    QTest::newRow("[AUTH] stays a refused login")
        << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: -ERR [AUTH] wrong\n"
        << int(PopLoginRefused) << 900;
    QTest::newRow("[SYS/TEMP] stays a refused login")
        << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: -ERR [SYS/TEMP] busy\n"
        << int(PopLoginRefused) << 900;
    QTest::newRow("code later in the text is no code")
        << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: -ERR no [IN-USE]\n"
        << int(PopLoginRefused) << 900;
    QTest::newRow("LOGIN-DELAY kept after a login that passes")
        << capa + "C: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: STAT\nS: +OK 0 0\nC: QUIT\nS: +OK\n"
        << 0 << 900;
}

void TstPopClient::waitCodes()
{
    QFETCH(QByteArray, script);
    QFETCH(int, number);
    QFETCH(int, capaDelay);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(script);
    PopClient client;
    setUp(client, server);
    QCOMPARE(client.Connect(), number);
    if (number == 0)
        QCOMPARE(client.Disconnect(), 0);
    QCOMPARE(client.loginDelaySeconds().value_or(-1), capaDelay);
    QVERIFY(!client.isConnected());
    VERIFY_SERVER(server);
}

void TstPopClient::unreachable_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("number");
    QTest::newRow("refused connection") << "127.0.0.1" << int(PopConnectionRefused);
    QTest::newRow("name not found") << "no-such-host.invalid" << int(PopHostNotFound);
}

void TstPopClient::unreachable()
{
    QFETCH(QString, host);
    QFETCH(int, number);
    quint16 freePort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    PopClient client;
    Notices notices;
    notices.watch(client);
    client.setServerName(host);
    client.setServerPort(QString::number(freePort));
    QCOMPARE(notices.call([&] { return client.Connect(); }), number);
    QCOMPARE(notices.entries.size(), 1);
    QVERIFY(notices.entries[0].text.contains(host));
}

void TstPopClient::settingsRefusedBeforeAnyByte_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("number");
    const char* names[] = {"server", "user", "password", "port"};
    const struct {
        const char* name;
        QString text;
    } breakers[] = {{"CR", QStringLiteral("a\rb")},
                    {"LF", QStringLiteral("a\nQUIT")},
                    {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b")}};
    for (int field = 0; field < 4; ++field)
        for (const auto& breaker : breakers)
            QTest::addRow("%s in the %s", breaker.name, names[field])
                << field << breaker.text << int(PopInvalidSetting);
    QTest::newRow("port not a number") << 3 << "pop3" << int(PopInvalidPort);
    QTest::newRow("port empty") << 3 << "" << int(PopInvalidPort);
    QTest::newRow("port out of range") << 3 << "70000" << int(PopInvalidPort);
    QTest::newRow("port suffix unknown") << 3 << "110/ssl" << int(PopInvalidPort);
}

void TstPopClient::settingsRefusedBeforeAnyByte()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(int, number);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(QByteArray("S: +OK\n"));
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    switch (field) {
    case 0: client.setServerName(value); break;
    case 1: client.setLoginName(value); break;
    case 2: client.setLoginPassword(value); break;
    case 3: client.setServerPort(value); break;
    }
    QCOMPARE(notices.call([&] { return client.Connect(); }), number);
    QCOMPARE(notices.entries.size(), 1);
    QVERIFY(notices.entries[0].insideCall);
    QTest::qWait(50); // a connection, had one been made, would have reached the server by now
    QCOMPARE(server.connections(), 0);
}

void TstPopClient::lineReads_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::newRow("whole") << false;
    QTest::newRow("one byte at a time") << true;
}

void TstPopClient::lineReads()
{
    QFETCH(bool, trickle);
    const QByteArray l1024(1024, 'a'), l32767(32767, 'b'), l40000(40000, 'c');
    PopTestServer server;
    QVERIFY(server.listen());
    // Long lines trickled one byte at a time would take long; only the short ones trickle.
    server.addScript(loginWithStat() + "C: TOP 5 70\n" + (trickle ? "!slow\n" : "") +
                     "S: +OK top follows\nS: Subject: hi\nS: \nS: ..dotted\nS: .x\n" + "!fast\n" + "S: " + l1024 +
                     "\nS: " + l32767 + "\nS: " + l40000 + "\nS: after\n" + (trickle ? "!slow\n" : "") +
                     "S: .\nC: QUIT\nS: +OK\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    client.setCommandMode(true);
    client.setCommandText("TOP 5 70");
    client.setLineMode(true);
    const QList<QByteArray> expected = {
        "Subject: hi\r\n",           "\r\n",     ".dotted\r\n", "x\r\n", l1024 + "\r\n", l32767 + "\r\n",
        l40000.left(32767) + "\r\n", "after\r\n"};
    for (const QByteArray& line : expected) {
        const Read read = readOnce(client);
        QCOMPARE(read.text, line);
        QCOMPARE(read.length, line.size());
        QVERIFY(read.more);
    }
    const Read end = readOnce(client);
    QCOMPARE(end.text, QByteArray());
    QCOMPARE(end.length, 0);
    QVERIFY(!end.more);
    QVERIFY(client.ReplyTerminated());
    // Reading on after the end keeps giving the end read.
    QCOMPARE(readOnce(client).length, 0);
    client.setLineMode(false);
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY(notices.entries.isEmpty());
    VERIFY_SERVER(server);
}

void TstPopClient::blockReads_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<QByteArray>("message");
    QByteArray exact;
    while (exact.size() < 2048)
        exact += QByteArray(98, 'm') + "\r\n";
    exact.truncate(2046);
    exact += "\r\n";
    const QByteArray dotted = "first\r\n.hidden dot\r\n..two dots\r\n.\r\nlast\r\n";
    for (bool trickle : {false, true}) {
        const char* how = trickle ? "one byte at a time" : "whole";
        QTest::addRow("exactly 2048 characters, %s", how) << trickle << exact;
        QTest::addRow("2051 characters, %s", how) << trickle << exact + "z\r\n";
        QTest::addRow("dot-stuffed lines, %s", how) << trickle << dotted;
        QTest::addRow("empty message, %s", how) << trickle << QByteArray();
    }
}

void TstPopClient::blockReads()
{
    QFETCH(bool, trickle);
    QFETCH(QByteArray, message);
    QCOMPARE(message.size() % 1024 == 0 || message.size() < 2048 || message.size() == 2051, true);
    // The reply as a server sends it: every line starting with a dot gets one more.
    QByteArray reply = "+OK message follows\r\n";
    for (qsizetype start = 0; start < message.size();) {
        const qsizetype end = message.indexOf("\r\n", start) + 2;
        if (message[start] == '.')
            reply += '.';
        reply += message.mid(start, end - start);
        start = end;
    }
    reply += ".\r\n";
    PopTestServer server;
    QVERIFY(server.listen());
    Script script = parseScript(loginWithStat() + "C: RETR 1\n");
    if (trickle)
        script << slow();
    script << send(reply) << fast() << parseScript("C: QUIT\nS: +OK\n");
    server.addScript(script);
    PopClient client;
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    client.setCommandMode(false);
    client.setLineMode(false);
    client.RetrieveMessage(1);
    QByteArray received;
    QList<int> lengths;
    for (int reads = 0; reads < 10; ++reads) {
        const Read read = readOnce(client);
        received += read.text;
        lengths << read.length;
        if (read.length < 1024 || !read.more)
            break;
    }
    QCOMPARE(received, message);
    QVERIFY(client.ReplyTerminated());
    // Full blocks of 1024, the last shorter; at most one further read that delivers nothing.
    const int full = int(message.size() / 1024);
    QVERIFY2(lengths.size() == full + 1 || (message.size() % 1024 == 0 && lengths.size() == full && full > 0),
             qPrintable(QString::number(lengths.size())));
    for (int i = 0; i < full; ++i)
        QCOMPARE(lengths[i], 1024);
    QCOMPARE(client.Disconnect(), 0);
    VERIFY_SERVER(server);
}

void TstPopClient::blockReadsHoldLittleAhead()
{
    // regression: each block read took in all the socket had, so a program that lets the window
    // run between blocks (the downloader) held the whole message in memory.
    QByteArray message;
    while (message.size() < (4 << 20))
        message += QByteArray(78, 'm') + "\r\n";
    PopTestServer server;
    QVERIFY(server.listen());
    server.setMessages({message});
    PopClient client;
    setUp(client, server);
    client.setLoginName(QStringLiteral("user"));
    client.setLoginPassword(QStringLiteral("password"));
    QCOMPARE(client.Connect(), 0);
    client.RetrieveMessage(1);
    qint64 received = 0;
    qsizetype mostAhead = 0;
    for (;;) {
        const Read read = readOnce(client);
        received += read.length;
        mostAhead = qMax(mostAhead, client.bufferedBytes());
        QCoreApplication::processEvents(); // as the window's yield after each block
        if (read.length < 1024 || !read.more)
            break;
    }
    QCOMPARE(received, message.size());
    QVERIFY(client.ReplyTerminated());
    QVERIFY2(mostAhead <= 128 * 1024, qPrintable(QString::number(mostAhead)));
    QCOMPARE(client.Disconnect(), 0);
}

void TstPopClient::serverRefusals()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginWithStat() + "C: TOP 9 70\nS: -ERR no such message\n"
                                       "C: RETR 9\nS: -ERR message 9 gone\n"
                                       "C: DELE 9\nS: -ERR not there\n"
                                       "C: DELE 1\nS: +OK\n"
                                       "C: QUIT\nS: -ERR some deleted messages not removed\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    client.setCommandMode(true);
    const PopFailure top = notices.call([&] { return raised([&] { client.setCommandText("TOP 9 70"); }); });
    QCOMPARE(top.number(), int(PopServerRefused));
    QVERIFY(top.text().contains("no such message"));
    const PopFailure retr = notices.call([&] { return raised([&] { client.RetrieveMessage(9); }); });
    QCOMPARE(retr.number(), int(PopServerRefused));
    QVERIFY(retr.text().contains("message 9 gone"));
    // A refused deletion is reported by its number alone, so that a sweep goes on.
    QCOMPARE(notices.call([&] { return client.DeleteMessage(9); }), int(PopServerRefused));
    QCOMPARE(notices.entries.size(), 2);
    QVERIFY(client.lastFailureText().contains("not there"));
    // A refusal leaves the connection usable.
    QVERIFY(client.isConnected());
    QCOMPARE(client.DeleteMessage(1), 0);
    QCOMPARE(notices.call([&] { return client.Disconnect(); }), int(PopServerRefused));
    QCOMPARE(notices.entries.size(), 3);
    for (const auto& entry : notices.entries) {
        QCOMPARE(entry.number, int(PopServerRefused));
        QVERIFY(entry.insideCall);
    }
    QVERIFY(notices.entries[2].text.contains("some deleted messages not removed"));
    VERIFY_SERVER(server);
}

void TstPopClient::readTimeoutLeavesConnectionOpen()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginWithStat() + "C: TOP 1 70\nS: +OK\nS: one\nS~ tw\n!hold\nS: o\nS: .\n"
                                       "C: RETR 1\nS~ +OK\\r\\nabc\n!hold\nS: def\nS: .\nC: QUIT\nS: +OK\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    client.setTimeLimit(2);
    QCOMPARE(client.Connect(), 0);
    client.setCommandMode(true);
    client.setCommandText("TOP 1 70");
    client.setLineMode(true);
    QCOMPARE(readOnce(client).text, QByteArray("one\r\n"));
    // Nothing within the time limit: the one failure with an empty text, no notice, still connected.
    const PopFailure timeout = raised([&] { readOnce(client); });
    QCOMPARE(timeout.number(), int(PopTimedOut));
    QVERIFY(timeout.text().isEmpty());
    QVERIFY(notices.entries.isEmpty());
    QVERIFY(client.isConnected());
    server.release();
    QCOMPARE(readOnce(client).text, QByteArray("two\r\n")); // the retried read goes on where it was
    QCOMPARE(readOnce(client).length, 0);

    // A block cut by the time-out is completed by the retried read.
    client.setLineMode(false);
    client.RetrieveMessage(1);
    const PopFailure blockTimeout = raised([&] { readOnce(client); });
    QCOMPARE(blockTimeout.number(), int(PopTimedOut));
    server.release();
    const Read block = readOnce(client);
    QCOMPARE(block.text, QByteArray("abcdef\r\n"));
    QCOMPARE(client.Disconnect(), 0);
    VERIFY_SERVER(server);
}

void TstPopClient::lostMidReply_data()
{
    QTest::addColumn<bool>("lineMode");
    QTest::newRow("line mode") << true;
    QTest::newRow("block mode") << false;
}

void TstPopClient::lostMidReply()
{
    QFETCH(bool, lineMode);
    PopTestServer server;
    QVERIFY(server.listen());
    const QByteArray command = lineMode ? "TOP 1 70" : "RETR 1";
    server.addScript(loginWithStat() + "C: " + command + "\nS: +OK\nS: one\nS~ tw\n!close\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    client.setCommandMode(lineMode);
    client.setLineMode(lineMode);
    if (lineMode)
        client.setCommandText(command);
    else
        client.RetrieveMessage(1);
    QByteArray got;
    Read read{};
    for (int i = 0; i < 5; ++i) {
        read = notices.call([&] { return readOnce(client); });
        got += read.text;
        if (!read.more)
            break;
    }
    QVERIFY(!read.more);
    // What arrived whole is delivered; the cut line is not a line, but a block keeps its bytes.
    QCOMPARE(got, lineMode ? QByteArray("one\r\n") : QByteArray("one\r\ntw"));
    QVERIFY(!client.ReplyTerminated());
    QCOMPARE(notices.entries.size(), 1);
    QCOMPARE(notices.entries[0].number, int(PopConnectionLost));
    QVERIFY(notices.entries[0].insideCall);

    // After the connection is gone.
    QVERIFY(!client.isConnected());
    QCOMPARE(client.Disconnect(), int(PopNotConnected));
    QCOMPARE(client.DeleteMessage(1), int(PopNotConnected));
    QCOMPARE(client.MessageCount(), 0);
    QCOMPARE(client.MailboxSize(), 0);
    QCOMPARE(client.MessageSize(), 0);
    QCOMPARE(readOnce(client).length, 0);
    QCOMPARE(raised([&] { client.setCommandText("TOP 2 70"); }).number(), int(PopNotConnected));
    QCOMPARE(raised([&] { client.RetrieveMessage(2); }).number(), int(PopNotConnected));
    VERIFY_SERVER(server);
}

void TstPopClient::disconnectInsideNotice()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: a\n\none\n", "Subject: b\n\ntwo\n", "Subject: c\n\nthree\n"});
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "TOP 2 70")
            return Script{reply("-ERR refused by policy")};
        return std::nullopt;
    });
    PopClient client;
    Notices notices;
    notices.watch(client);
    int insideResult = -1;
    notices.onNotice = [&] { insideResult = client.Disconnect(); };
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.DeleteMessage(1), 0);
    const PopFailure refused = notices.call([&] { return raised([&] { client.setCommandText("TOP 2 70"); }); });
    QCOMPARE(refused.number(), int(PopServerRefused));
    QVERIFY(refused.text().contains("refused by policy")); // the raise keeps its own text
    QCOMPARE(insideResult, 0);                             // the handler's Disconnect ended the session normally
    QCOMPARE(notices.entries.size(), 1);
    QVERIFY(server.received().contains("QUIT"));
    // The calls after it.
    QCOMPARE(client.DeleteMessage(3), int(PopNotConnected));
    QCOMPARE(client.Disconnect(), int(PopNotConnected));
    QCOMPARE(raised([&] { client.setCommandText("TOP 3 70"); }).number(), int(PopNotConnected));
    QTRY_COMPARE(server.messages().size(), 2); // message 1's deletion became final at that QUIT
}

void TstPopClient::deletionsOnlyAtQuit()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.setAccount("bob", "secret");
    server.setMessages({"A: 1\n\na\n", "A: 2\n\nb\n", "A: 3\n\nc\n"});
    PopClient client;
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.DeleteMessage(1), 0);
    QCOMPARE(client.DeleteMessage(2), 0);
    client.Abort(); // dropped without QUIT
    QCOMPARE(client.unconfirmedDeletions(), 2);
    QCOMPARE(client.finalDeletions(), 0);
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3);
    QTRY_COMPARE(client.Connect(), 0); // the server frees the maildrop once it sees the close
    QCOMPARE(client.MessageCount(), 3);
    QCOMPARE(client.DeleteMessage(1), 0);
    QCOMPARE(client.finalDeletions(), 0);
    QCOMPARE(client.Disconnect(), 0);
    QCOMPARE(client.finalDeletions(), 1);
    QCOMPARE(client.unconfirmedDeletions(), 0);
    QTRY_COMPARE(server.messages().size(), 2);
    QCOMPARE(server.messages().first(), QByteArray("A: 2\r\n\r\nb\r\n"));
}

void TstPopClient::tlsDowngradeRefused_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("portSuffix");
    QTest::addColumn<int>("number");
    const QByteArray capaStls = "S: +OK\nC: CAPA\nS: +OK\nS: USER\nS: STLS\nS: .\n";
    const QByteArray capaPlain = "S: +OK\nC: CAPA\nS: +OK\nS: USER\nS: .\n";
    QTest::newRow("STLS required, not offered") << capaPlain << "/stls" << int(PopStlsNotOffered);
    QTest::newRow("STLS required, no CAPA")
        << QByteArray("S: +OK\nC: CAPA\nS: -ERR\n") << "/stls" << int(PopStlsNotOffered);
    QTest::newRow("offered, then refused") << capaStls + "C: STLS\nS: -ERR not now\n"
                                           << "" << int(PopStlsRefused);
    QTest::newRow("required, then refused") << capaStls + "C: STLS\nS: -ERR not now\n"
                                            << "/stls" << int(PopStlsRefused);
    QTest::newRow("bytes sent with the STLS answer") << capaStls + "C: STLS\nS~ +OK begin\\r\\n+OK logged in\\r\\n\n"
                                                     << "" << int(PopProtocolError);
    QTest::newRow("no TLS after the STLS answer") << capaStls + "C: STLS\nS: +OK begin\n!pause 20\nS: +OK hello\n"
                                                  << "/stls" << int(PopTlsFailed);
}

void TstPopClient::tlsDowngradeRefused()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, portSuffix);
    QFETCH(int, number);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(script + "C: *\n"); // whatever the client still says, it must not be a login
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server, server.portText() + portSuffix);
    client.setTimeLimit(4);
    QCOMPARE(client.Connect(), number);
    QCOMPARE(notices.entries.size(), 1);
    QTest::qWait(30);
    for (const QByteArray& line : server.received())
        QVERIFY2(!line.startsWith("USER") && !line.startsWith("PASS") && !line.startsWith("AUTH"), line.constData());
}

void TstPopClient::loginFailures_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no connection may come
    QTest::addColumn<QString>("portSuffix");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("textPart");
    const QByteArray plain = "C: AUTH PLAIN " + QByteArray("\0bob\0secret", 11).toBase64() + '\n';
    QTest::newRow("token, no bearer mechanism offered")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: USER\nS: SASL PLAIN SCRAM-SHA-256\nS: .\n") << "/oauth"
        << "tok.en" << int(PopNoLoginMechanism) << "neither OAUTHBEARER nor XOAUTH2";
    QTest::newRow("password, only bearer mechanisms offered")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL XOAUTH2 OAUTHBEARER\nS: .\n") << ""
        << "secret" << int(PopNoLoginMechanism) << "no login for a password";
    QTest::newRow("closed during the exchange")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: .\n" + plain + "!close\n") << ""
        << "secret" << int(PopConnectionLost) << "lost";
    QTest::newRow("silent during the exchange")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: .\n" + plain + "!silence\n") << ""
        << "secret" << int(PopTimedOut) << "Timed out";
    QTest::newRow("challenge not base64: cancelled with *")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: .\n" + plain +
                      "S: + @@@\nC: *\nS: -ERR Authentication aborted by client.\n")
        << ""
        << "secret" << int(PopProtocolError) << "PLAIN: the server's challenge is not base64: Authentication aborted";
    // With no secret source, the component runs nothing: a command fails before any connection.
    QTest::newRow("password command without a source: no connection")
        << QByteArray() << ""
        << "!false" << int(PopPasswordCommandFailed) << "No password command can run here";
    QTest::newRow("keyring marker without a source: no connection")
        << QByteArray() << ""
        << "! keyring" << int(PopKeyringUnavailable) << "No keyring can be opened here";
    QTest::newRow("token with a blank: no connection") << QByteArray() << "/oauth"
                                                       << "tok en" << int(PopInvalidSetting) << "token";
}

void TstPopClient::loginFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, portSuffix);
    QFETCH(QString, password);
    QFETCH(int, number);
    QFETCH(QString, textPart);
    PopTestServer server;
    QVERIFY(server.listen());
    if (!script.isEmpty())
        server.addScript(script);
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server, server.portText() + portSuffix);
    client.setTimeLimit(2);
    client.setLoginPassword(password);
    QCOMPARE(client.Connect(), number);
    QCOMPARE(notices.entries.size(), 1);
    QVERIFY2(notices.entries[0].text.contains(textPart), qPrintable(notices.entries[0].text));
    QTest::qWait(30);
    if (script.isEmpty())
        QCOMPARE(server.connections(), 0);
    VERIFY_SERVER(server);
}

// The component asks its source for the secret of the account as set, sends what it gives, and
// connects nowhere when the source fails; the process's source stands in for a component's own.
void TstPopClient::secretFromItsSource()
{
    struct Source : SecretSource {
        QList<SecretRequest> asked;
        LoginSecret answer;
        LoginSecret loginSecret(const SecretRequest& request) override
        {
            asked << request;
            return answer;
        }
    };
    Source processSource, ownSource;
    const ScopedSecretSource scoped(&processSource);
    processSource.answer = {"secret", 0, {}};
    ownSource.answer = {{}, PopSignInAgain, QStringLiteral("The sign-in of bob has ended")};
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginWithStat());
    PopClient client;
    setUp(client, server);
    client.setLoginPassword(QStringLiteral("! keyring"));
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(processSource.asked.size(), 1);
    const SecretRequest& request = processSource.asked.first();
    QCOMPARE(request.passwordText, QStringLiteral("! keyring"));
    QCOMPARE(request.serverName, QStringLiteral("127.0.0.1"));
    QCOMPARE(request.loginName, QStringLiteral("bob"));
    QVERIFY(!request.bearerToken);
    client.Abort();

    client.setSecretSource(&ownSource);
    client.setServerPort(server.portText() + QStringLiteral("/oauth"));
    Notices notices;
    notices.watch(client);
    QCOMPARE(client.Connect(), int(PopSignInAgain));
    QCOMPARE(ownSource.asked.size(), 1);
    QVERIFY(ownSource.asked.first().bearerToken);
    QCOMPARE(notices.entries.size(), 1);
    QCOMPARE(notices.entries[0].text, QStringLiteral("The sign-in of bob has ended"));
    QCOMPARE(server.connections(), 1);
}

void TstPopClient::repliesThatNeverEnd_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("number");
    QTest::newRow("line without end") << QByteArray("TOP 1 70") << QByteArray(4096, 'x') << int(PopLineTooLong);
    QTest::newRow("lines without end") << QByteArray("TOP 1 70") << QByteArray("Received: x\r\n")
                                       << int(PopReplyTooLong);
    QTest::newRow("retrieval without end") << QByteArray("RETR 1") << QByteArray(4096, 'y') + "\r\n"
                                           << int(PopReplyTooLong);
}

void TstPopClient::repliesThatNeverEnd()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, pattern);
    QFETCH(int, number);
    PopTestServer server;
    QVERIFY(server.listen());
    Script script = parseScript(loginWithStat() + "C: " + command + "\nS: +OK\n");
    script << sendForever(pattern, 64LL << 20);
    server.addScript(script);
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    PopLimits limits;
    limits.maxLineBytes = 100000;
    limits.maxReplyLines = 5000;
    limits.maxRetrievalBytes = 1 << 20;
    client.setLimits(limits);
    QCOMPARE(client.Connect(), 0);
    const bool lines = command.startsWith("TOP");
    client.setLineMode(lines);
    if (lines)
        client.setCommandText(command);
    else
        client.RetrieveMessage(1);
    int reads = 0;
    while (reads < 100000) {
        ++reads;
        const Read read = notices.call([&] { return readOnce(client); });
        if (!read.more)
            break;
    }
    QCOMPARE(notices.entries.size(), 1);
    QCOMPARE(notices.entries[0].number, number);
    QVERIFY(!client.isConnected());
}

void TstPopClient::unreadReplyIsSkipped()
{
    // A reply the program stopped reading is read to its end before the next command.
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginWithStat() + "C: TOP 1 70\nS: +OK\nS: a\nS: b\nS: .\nC: DELE 1\nS: +OK\nC: QUIT\nS: +OK\n");
    PopClient client;
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    client.setCommandText("TOP 1 70");
    client.setLineMode(true);
    QCOMPARE(readOnce(client).text, QByteArray("a\r\n"));
    QCOMPARE(client.DeleteMessage(1), 0);
    QCOMPARE(client.Disconnect(), 0);
    VERIFY_SERVER(server);
}

void TstPopClient::pipelinedReplies_data()
{
    loginAndFigures_data(); // the replies whole (all at once) and one byte at a time
}

void TstPopClient::pipelinedReplies()
{
    // The server answers only once all three queued lines have come, so they went out together.
    QFETCH(bool, trickle);
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(kPipelinedLogin +
                     "C: LIST\nS: +OK\nS: 1 10\nS: 2 20\nS: 3 30\nS: .\n"
                     "C: TOP 1 70\nC: TOP 2 70\nC: DELE 1\n" +
                     (trickle ? "!slow\n" : "") +
                     "S~ +OK\\r\\nSubject: one\\r\\n\\r\\nbody 1\\r\\n.\\r\\n"
                     "+OK\\r\\nSubject: two\\r\\n..dot\\r\\n.\\r\\n+OK marked\\r\\n\n"
                     "!fast\nC: QUIT\nS: +OK\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.MessageCount(), 3);
    QVERIFY(client.pipelining());
    client.setMessageNumber(1);
    QCOMPARE(client.MessageSize(), 10); // LIST before the queue: it would settle it
    const PopTicket top1 = client.queueCommand("TOP 1 70"), top2 = client.queueCommand("TOP 2 70");
    const PopTicket dele1 = client.queueDeletion(1);
    for (const PopTicket& ticket : {top1, top2, dele1})
        QCOMPARE(ticket.error(), 0);
    QVERIFY(client.replyDue(top1));
    client.setCommandMode(true);
    client.setCommandText(top1);
    QCOMPARE(readLines(client), (QList<QByteArray>{"Subject: one", "", "body 1"}));
    client.setCommandText(top2);
    QCOMPARE(readLines(client), (QList<QByteArray>{"Subject: two", ".dot"}));
    QCOMPARE(client.DeleteMessage(dele1), 0);
    QCOMPARE(client.queuedCommands(), 0);
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY(notices.entries.isEmpty());
    VERIFY_SERVER(server);
}

void TstPopClient::windowFollowsTheServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("messages");
    // Each of the first 40 TOPs answered 15 ms late: the caller waits with its commands out, and
    // the window widens by one for each such reply.
    QTest::newRow("slow at first: it widens") << "slow at first" << 300;
    // A login that looks distant (each of its answers 60 ms late) starts the window at its largest; the
    // server then reads its commands only as it answers them, through buffers of 2 KiB, and takes
    // a millisecond over each of its first 200 TOPs, so the client's writes wait: the window halves,
    // and nothing more goes out until they have passed.
    QTest::newRow("a small receive buffer: it narrows") << "small buffer" << 2500;
}

void TstPopClient::windowFollowsTheServer()
{
    QFETCH(QString, server);
    QFETCH(int, messages);
    PopTestServer pop;
    QVERIFY(pop.listen());
    pop.setAccount("bob", "secret");
    QList<QByteArray> mailbox;
    for (int n = 1; n <= messages; ++n)
        mailbox << "Subject: " + QByteArray::number(n) + "\n\nline\n";
    pop.setMessages(mailbox);
    int slowTops = 0;
    pop.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (server == "slow at first" && line.startsWith("TOP ") && ++slowTops <= 40)
            return Script{pause(15), mailboxAnswer()};
        if (server == "small buffer" && (line == "CAPA" || line.startsWith("USER ") || line.startsWith("PASS ")))
            return Script{pause(60), mailboxAnswer()};
        if (server == "small buffer" && line.startsWith("TOP ") && ++slowTops <= 200)
            return Script{pause(1), mailboxAnswer()};
        return std::nullopt;
    });
    if (server == "small buffer")
        pop.setReceiveBuffer(2048);
    PopClient client;
    setUp(client, pop);
    client.setListAhead(true);
    if (server == "small buffer") {
        // On loopback the system's send buffer would take all 64 KiB of commands at once; a
        // network's takes far less.
        PopLimits limits;
        limits.socketSendBytes = 4096;
        client.setLimits(limits);
    }
    QCOMPARE(client.Connect(), 0);
    QVERIFY(client.pipelining());
    const int first = client.window();
    int widest = first, narrowest = first;
    // As the sweep drives it: TOPs ahead for half the window, each DELE behind its TOP's lines.
    int queued = 0;
    QList<PopTicket> unanswered, tops;
    for (int m = 1; m <= messages; ++m) {
        while (!unanswered.isEmpty() && client.replyDue(unanswered.first()))
            QCOMPARE(client.DeleteMessage(unanswered.takeFirst()), 0);
        for (queued = std::max(queued, m - 1); queued < std::min(messages, m + client.window() / 2 - 1);) {
            tops << client.queueCommand("TOP " + QByteArray::number(++queued) + " 0");
            QCOMPARE(tops.last().error(), 0);
        }
        if (tops.isEmpty())
            client.setCommandText("TOP " + QByteArray::number(m) + " 0");
        else
            client.setCommandText(tops.takeFirst());
        QCOMPARE(readLines(client), (QList<QByteArray>{"Subject: " + QByteArray::number(m), ""}));
        unanswered << client.queueDeletion(m);
        QCOMPARE(unanswered.last().error(), 0);
        widest = std::max(widest, client.window());
        narrowest = std::min(narrowest, client.window());
    }
    while (!unanswered.isEmpty())
        QCOMPARE(client.DeleteMessage(unanswered.takeFirst()), 0);
    QCOMPARE(client.Disconnect(), 0);
    QTRY_VERIFY(pop.messages().isEmpty());
    if (server == "slow at first") {
        QCOMPARE(first, client.limits().window.minCommands);
        QVERIFY2(widest >= first + 30, qPrintable(QString::number(widest)));
    } else {
        QCOMPARE(first, client.limits().window.maxCommands);
        QVERIFY2(narrowest <= first / 2, qPrintable(QString::number(narrowest)));
    }
}

void TstPopClient::pipelinedInterleaved()
{
    // Each reply comes only once the lines queued after the one before it went out, so the client
    // sends while replies are outstanding; a -ERR in the batch ends the pipelining, the batch goes on.
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(kPipelinedLogin + "C: TOP 1 70\nC: TOP 2 70\nS: +OK\nS: Subject: one\nS: .\n"
                                       "C: DELE 1\nC: TOP 3 70\nS: +OK\nS: Subject: two\nS: .\nS: +OK marked\n"
                                       "C: DELE 2\nC: DELE 3\nS: +OK\nS: Subject: three\nS: .\n"
                                       "S: -ERR locked\nS: +OK marked\nC: QUIT\nS: +OK\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    PopTicket top2;
    QCOMPARE(queueTwoTopsAndReadOne(client, top2), QList<QByteArray>{"Subject: one"});
    const PopTicket dele1 = client.queueDeletion(1), top3 = client.queueCommand("TOP 3 70");
    QCOMPARE(dele1.error(), 0);
    QCOMPARE(top3.error(), 0);
    client.setCommandText(top2);
    QCOMPARE(readLines(client), QList<QByteArray>{"Subject: two"});
    const PopTicket dele2 = client.queueDeletion(2), dele3 = client.queueDeletion(3);
    QCOMPARE(dele2.error(), 0);
    QCOMPARE(dele3.error(), 0);
    QCOMPARE(client.DeleteMessage(dele1), 0);
    client.setCommandText(top3);
    QCOMPARE(readLines(client), QList<QByteArray>{"Subject: three"});
    QCOMPARE(client.DeleteMessage(dele2), int(PopServerRefused));
    QVERIFY(client.lastFailureText().contains("locked"));
    QVERIFY(!client.pipelining());
    QCOMPARE(client.DeleteMessage(dele3), 0);
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY(notices.entries.isEmpty());
    VERIFY_SERVER(server);
}

void TstPopClient::queueGoesAheadOnlyWhereAllowed_data()
{
    QTest::addColumn<bool>("pipelining");         // PIPELINING in CAPA
    QTest::addColumn<bool>("refusedFirst");       // a -ERR before the queue
    QTest::addColumn<int>("inFlight");            // PopLimits' bound on commands in flight
    QTest::addColumn<QList<QByteArray>>("ahead"); // what the server has while it holds TOP 1's reply
    const QList<QByteArray> all = {"TOP 1 70", "TOP 2 70", "DELE 1"};
    QTest::newRow("PIPELINING: the queue goes out at once") << true << false << 64 << all;
    QTest::newRow("no PIPELINING: one at a time") << false << false << 64 << QList<QByteArray>{"TOP 1 70"};
    QTest::newRow("after a -ERR: one at a time") << true << true << 64 << QList<QByteArray>{"TOP 1 70"};
    QTest::newRow("two in flight at most") << true << false << 2 << all.first(2);
}

void TstPopClient::queueGoesAheadOnlyWhereAllowed()
{
    QFETCH(bool, pipelining);
    QFETCH(bool, refusedFirst);
    QFETCH(int, inFlight);
    QFETCH(QList<QByteArray>, ahead);
    PopTestServer server;
    QVERIFY(server.listen());
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: a\n\none\n", "Subject: b\n\ntwo\n"});
    if (!pipelining)
        server.setCapabilities({"USER", "TOP"});
    QList<QByteArray> held;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line != "TOP 1 70")
            return std::nullopt;
        QTimer::singleShot(100, &server, [&] {
            held = server.received();
            server.release();
        });
        return Script{hold(), send("+OK\r\nSubject: a\r\n\r\none\r\n.\r\n")};
    });
    PopClient client;
    setUp(client, server);
    PopLimits limits;
    limits.inFlight.commands = inFlight;
    client.setLimits(limits);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.pipelining(), pipelining);
    if (refusedFirst)
        QCOMPARE(client.DeleteMessage(9), int(PopServerRefused));
    const PopTicket top1 = client.queueCommand("TOP 1 70"), top2 = client.queueCommand("TOP 2 70");
    const PopTicket dele1 = client.queueDeletion(1);
    for (const PopTicket& ticket : {top1, top2, dele1})
        QCOMPARE(ticket.error(), 0);
    client.setCommandText(top1);
    QCOMPARE(held.mid(held.indexOf("TOP 1 70")), ahead);
    QCOMPARE(readLines(client), (QList<QByteArray>{"Subject: a", "", "one"}));
    client.setCommandText(top2);
    QCOMPARE(readLines(client), (QList<QByteArray>{"Subject: b", "", "two"}));
    QCOMPARE(client.DeleteMessage(dele1), 0);
    QCOMPARE(client.Disconnect(), 0);
    QTRY_COMPARE(server.messages().size(), 1);
}

void TstPopClient::replyAnsweringNoCommandSent()
{
    // A third reply for two lines in flight: which of the last two answers TOP 2 is not known (a
    // reply that answered nothing may stand before it), so the call that would take it fails, and
    // the DELE queued behind never goes.
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(kPipelinedLogin + "C: TOP 1 70\nC: TOP 2 70\n"
                                       "S~ +OK\\r\\nSubject: one\\r\\n.\\r\\n+OK\\r\\nSubject: two\\r\\n.\\r\\n"
                                       "+OK marked\\r\\n\n");
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    PopTicket top2;
    QCOMPARE(queueTwoTopsAndReadOne(client, top2), QList<QByteArray>{"Subject: one"});
    const PopTicket dele1 = client.queueDeletion(1);
    QCOMPARE(dele1.error(), 0);
    const int raised = notices.call([&] {
        try {
            client.setCommandText(top2);
        } catch (const PopFailure& failure) {
            return failure.number();
        }
        return 0;
    });
    QCOMPARE(raised, int(PopProtocolError));
    QCOMPARE(client.lastFailureText(), QString("The server sent data that answers no command: +OK marked"));
    QCOMPARE(client.DeleteMessage(dele1), int(PopNotConnected));
    QCOMPARE(notices.entries.size(), 1);
    QVERIFY(notices.entries[0].insideCall);
    QVERIFY(!client.isConnected());
    QTest::qWait(30);
    QVERIFY(!server.received().contains("DELE 1"));
    VERIFY_SERVER(server);
}

void TstPopClient::queueSettledByOtherCalls()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(kPipelinedLogin + "C: TOP 1 70\nC: DELE 1\nC: DELE 2\n"
                                       "S: +OK\nS: a\nS: b\nS: .\nS: +OK one\nS: +OK two\n"
                                       "C: DELE 5\nS: -ERR no message 5\nC: DELE 3\nS: +OK three\n"
                                       "C: DELE 6\nS: +OK six\nC: QUIT\nS: +OK\n");
    PopClient client;
    setUp(client, server);
    QCOMPARE(client.Connect(), 0);
    QCOMPARE(client.queueCommand("DELE 1\r\nQUIT").error(), int(PopInvalidSetting));
    const PopTicket top1 = client.queueCommand("TOP 1 70");
    const PopTicket dele1 = client.queueDeletion(1), dele2 = client.queueDeletion(2);
    for (const PopTicket& ticket : {top1, dele1, dele2})
        QCOMPARE(ticket.error(), 0);
    client.setCommandText(top1);
    client.setLineMode(true);
    QCOMPARE(readOnce(client).text, QByteArray("a\r\n"));
    // The rest of TOP 1 and DELE 1's reply are read and dropped; DELE 2's is taken.
    QCOMPARE(client.DeleteMessage(dele2), 0);
    QVERIFY(client.lastFailureText().isEmpty());
    // A ticket is answered once: one whose reply was taken or dropped sends nothing.
    QCOMPARE(client.DeleteMessage(dele2), int(PopInvalidSetting));
    QCOMPARE(client.DeleteMessage(dele1), int(PopInvalidSetting));
    QVERIFY(client.isConnected());
    // A call without a ticket settles the queue first: DELE 5 goes, its refusal is dropped.
    QCOMPARE(client.queueDeletion(5).error(), 0);
    QCOMPARE(client.DeleteMessage(3), 0);
    QCOMPARE(client.queuedCommands(), 0);
    // So does the QUIT: it comes after every DELE queued.
    QCOMPARE(client.queueDeletion(6).error(), 0);
    QCOMPARE(client.Disconnect(), 0);
    QCOMPARE(client.queueDeletion(7).error(), int(PopNotConnected));
    VERIFY_SERVER(server);
}

// Six DELEs go out in one batch to a server that takes its time over each answer: a pause, the
// "+OK", another pause, the rest (each pause well inside the time limit, each answer well inside its
// bound of two limits, the six together far beyond one). Every reply's bound counts from the end of
// the reply before it, so the batch goes through; a reply that drips on past its own bound still
// ends with the time-out.
void TstPopClient::pipelinedRepliesEachHaveTheirBound_data()
{
    QTest::addColumn<int>("drippedAt"); // the DELE whose answer drips without end; 0 for none
    QTest::newRow("slow but steady") << 0;
    QTest::newRow("the third answer dripped") << 3;
}

void TstPopClient::pipelinedRepliesEachHaveTheirBound()
{
    QFETCH(int, drippedAt);
    constexpr int kLimitSeconds = 4;
    const int limitMs = int(kLimitSeconds * 1000 * Probe::timeScale());
    const int pauseMs = limitMs * 6 / 10;
    QByteArray dialogue = kPipelinedLogin;
    for (int n = 1; n <= 6; ++n)
        dialogue += "C: DELE " + QByteArray::number(n) + "\n";
    for (int n = 1; n <= 6 && (!drippedAt || n <= drippedAt); ++n) {
        dialogue += "!pause " + QByteArray::number(pauseMs) + "\nS~ +OK\n";
        if (n == drippedAt)
            dialogue += "!drip " + QByteArray::number(pauseMs) + " .\n";
        else
            dialogue += "!pause " + QByteArray::number(pauseMs) + "\nS:  marked " + QByteArray::number(n) + "\n";
    }
    if (!drippedAt)
        dialogue += "C: QUIT\nS: +OK\n";
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(dialogue);
    PopClient client;
    Notices notices;
    notices.watch(client);
    setUp(client, server);
    client.setTimeLimit(kLimitSeconds);
    QCOMPARE(client.Connect(), 0);
    QList<PopTicket> deletions;
    for (int n = 1; n <= 6; ++n) {
        deletions << client.queueDeletion(n);
        QCOMPARE(deletions.last().error(), 0);
    }
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= 6; ++n) {
        const int expected = n == drippedAt ? int(PopTimedOut) : n > drippedAt && drippedAt ? int(PopNotConnected) : 0;
        QCOMPARE(client.DeleteMessage(deletions[n - 1]), expected);
    }
    if (!drippedAt) {
        QVERIFY(notices.entries.isEmpty());
        QCOMPARE(client.Disconnect(), 0);
    } else {
        QCOMPARE(notices.entries.size(), 1);
        QVERIFY2(notices.entries[0].text.startsWith("The server was too slow"), qPrintable(notices.entries[0].text));
        // The dripped answer had two limits and its pace, not another batch's worth.
        QVERIFY2(clock.elapsed() < (drippedAt + 3) * 4 * limitMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!client.isConnected());
    }
    VERIFY_SERVER(server);
}

void TstPopClient::loginPipelined_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("result");
    const QByteArray plain = QByteArray("\0bob\0secret", 11).toBase64();
    const QByteArray capa = "S: +OK\nC: CAPA\nS: +OK\nS: USER\nS: PIPELINING\nS: .\n";
    // Each script answers only once every line it names before its answers has come.
    QTest::newRow("in the clear: STAT behind PASS") << capa + "C: USER bob\nS: +OK\nC: PASS secret\nC: STAT\n"
                                                              "S: +OK\nS: +OK 0 0\n"
                                                    << false << 0;
    QTest::newRow("in the clear: USER refused, no password sent")
        << capa + "C: USER bob\nS: -ERR [AUTH] Plaintext authentication disallowed\n"
        << false << int(PopLoginRefused);
    QTest::newRow("SASL PLAIN: STAT behind AUTH")
        << QByteArray("S: +OK\nC: CAPA\nS: +OK\nS: SASL PLAIN\nS: PIPELINING\nS: .\nC: AUTH PLAIN " + plain +
                      "\nC: STAT\nS: +OK\nS: +OK 0 0\n")
        << false << 0;
    QTest::newRow("over TLS: USER, PASS and STAT together")
        << capa + "C: USER bob\nC: PASS secret\nC: STAT\nS: +OK\nS: +OK\nS: +OK 0 0\n"
        << true << 0;
    QTest::newRow("PASS refused: STAT went, the login fails")
        << capa + "C: USER bob\nS: +OK\nC: PASS secret\nC: STAT\nS: -ERR [AUTH] Authentication failed.\n"
                  "S: -ERR log in first\n"
        << false << int(PopLoginRefused);
}

void TstPopClient::loginPipelined()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, tls);
    QFETCH(int, result);
    PopTestServer server;
    QVERIFY(server.listen());
    QTemporaryDir certs;
    const QByteArray savedCa = qgetenv("MAILSHELL_CA_FILE");
    if (tls) {
        QCOMPARE(makeTestCertificates(certs.path(), TestCert::Valid), QString());
        QVERIFY(server.setTlsFiles(certs.filePath("server.pem"), certs.filePath("server.key")));
        server.setImplicitTls(true);
        qputenv("MAILSHELL_CA_FILE", QFile::encodeName(certs.filePath("ca.pem")));
    }
    server.addScript(script);
    PopClient client;
    setUp(client, server, server.portText() + (tls ? "/tls" : ""));
    client.setTimeLimit(5);
    QCOMPARE(client.Connect(), result);
    qputenv("MAILSHELL_CA_FILE", savedCa);
    QCOMPARE(client.security().encrypted, tls);
    QTest::qWait(30);
    if (result == PopLoginRefused && !script.contains("C: PASS"))
        QVERIFY(!server.received().contains("PASS secret"));
    client.Abort();
    VERIFY_SERVER(server);
}

namespace {

// A server of blocking sockets, as simple servers are: it reads one line, writes its whole reply,
// and only then reads the next line. Small socket buffers make its writes wait for the client
// and its reading stop meanwhile. Every call of it is bounded by a time-out.
class BlockingServer {
public:
    BlockingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BlockingServer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // The lines answered, and what went wrong on the server's side.
    int answered() const { return m_answered; }
    QString problem() const { return m_problem; }

    static constexpr int kTopLines = 16384; // of 64 bytes: 1 MiB a TOP

private:
    void serve()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) {
            m_problem = QStringLiteral("no connection came");
            return;
        }
        const int peer = ::accept(m_listener, nullptr, nullptr);
        const timeval limit{10, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const QByteArray top = "+OK\r\n" + (QByteArray(62, 't') + "\r\n").repeated(kTopLines) + ".\r\n";
        if (!sendAll(peer, "+OK ready\r\n"))
            return finish(peer);
        QByteArray input;
        for (;;) {
            const qsizetype lf = input.indexOf('\n');
            if (lf < 0) {
                char buffer[4096];
                const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    m_problem = got < 0 ? QStringLiteral("reading timed out") : QString();
                    return finish(peer);
                }
                input.append(buffer, got);
                continue;
            }
            const QByteArray line = input.left(lf).trimmed();
            input.remove(0, lf + 1);
            QByteArray reply = "+OK\r\n";
            if (line == "CAPA")
                reply = "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";
            else if (line == "STAT")
                reply = "+OK 8 0\r\n";
            else if (line.startsWith("TOP "))
                reply = top;
            if (!sendAll(peer, reply))
                return finish(peer);
            ++m_answered;
            if (line == "QUIT")
                return finish(peer);
        }
    }
    bool sendAll(int peer, const QByteArray& bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t sent = ::send(peer, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (sent <= 0) {
                m_problem = QStringLiteral("writing timed out: the client stopped reading");
                return false;
            }
            at += sent;
        }
        return true;
    }
    void finish(int peer) { ::close(peer); }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_answered{0};
    QString m_problem;
};

} // namespace

void TstPopClient::fullBuffersBothWays()
{
    // Megabytes of commands queued ahead meet a server that stops reading while it writes a reply
    // the client has not read: the client must keep reading while its lines wait to go out.
    BlockingServer server;
    PopClient client;
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(QString::number(server.port()));
    client.setLoginName(QStringLiteral("bob"));
    client.setLoginPassword(QStringLiteral("secret"));
    client.setTimeLimit(20);
    PopLimits limits;
    limits.inFlight = {100000, qsizetype(64) << 20};
    client.setLimits(limits);
    QCOMPARE(client.Connect(), 0);
    // More of both than the kernel's buffers on loopback hold (a few MiB each way).
    const int kTops = 16;
    const QByteArray noop = "NOOP " + QByteArray(1000, 'n');
    QList<QByteArray> lines;
    for (int m = 1; m <= kTops; ++m) {
        lines << "TOP " + QByteArray::number(m) + " 70";
        for (int i = 0; i < 1000; ++i)
            lines << noop;
    }
    QList<PopTicket> tickets;
    for (const QByteArray& line : lines) {
        tickets << client.queueCommand(line);
        QCOMPARE(tickets.last().error(), 0);
    }
    qint64 topBytes = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        client.setCommandText(tickets[i]); // NOOP: its status line only
        if (line.startsWith("TOP"))
            for (const QByteArray& data : readLines(client))
                topBytes += data.size() + 2;
    }
    QCOMPARE(topBytes, qint64(kTops) * BlockingServer::kTopLines * 64);
    QCOMPARE(client.Disconnect(), 0);
    QCOMPARE(server.problem(), QString());
}

QTEST_GUILESS_MAIN(TstPopClient)
#include "tst_popclient.moc"
