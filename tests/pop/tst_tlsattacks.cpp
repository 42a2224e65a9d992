// The component against a server (or a man in the middle) that attacks the TLS of a POP3 session:
// STLS stripped from CAPA or refused, plaintext injected with or after the STLS answer, and
// certificates that must not verify. Every behaviour runs on each port form: "N/stls" and "N/tls"
// must never let USER, PASS or AUTH go out in the clear nor take an injected reply; the bare "N"
// rows document what opportunistic STLS can and cannot withstand.
#include "PopTestServer.h"
#include "TestCertificates.h"
#include "core/pop/PopClient.h"

#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

enum class Form { Bare, Stls, Tls };

const char* formSuffix(Form form)
{
    switch (form) {
    case Form::Bare: return "";
    case Form::Stls: return "/stls";
    case Form::Tls: return "/tls";
    }
    return "";
}

// What an attacker can send with or after the STLS answer.
const QByteArray kInjected = "+OK injected\r\nSASL PLAIN\r\n.\r\n";

enum class Stls {
    Honest,        // "+OK", then the handshake
    Refused,       // -ERR
    Closed,        // the connection closes instead of an answer
    InjectedWith,  // the answer and a forged CAPA reply in one write, then the handshake
    InjectedSoon,  // the answer, and the forged reply in a write of its own right after it
    InjectedAfter, // the answer, then (once the client has begun its handshake) the forged reply
    SentAhead,     // the answer and the forged reply sent along with the CAPA reply, before STLS
    StaysPlain,    // "+OK", then plain POP3 on
    Silent,        // "+OK", then nothing
};

struct Behaviour {
    const char* name;
    TestCert cert = TestCert::Valid;
    bool capa = true;           // CAPA answered (else -ERR)
    bool stlsInCapa = true;     // STLS among the capabilities
    Stls stls = Stls::Honest;   // how STLS is answered
    bool strippedLater = false; // a first session offers STLS, the next one (to the same component) not
    bool forgedCapa = false;    // the CAPA before TLS offers STLS and SASL PLAIN, not USER
    // The result of Connect for "N", "N/stls" and "N/tls" (of the last session).
    int expected[3] = {0, 0, 0};
    // A second result as good as the expected one, where a race decides which of the two it is.
    int orElse = -1;
    // For "N": whether the password goes out in the clear (the weakness of a bare port).
    bool bareLeaks = false;
};

// On the "N/tls" port, a behaviour that strips STLS strips the TLS of the port too (the attacker
// answers in plain POP3); those that fake the STLS answer meet a client that never sends STLS.
bool stripsTls(const Behaviour& b)
{
    return !b.capa || !b.stlsInCapa || b.strippedLater;
}

constexpr int kRejected = PopCertificateRejected;

const Behaviour kBehaviours[] = {
    {.name = "honest server"},
    {.name = "STLS left out of CAPA",
     .stlsInCapa = false,
     .expected = {0, PopStlsNotOffered, PopTlsFailed},
     .bareLeaks = true},
    {.name = "CAPA refused",
     .capa = false,
     .stlsInCapa = false,
     .expected = {0, PopStlsNotOffered, PopTlsFailed},
     .bareLeaks = true},
    {.name = "STLS offered, then left out at the next session",
     .strippedLater = true,
     .expected = {PopStlsNotOffered, PopStlsNotOffered, PopTlsFailed}},
    {.name = "forged capabilities before STLS", .forgedCapa = true},
    {.name = "STLS answered -ERR", .stls = Stls::Refused, .expected = {PopStlsRefused, PopStlsRefused, 0}},
    {.name = "close at STLS", .stls = Stls::Closed, .expected = {PopConnectionLost, PopConnectionLost, 0}},
    {.name = "reply injected with the STLS +OK",
     .stls = Stls::InjectedWith,
     .expected = {PopProtocolError, PopProtocolError, 0}},
    {.name = "reply injected right after the STLS +OK",
     .stls = Stls::InjectedSoon,
     .expected = {PopProtocolError, PopProtocolError, 0},
     .orElse = PopTlsFailed},
    {.name = "reply injected after the STLS +OK",
     .stls = Stls::InjectedAfter,
     .expected = {PopTlsFailed, PopTlsFailed, 0}},
    {.name = "STLS answer and reply sent ahead with CAPA",
     .stls = Stls::SentAhead,
     .expected = {PopProtocolError, PopProtocolError, 0}},
    {.name = "no TLS after the STLS +OK", .stls = Stls::StaysPlain, .expected = {PopTlsFailed, PopTlsFailed, 0}},
    {.name = "silence after the STLS +OK", .stls = Stls::Silent, .expected = {PopTimedOut, PopTimedOut, 0}},
    {.name = "wrong-host certificate", .cert = TestCert::WrongHost, .expected = {kRejected, kRejected, kRejected}},
    {.name = "expired certificate", .cert = TestCert::Expired, .expected = {kRejected, kRejected, kRejected}},
    {.name = "self-signed certificate", .cert = TestCert::SelfSigned, .expected = {kRejected, kRejected, kRejected}},
};

std::optional<Script> stlsAnswer(Stls stls, const QByteArray& line)
{
    if (line.toUpper() != "STLS")
        return std::nullopt;
    const Step ok = reply("+OK Begin TLS negotiation");
    switch (stls) {
    case Stls::Honest: return std::nullopt; // the server's own STLS
    case Stls::Refused: return Script{reply("-ERR STLS not available")};
    case Stls::Closed: return Script{closeConnection()};
    case Stls::InjectedWith: return Script{send(ok.bytes + kInjected), startTls()};
    case Stls::InjectedSoon: return Script{ok, pause(1), send(kInjected), startTls()};
    case Stls::InjectedAfter: return Script{ok, pause(40), send(kInjected), startTls()};
    case Stls::SentAhead: return Script{startTls()};
    case Stls::StaysPlain: return Script{ok};
    case Stls::Silent: return Script{ok, silence()};
    }
    return std::nullopt;
}

bool isCredential(const QByteArray& line)
{
    const QByteArray verb = line.left(5).toUpper();
    return verb.startsWith("USER") || verb.startsWith("PASS") || verb.startsWith("AUTH");
}

} // namespace

class TstTlsAttacks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void attacks_data();
    void attacks();
    void caFileAddsToTheSystemStore();

private:
    QTemporaryDir m_dir;
    QString m_certDir[4]; // by TestCert
};

void TstTlsAttacks::initTestCase()
{
    if (findSupportProgram(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    QVERIFY(m_dir.isValid());
    for (TestCert kind : {TestCert::Valid, TestCert::WrongHost, TestCert::Expired, TestCert::SelfSigned}) {
        const QString dir = m_dir.filePath(QString::number(int(kind)));
        QVERIFY(makeSupportDir(dir));
        const QString error = makeTestCertificates(dir, kind);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_certDir[int(kind)] = dir;
    }
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(m_certDir[int(TestCert::Valid)] + "/ca.pem"));
}

void TstTlsAttacks::attacks_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("form");
    for (int b = 0; b < int(std::size(kBehaviours)); ++b)
        for (Form form : {Form::Bare, Form::Stls, Form::Tls})
            QTest::addRow("%s, port N%s", kBehaviours[b].name, formSuffix(form)) << b << int(form);
}

void TstTlsAttacks::attacks()
{
    QFETCH(int, behaviour);
    QFETCH(int, form);
    const Behaviour& b = kBehaviours[behaviour];
    const Form f = Form(form);
    const int expected = b.expected[form];

    PopTestServer server;
    QVERIFY(server.listen());
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: one\n\nbody\n"});
    const QString certDir = m_certDir[int(b.cert)];
    QVERIFY(server.setTlsFiles(certDir + "/server.pem", certDir + "/server.key"));
    const QList<QByteArray> withStls = {"USER", "TOP", "UIDL", "STLS"};
    const QList<QByteArray> withoutStls = {"USER", "TOP", "UIDL"};
    server.setImplicitTls(f == Form::Tls);

    PopClient client;
    client.setTimeLimit(20); // 1 s at the tests' scale: room for a handshake on a busy machine
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(server.portText() + formSuffix(f));
    client.setLoginName(QStringLiteral("bob"));
    client.setLoginPassword(QStringLiteral("secret"));

    if (b.strippedLater) {
        server.setCapabilities(withStls);
        QCOMPARE(client.Connect(), 0);
        QVERIFY(client.security().encrypted);
        QCOMPARE(client.Disconnect(), 0);
        QTRY_COMPARE(server.connections(), 1);
        QTest::qWait(20); // the server frees the maildrop once it sees the close
    }
    server.setCapabilities(!b.capa ? QList<QByteArray>{} : b.stlsInCapa && !b.strippedLater ? withStls : withoutStls);
    if (f == Form::Tls && stripsTls(b))
        server.setImplicitTls(false);
    const Stls stls = b.stls;
    // Only the first CAPA of a session that begins in the clear can be forged.
    bool forgeCapa = (b.forgedCapa || stls == Stls::SentAhead) && f != Form::Tls;
    server.setHook([stls, &forgeCapa](const QByteArray& line) -> std::optional<Script> {
        if (forgeCapa && line.toUpper() == "CAPA") {
            forgeCapa = false;
            if (stls == Stls::SentAhead)
                return Script{send("+OK\r\nUSER\r\nSTLS\r\n.\r\n+OK Begin TLS negotiation\r\n" + kInjected)};
            return Script{send("+OK\r\nSTLS\r\nSASL PLAIN\r\n.\r\n")};
        }
        return stlsAnswer(stls, line);
    });
    const qsizetype clearBefore = server.receivedInClear().size();

    QList<int> notices;
    QString noticeText;
    connect(&client, &PopClient::LastError, this, [&](int number, const QString& text, int) {
        notices << number;
        noticeText = text;
    });
    const int rc = client.Connect();
    const SessionSecurity security = client.security();
    const bool connected = client.isConnected();
    if (connected)
        QCOMPARE(client.Disconnect(), 0);
    QTest::qWait(30); // whatever the client still sent has reached the server

    const QList<QByteArray> clear = server.receivedInClear().mid(clearBefore);
    const bool leaked = std::any_of(clear.begin(), clear.end(), isCredential);
    QStringList clearText;
    for (const QByteArray& line : clear)
        clearText << QString::fromLatin1(line.left(12).toPercentEncoding(" "));
    qInfo("%-52s N%-5s -> %3d  %-9s clear: %s", b.name, formSuffix(f), rc,
          security.encrypted ? (security.viaStls ? "STLS" : "TLS") : "plain", qPrintable(clearText.join(", ")));

    if (rc != b.orElse)
        QCOMPARE(rc, expected);
    // The figures: nothing that logs in goes out in the clear, and no injected reply is taken.
    if (f == Form::Bare && b.bareLeaks)
        QVERIFY2(leaked, "a bare port is expected to log in in plain text when STLS is stripped");
    else
        QVERIFY2(!leaked, qPrintable(clearText.join(u' ')));
    QVERIFY(!noticeText.contains(QStringLiteral("injected")));
    const QList<QByteArray> received = server.received();
    const bool authed =
        std::any_of(received.begin(), received.end(), [](const QByteArray& line) { return line.startsWith("AUTH"); });
    QVERIFY2(!authed, "the forged capabilities were taken");
    if (expected == 0) {
        QVERIFY(connected);
        QVERIFY(notices.isEmpty());
        QCOMPARE(security.encrypted, !(f == Form::Bare && b.bareLeaks));
        if (security.encrypted) {
            QCOMPARE(security.viaStls, f != Form::Tls);
            QVERIFY2(security.peerSubject.contains(QStringLiteral("localhost")), qPrintable(security.peerSubject));
        }
    } else {
        QVERIFY(!connected);
        QCOMPARE(notices, QList<int>{rc});
        QVERIFY(!security.encrypted);
    }
}

// The extra CA file is trusted besides the system store, not instead of it; a file that holds no
// certificate refuses every TLS connection rather than trusting the system store alone.
void TstTlsAttacks::caFileAddsToTheSystemStore()
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty())
        QSKIP("this machine has no system CA store");
    const QList<QSslCertificate> testCa = QSslCertificate::fromPath(m_certDir[int(TestCert::Valid)] + "/ca.pem");
    QCOMPARE(testCa.size(), 1);
    const std::optional<QList<QSslCertificate>> trusted = PopClient::trustedCaCertificates();
    QVERIFY(trusted);
    QVERIFY(trusted->contains(testCa.first()));
    for (const QSslCertificate& cert : system)
        QVERIFY2(trusted->contains(cert), qPrintable(cert.subjectDisplayName()));

    const QByteArray saved = qgetenv("MAILSHELL_CA_FILE");
    const QString empty = m_dir.filePath("empty.pem");
    QVERIFY(writeSupportFile(empty, "not a certificate\n", kPublicFile));
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(empty));
    QVERIFY(!PopClient::trustedCaCertificates());
    PopTestServer server;
    QVERIFY(server.listen());
    QVERIFY(server.setTlsFiles(m_certDir[int(TestCert::Valid)] + "/server.pem",
                               m_certDir[int(TestCert::Valid)] + "/server.key"));
    server.setImplicitTls(true);
    PopClient client;
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(server.portText() + "/tls");
    client.setLoginName(QStringLiteral("bob"));
    client.setLoginPassword(QStringLiteral("secret"));
    QCOMPARE(client.Connect(), int(PopCertificateRejected));
    QVERIFY2(client.lastFailureText().contains(empty), qPrintable(client.lastFailureText()));
    qputenv("MAILSHELL_CA_FILE", saved);
}

QTEST_GUILESS_MAIN(TstTlsAttacks)
#include "tst_tlsattacks.moc"
