// The POP3 component and Pindle against a real Dovecot on 127.0.0.1, plain and TLS, with a test CA
// made at test time.
#include "DovecotFixture.h"
#include "PindleWindow.h"
#include "core/pop/PopClient.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mailshell;
using mstest::DovecotFixture;
using mstest::DovecotUser;

namespace {

const QList<QByteArray> kMessages = {
    "From: a@example.org\nTo: b@example.org\nSubject: one\n\nfirst body\n",
    "From: c@example.org\nTo: d@example.org\nSubject: two\n\n..dotted line\nsecond body\n",
};

QList<DovecotUser> users()
{
    return {{"anna", "s3cret pass:word", kMessages}};
}

qint64 crlfSize(const QByteArray& message)
{
    return message.size() + message.count('\n');
}

struct Account {
    QString port;
    QString password = QStringLiteral("s3cret pass:word");
};

int login(PopClient& client, const Account& account)
{
    client.setTimeLimit(60);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(account.port);
    client.setLoginName(QStringLiteral("anna"));
    client.setLoginPassword(account.password);
    return client.Connect();
}

} // namespace

class TstDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void plainServer();
    void tlsServer();
    void certificatesThatDoNotVerify_data();
    void certificatesThatDoNotVerify();
    void pindleOverTls();

private:
    DovecotFixture m_tls;
};

void TstDovecot::initTestCase()
{
    if (!DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    QVERIFY2(m_tls.start(users()), qPrintable(m_tls.errorText()));
    qputenv("MAILSHELL_CA_FILE", m_tls.caFile().toLocal8Bit());
}

void TstDovecot::plainServer()
{
    DovecotFixture plain;
    QVERIFY2(plain.start(users(), DovecotFixture::Cert::Valid, false), qPrintable(plain.errorText()));
    const QString port = QString::number(plain.pop3Port());
    PopClient client;
    // A bare port on a server without STLS: plain POP3.
    QCOMPARE(login(client, {port}), 0);
    QVERIFY(!client.security().encrypted);
    QCOMPARE(client.MessageCount(), 2);
    QCOMPARE(client.MailboxSize(), crlfSize(kMessages[0]) + crlfSize(kMessages[1]));
    client.setMessageNumber(2);
    QCOMPARE(client.MessageSize(), crlfSize(kMessages[1]));
    client.setCommandText("TOP 2 70");
    client.setLineMode(true);
    QByteArray reply;
    for (client.setReadLength(1024), reply += client.ReadText(); client.MoreToRead() && client.ReadLength() > 0;
         client.setReadLength(1024), reply += client.ReadText()) {
    }
    QVERIFY2(reply.contains("Subject: two\r\n\r\n..dotted line\r\nsecond body\r\n"), reply.constData());
    QCOMPARE(client.Disconnect(), 0);

    // STLS required against a server without it: refused before any login.
    const qsizetype mark = plain.logText().size();
    QCOMPARE(login(client, {port + "/stls"}), int(PopStlsNotOffered));
    QTest::qWait(300);
    QVERIFY2(!plain.logText().mid(mark).contains("user=<anna>"), qPrintable(plain.logText().mid(mark)));

    // A wrong password: Dovecot's own text.
    QStringList notices;
    QObject::connect(&client, &PopClient::LastError,
                     [&](int n, const QString& text, int) { notices << QString::number(n) + u' ' + text; });
    QCOMPARE(login(client, {port, "wrong"}), int(PopLoginRefused));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains("[AUTH] Authentication failed."), qPrintable(notices[0]));
    // What a login attempt leaves in the log, so that its absence above means something.
    QTRY_VERIFY(plain.logText().mid(mark).contains("user=<anna>"));
}

void TstDovecot::tlsServer()
{
    PopClient client;
    const QString port = QString::number(m_tls.pop3Port());
    const struct {
        QString port;
        bool viaStls;
    } ways[] = {{port, true}, {port + "/stls", true}, {QString::number(m_tls.pop3sPort()) + "/tls", false}};
    QStringList notices;
    QObject::connect(&client, &PopClient::LastError, [&](int, const QString& text, int) { notices << text; });
    for (const auto& way : ways) {
        QVERIFY2(login(client, {way.port}) == 0, qPrintable(notices.join(u'\n')));
        QVERIFY(client.security().encrypted);
        QCOMPARE(client.security().viaStls, way.viaStls);
        QVERIFY(client.security().peerSubject.contains("localhost"));
        QCOMPARE(client.MessageCount(), 2);
        QCOMPARE(client.Disconnect(), 0);
    }
    // Deletions are final only after QUIT, and a retrieval reads the message as served.
    QCOMPARE(login(client, {port}), 0);
    QCOMPARE(client.DeleteMessage(1), 0);
    client.Abort();
    QCOMPARE(login(client, {port}), 0);
    QCOMPARE(client.MessageCount(), 2);
    client.setLineMode(false);
    client.RetrieveMessage(2);
    QByteArray message;
    do {
        client.setReadLength(1024);
        message += client.ReadText();
    } while (client.MoreToRead() && client.ReadLength() >= 1024);
    QByteArray expected = kMessages[1];
    expected.replace("\n", "\r\n");
    QCOMPARE(message, expected);
    QVERIFY(client.ReplyTerminated());
    QCOMPARE(client.DeleteMessage(1), 0);
    QCOMPARE(client.Disconnect(), 0);
    QTRY_COMPARE(m_tls.messages("anna").size(), 1);
    m_tls.setMessages("anna", kMessages);
}

void TstDovecot::certificatesThatDoNotVerify_data()
{
    QTest::addColumn<int>("cert");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong host") << int(DovecotFixture::Cert::WrongHost) << true << "host name";
    QTest::newRow("expired") << int(DovecotFixture::Cert::Expired) << true << "expired";
    QTest::newRow("self-signed") << int(DovecotFixture::Cert::SelfSigned) << true << "self-signed";
    QTest::newRow("test CA not trusted") << int(DovecotFixture::Cert::Valid) << false << "issuer";
}

void TstDovecot::certificatesThatDoNotVerify()
{
    QFETCH(int, cert);
    QFETCH(bool, trustCa);
    QFETCH(QString, reason);
    DovecotFixture* server = &m_tls;
    DovecotFixture own;
    if (DovecotFixture::Cert(cert) != DovecotFixture::Cert::Valid) {
        QVERIFY2(own.start(users(), DovecotFixture::Cert(cert)), qPrintable(own.errorText()));
        server = &own;
    }
    if (!trustCa)
        qunsetenv("MAILSHELL_CA_FILE");
    PopClient client;
    QStringList notices;
    QObject::connect(&client, &PopClient::LastError, [&](int, const QString& text, int) { notices << text; });
    const qsizetype mark = server->logText().size();
    const QString plainPort = QString::number(server->pop3Port());
    for (const QString& port : {plainPort, plainPort + "/stls", QString::number(server->pop3sPort()) + "/tls"}) {
        notices.clear();
        QCOMPARE(login(client, {port}), int(PopCertificateRejected));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(reason, Qt::CaseInsensitive), qPrintable(notices[0]));
    }
    qputenv("MAILSHELL_CA_FILE", m_tls.caFile().toLocal8Bit());
    // The password never went out: the server saw no login at all.
    QTest::qWait(300);
    QVERIFY2(!server->logText().mid(mark).contains("user=<anna>"), qPrintable(server->logText().mid(mark)));
}

void TstDovecot::pindleOverTls()
{
    pindle::PindleWindow w;
    w.show();
    w.txt_Svr->setText("127.0.0.1");
    w.txt_Usr->setText("anna");
    w.txt_Psw->setText("s3cret pass:word");
    w.txt_Prt->setText(QString::number(m_tls.pop3Port()) + "/stls");
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(w.txt_MB_Nb->text(), QString("   2"));
    const QString tip = w.lbl_StatusH->toolTip();
    QVERIFY2(tip.contains("Encrypted with TLS") && tip.contains("after STLS") && tip.contains("localhost") &&
                 tip.contains("verified"),
             qPrintable(tip));
}

QTEST_MAIN(TstDovecot)
#include "tst_dovecot.moc"
