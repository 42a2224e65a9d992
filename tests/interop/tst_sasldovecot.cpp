// Logins against a real Dovecot on 127.0.0.1 with SCRAM, PLAIN, USER/PASS and OAuth 2.0 tokens
// (its oauth2 passdb asks a token endpoint the test runs), on a server without TLS, after STLS and
// with TLS from the first byte; refused and expired tokens, a server with no mechanism for the
// account, the password commands, the SCRAM downgrade, and every mail tool's window logging in with
// SCRAM, with a token and with a password command.
#include "CommandScript.h"
#include "DovecotFixture.h"
#include "DovrikWindow.h"
#include "PindleWindow.h"
#include "PurgerWindow.h"
#include "SkelbyWindow.h"
#include "TestClock.h"
#include "TokenEndpoint.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "signin/AccountSecrets.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

const QString kUser = QStringLiteral("anna");
const QString kPassword = QString::fromUtf8("p\xc3\xa4 ss:word");
const QByteArray kToken = "ya29.good-token_0123456789";
const QByteArray kExpiredToken = "ya29.expired-token";
// Long enough that the AUTH line cannot carry it: it goes after the server's "+ ".
const QByteArray kLongToken = "ya29." + QByteArray(400, 'L');
const QList<QByteArray> kMessages = {"From: a@example.org\nTo: b@example.org\nSubject: one\n\nbody\n"};

// The mechanism of the first login in a part of Dovecot's log ("method=SCRAM-SHA-256"); empty when
// none is there.
QString loginMethod(const QString& log)
{
    static const QRegularExpression login(QStringLiteral("Login: user=<[^>]*>, method=([A-Z0-9-]+)"));
    return login.match(log).captured(1);
}

struct Notices {
    QStringList texts;
    void watch(PopClient& client)
    {
        QObject::connect(&client, &PopClient::LastError, [this](int number, const QString& text, int) {
            texts << QString::number(number) + u' ' + text;
        });
    }
};

} // namespace

class TstSaslDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mechanisms_data();
    void mechanisms();
    void refusals_data();
    void refusals();
    void passwordCommands_data();
    void passwordCommands();
    void scramDowngradeRefused();
    void everyToolSignsIn_data();
    void everyToolSignsIn();

private:
    int login(PopClient& client, const QString& port, const QString& password);
    QString script(const QString& name, const QByteArray& body);

    TokenEndpoint m_endpoint;
    DovecotFixture m_tls;   // STLS on its plain port, and a TLS port
    DovecotFixture m_plain; // no TLS at all
    QTemporaryDir m_scripts;
    // The programs' secret source, as their start-up gives it: password commands run.
    AccountSecrets m_secrets;
    ScopedSecretSource m_source{&m_secrets};
};

void TstSaslDovecot::initTestCase()
{
    if (!DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    QVERIFY(m_scripts.isValid());
    QVERIFY(m_endpoint.start());
    m_endpoint.setToken(kToken, kUser);
    m_endpoint.setToken(kExpiredToken, kUser, false);
    m_endpoint.setToken(kLongToken, kUser);
    m_tls.setTokenEndpoint(m_endpoint.url());
    m_plain.setTokenEndpoint(m_endpoint.url());
    QVERIFY2(m_tls.start({{kUser, kPassword, kMessages}}), qPrintable(m_tls.errorText()));
    QVERIFY2(m_plain.start({{kUser, kPassword, kMessages}}, DovecotFixture::Cert::Valid, false),
             qPrintable(m_plain.errorText()));
    qputenv("MAILSHELL_CA_FILE", m_tls.caFile().toLocal8Bit());
}

int TstSaslDovecot::login(PopClient& client, const QString& port, const QString& password)
{
    client.setTimeLimit(100);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(port);
    client.setLoginName(kUser);
    client.setLoginPassword(password);
    return client.Connect();
}

QString TstSaslDovecot::script(const QString& name, const QByteArray& body)
{
    return writeCommandScript(m_scripts.path(), name, body);
}

void TstSaslDovecot::mechanisms_data()
{
    QTest::addColumn<QString>("offered");      // Dovecot's auth_mechanisms; empty: the default
    QTest::addColumn<QString>("withPassword"); // the mechanism a password account uses
    QTest::addColumn<QString>("withToken");    // the token account's, or "302" for none
    QTest::newRow("all: SCRAM-SHA-256 and OAUTHBEARER") << ""
                                                        << "SCRAM-SHA-256"
                                                        << "OAUTHBEARER";
    QTest::newRow("SCRAM-SHA-1 and XOAUTH2") << "plain login scram-sha-1 xoauth2"
                                             << "SCRAM-SHA-1"
                                             << "XOAUTH2";
    QTest::newRow("PLAIN, and nothing for a token") << "plain login"
                                                    << "PLAIN"
                                                    << "302";
}

void TstSaslDovecot::mechanisms()
{
    QFETCH(QString, offered);
    QFETCH(QString, withPassword);
    QFETCH(QString, withToken);
    const auto restore = qScopeGuard([this] {
        m_tls.setMechanisms({});
        m_plain.setMechanisms({});
    });
    if (!offered.isEmpty()) {
        QVERIFY2(m_tls.setMechanisms(offered), qPrintable(m_tls.errorText()));
        QVERIFY2(m_plain.setMechanisms(offered), qPrintable(m_plain.errorText()));
    }
    const struct {
        DovecotFixture* server;
        QString port;
        const char* protection;
    } ways[] = {
        {&m_plain, QString::number(m_plain.pop3Port()), "plain"},
        {&m_tls, QString::number(m_tls.pop3Port()) + "/stls", "STLS"},
        {&m_tls, QString::number(m_tls.pop3sPort()) + "/tls", "TLS"},
    };
    for (const auto& way : ways) {
        for (const bool token : {false, true}) {
            const QString expected = token ? withToken : withPassword;
            PopClient client;
            Notices notices;
            notices.watch(client);
            const qsizetype mark = way.server->logText().size();
            const int rc =
                login(client, way.port + (token ? "/oauth" : ""), token ? QString::fromLatin1(kToken) : kPassword);
            const QString what = QStringLiteral("%1 port, %2: %3")
                                     .arg(way.protection, token ? "token" : "password", notices.texts.join(u'\n'));
            if (expected == "302") {
                QVERIFY2(rc == PopNoLoginMechanism, qPrintable(what));
                continue;
            }
            QVERIFY2(rc == 0, qPrintable(what));
            QCOMPARE(client.security().encrypted, way.server == &m_tls);
            QCOMPARE(client.MessageCount(), 1);
            QCOMPARE(client.Disconnect(), 0);
            QTRY_COMPARE(loginMethod(way.server->logText().mid(mark)), expected);
        }
    }
}

void TstSaslDovecot::refusals_data()
{
    QTest::addColumn<QString>("port"); // suffix after the plain port of the TLS server
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password, SCRAM")
        << ""
        << "wrong" << int(PopLoginRefused) << "Login refused (SCRAM-SHA-256): [AUTH] Authentication failed.";
    QTest::newRow("refused token") << "/oauth"
                                   << "ya29.never-issued" << int(PopLoginRefused)
                                   << "Login refused (OAUTHBEARER): the token is invalid or has expired (status "
                                      "invalid_token): [AUTH] Authentication failed.";
    QTest::newRow("expired token") << "/stls/oauth" << QString::fromLatin1(kExpiredToken) << int(PopLoginRefused)
                                   << "Login refused (OAUTHBEARER): the token is invalid or has expired";
    QTest::newRow("password as a token") << "/oauth" << kPassword << int(PopInvalidSetting) << "blank";
    QTest::newRow("token as a password") << "" << QString::fromLatin1(kToken) << int(PopLoginRefused)
                                         << "Login refused (SCRAM-SHA-256)";
}

void TstSaslDovecot::refusals()
{
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(int, number);
    QFETCH(QString, text);
    PopClient client;
    Notices notices;
    notices.watch(client);
    QCOMPARE(login(client, QString::number(m_tls.pop3Port()) + port, password), number);
    QCOMPARE(notices.texts.size(), 1);
    QVERIFY2(notices.texts[0].contains(text), qPrintable(notices.texts[0]));
    QVERIFY(!client.isConnected());
}

void TstSaslDovecot::passwordCommands_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    const QByteArray password = kPassword.toUtf8();
    QTest::newRow("prints the password") << QByteArray("printf '%s\\n' '" + password + "'") << "" << 0 << "";
    QTest::newRow("prints a token") << QByteArray("echo " + kToken) << "/oauth" << 0 << "";
    QTest::newRow("prints a long token") << QByteArray("echo " + kLongToken) << "/tls/oauth" << 0 << "";
    QTest::newRow("fails") << QByteArray("echo '" + password + "'; exit 1") << "" << int(PopPasswordCommandFailed)
                           << "failed (exit status 1)";
    QTest::newRow("hangs") << QByteArray("sleep 30") << "" << int(PopPasswordCommandFailed) << "did not end";
    QTest::newRow("prints nothing") << QByteArray("exit 0") << "/oauth" << int(PopPasswordCommandFailed)
                                    << "printed nothing";
    QTest::newRow("prints a very long line") << QByteArray("head -c 100000 /dev/zero | tr '\\0' t") << "/oauth"
                                             << int(PopPasswordCommandFailed) << "longer than 16384 bytes";
}

void TstSaslDovecot::passwordCommands()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, port);
    QFETCH(int, number);
    QFETCH(QString, text);
    const QString command = script(QString::fromLatin1(QTest::currentDataTag()), body);
    QVERIFY(!command.isEmpty());
    PopClient client;
    Notices notices;
    notices.watch(client);
    const qsizetype mark = m_tls.logText().size();
    const int requests = m_endpoint.requests();
    const QString portNumber = QString::number(port.startsWith("/tls") ? m_tls.pop3sPort() : m_tls.pop3Port());
    QCOMPARE(login(client, portNumber + port, u'!' + command), number);
    if (number == 0) {
        QCOMPARE(client.MessageCount(), 1);
        QCOMPARE(client.Disconnect(), 0);
        QTRY_COMPARE(loginMethod(m_tls.logText().mid(mark)),
                     port.isEmpty() ? QString("SCRAM-SHA-256") : QString("OAUTHBEARER"));
        return;
    }
    QCOMPARE(notices.texts.size(), 1);
    QVERIFY2(notices.texts[0].contains(text), qPrintable(notices.texts[0]));
    QVERIFY(!notices.texts[0].contains(kPassword));
    // No connection was made: the server's log has nothing new, the token endpoint was not asked.
    QTest::qWait(200);
    QCOMPARE(m_tls.logText().mid(mark), QString());
    QCOMPARE(m_endpoint.requests(), requests);
}

void TstSaslDovecot::scramDowngradeRefused()
{
    const auto restore = qScopeGuard([this] { m_tls.setMechanisms({}); });
    const QString port = QString::number(m_tls.pop3Port());
    PopClient window;
    Notices notices;
    notices.watch(window);
    QCOMPARE(login(window, port, kPassword), 0);
    QCOMPARE(window.Disconnect(), 0);
    // The same server and port now offer PLAIN only (as when someone in between edits CAPA).
    QVERIFY2(m_tls.setMechanisms("plain login"), qPrintable(m_tls.errorText()));
    const qsizetype mark = m_tls.logText().size();
    QCOMPARE(login(window, port, kPassword), int(PopNoLoginMechanism));
    QVERIFY2(notices.texts.join(u'\n').contains("offered SCRAM before"), qPrintable(notices.texts.join(u'\n')));
    QTest::qWait(300);
    QVERIFY2(!m_tls.logText().mid(mark).contains("user=<anna>"), qPrintable(m_tls.logText().mid(mark)));
    // A window of its own has no such memory, and logs in with the best that is offered.
    PopClient other;
    QCOMPARE(login(other, port, kPassword), 0);
    QCOMPARE(other.Disconnect(), 0);
    QTRY_COMPARE(loginMethod(m_tls.logText().mid(mark)), QString("PLAIN"));
}

void TstSaslDovecot::everyToolSignsIn_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("way");
    for (const char* tool : {"Pindle", "Skelby", "Dovrik", "Quassel", "Quorvel"})
        for (const char* way : {"SCRAM", "token", "command"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(tool, way))) << tool << way;
}

void TstSaslDovecot::everyToolSignsIn()
{
    QFETCH(QString, tool);
    QFETCH(QString, way);
    m_tls.setMessages(kUser, kMessages);
    QTemporaryDir folder;
    setProgramPlace(folder.path(), tool);
    qputenv("MAILSHELL_DROP_FOLDER", folder.path().toLocal8Bit());
    const auto restore = qScopeGuard([] {
        setProgramPlace({}, {});
        qunsetenv("MAILSHELL_DROP_FOLDER");
    });
    std::unique_ptr<MailToolWindow> w;
    if (tool == "Pindle")
        w = std::make_unique<pindle::PindleWindow>();
    else if (tool == "Skelby")
        w = std::make_unique<skelby::SkelbyWindow>();
    else if (tool == "Dovrik") {
        auto dovrik = std::make_unique<dovrik::DovrikWindow>();
        dovrik->setClock(std::make_unique<TestClock>());
        w = std::move(dovrik);
    } else {
        auto purger =
            std::make_unique<purgers::PurgerWindow>(tool == "Quassel" ? purgers::kQuassel : purgers::kQuorvel);
        // Quorvel deletes up to its maximum whatever the mailbox holds; Dovecot ends a session
        // after 22 refusals in a row.
        if (purger->txt_MB_Nb_M)
            purger->txt_MB_Nb_M->setText("1");
        w = std::move(purger);
    }
    w->show();
    const QString port = QString::number(m_tls.pop3Port());
    QString password = kPassword;
    QString expected = QStringLiteral("SCRAM-SHA-256");
    if (way == "token") {
        password = QString::fromLatin1(kToken);
        expected = QStringLiteral("OAUTHBEARER");
    } else if (way == "command") {
        const QString command = script("print-password", "printf '%s\\n' '" + kPassword.toUtf8() + "'");
        password = u'!' + command;
    }
    w->txt_Svr->setText("127.0.0.1");
    w->txt_Usr->setText(kUser);
    w->txt_Psw->setText(password);
    w->txt_Prt->setText(way == "token" ? port + "/oauth" : port);
    const qsizetype mark = m_tls.logText().size();
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY2(!w->lbl_StatusE->isVisible(), qPrintable(w->lbl_StatusE->text()));
    QTRY_COMPARE(loginMethod(m_tls.logText().mid(mark)), expected);
    // The tools that delete did their work: the mailbox is empty; the tester only counted.
    if (tool != "Pindle")
        QTRY_VERIFY(m_tls.messages(kUser).isEmpty());
    // The password box still holds what was typed, never the command's output.
    QCOMPARE(w->txt_Psw->text(), password);
}

QTEST_MAIN(TstSaslDovecot)
#include "tst_sasldovecot.moc"
