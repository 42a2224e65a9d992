// The sign-in end to end with real parts: the tests' authorization server (oidc-provider) on
// 127.0.0.1, the browser that follows its pages (opened through the launcher, as the desktop's
// browser is), GNOME Keyring on a private D-Bus session, and Dovecot whose oauth2 passdb checks
// the tokens at the server's introspection endpoint: first sign-in, logins with a kept and a
// refreshed token, rotation, a revoked grant, a wrong state, a redirect that never comes, a
// cancel, a PKCE challenge that does not match, a refusal, the provider down or answering
// garbage, keyring passwords, two programs refreshing one account at once, and a locked keyring.
// With MAILSHELL_TEST_KEYRING=none the same session has no Secret Service, and every path that
// needs one says so and loses nothing.
#include "AuthServer.h"
#include "DovecotFixture.h"
#include "KeyringSession.h"
#include "TestBrowser.h"
#include "core/pop/PopClient.h"
#include "core/pop/PopErrors.h"
#include "signin/AccountSecrets.h"
#include "signin/Keyring.h"
#include "signin/OAuthExchange.h"
#include "signin/SignIn.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

const QString kUser = QStringLiteral("anna");
const QString kServer = QStringLiteral("127.0.0.1");
const QString kPassword = QStringLiteral("Si-anna-pass-3301");

// A server on 127.0.0.1 that answers every HTTP request with the same bytes.
class GarbageServer : public QTcpServer {
public:
    explicit GarbageServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

private:
    QByteArray m_answer;
};

struct Finished {
    int error = -1;
    QString text;
};

} // namespace

class TstSignIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstSignInAndLogins();
    void rotatedRefreshTokenKept();
    void browserAnswers_data();
    void browserAnswers();
    void cancelEndsTheWaitAtOnce();
    void providerDownOrGarbage_data();
    void providerDownOrGarbage();
    void refreshFailures_data();
    void refreshFailures();
    void keyringPassword();
    void twoProgramsRefreshAtOnce();
    void revokedGrant();
    void lockedKeyring();

private:
    bool keyring() const { return m_kind == KeyringSession::Kind::Keyring; }
    Provider testProvider() const;
    Finished signIn(TestBrowser& browser, const QList<Provider>& providers, const QString& user,
                    QList<QStringList>* openerStarts = nullptr);
    Finished signIn(TestBrowser::Mode mode, const QList<Provider>& providers, const QString& user = kUser);
    int login(AccountSecrets& secrets, const QString& user, const QString& port, QString* text = nullptr);
    SignInRecord storedSignIn(const QString& user = kUser) const;

    KeyringSession::Kind m_kind = KeyringSession::Kind::Keyring;
    KeyringSession m_session;
    AuthServer m_auth;
    DovecotFixture m_dovecot;
};

void TstSignIn::initTestCase()
{
    QString why;
    if (!KeyringSession::available(&why) || !AuthServer::available(&why) || !DovecotFixture::available())
        QSKIP(qPrintable(why.isEmpty() ? QStringLiteral("Dovecot is not installed") : why));
    m_kind = KeyringSession::kindFromEnvironment();
    QVERIFY2(m_session.start(m_kind), qPrintable(m_session.errorText()));
    QCOMPARE(Keyring::available(), keyring());
    QVERIFY2(m_auth.start(), qPrintable(m_auth.errorText()));
    m_dovecot.setTokenEndpoint(m_auth.introspectionUrl(), QStringLiteral("sub"));
    QVERIFY2(m_dovecot.start({{kUser, kPassword, {"Subject: one\r\n\r\nbody\r\n"}}, {"bert", kPassword, {}}}),
             qPrintable(m_dovecot.errorText()));
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(m_dovecot.caFile()));
}

Provider TstSignIn::testProvider() const
{
    Provider provider;
    provider.name = QStringLiteral("testprovider");
    provider.servers = {kServer};
    provider.issuer = m_auth.issuer();
    provider.scope = QStringLiteral("pop3");
    provider.clientId = AuthServer::clientId();
    return provider;
}

Finished TstSignIn::signIn(TestBrowser& browser, const QList<Provider>& providers, const QString& user,
                           QList<QStringList>* openerStarts)
{
    BrowserLauncher opener(browser);
    ScopedLauncher scoped(&opener);
    SignIn signIn;
    Finished result;
    connect(&signIn, &SignIn::finished, this, [&result](int error, const QString& text) { result = {error, text}; });
    signIn.start(providers, kServer, user, PopClient::timeScale());
    // The browser too has seen the redirect's page, when it was opened and went that far.
    (void)QTest::qWaitFor(
        [&] {
            return result.error >= 0 &&
                   (browser.done || opener.openerStarts.isEmpty() || browser.mode == TestBrowser::Mode::Ignore);
        },
        20000);
    if (openerStarts)
        *openerStarts = opener.openerStarts;
    return result;
}

Finished TstSignIn::signIn(TestBrowser::Mode mode, const QList<Provider>& providers, const QString& user)
{
    TestBrowser browser(user, mode);
    return signIn(browser, providers, user);
}

int TstSignIn::login(AccountSecrets& secrets, const QString& user, const QString& port, QString* text)
{
    PopClient client;
    client.setSecretSource(&secrets);
    client.setServerName(kServer);
    client.setServerPort(port);
    client.setLoginName(user);
    client.setLoginPassword(QString::fromUtf16(kKeyringMarker));
    client.setTimeLimit(10);
    QString noticed;
    connect(&client, &PopClient::LastError, this, [&noticed](int, const QString& said) { noticed = said; });
    const int rc = client.Connect();
    if (rc == 0)
        return client.Disconnect();
    if (text)
        *text = noticed;
    return rc;
}

SignInRecord TstSignIn::storedSignIn(const QString& user) const
{
    const KeyringResult read = Keyring().read(keyringKey(KeyringEntry::SignIn, kServer, user));
    return readSignInRecord(read.bytes).value_or(SignInRecord{});
}

void TstSignIn::firstSignInAndLogins()
{
    const Finished done = signIn(TestBrowser::Mode::SignIn, {testProvider()});
    const QString port = QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth");
    AccountSecrets secrets;
    QString text;
    if (!keyring()) {
        QCOMPARE(done.error, int(PopKeyringUnavailable));
        QVERIFY2(done.text.contains(u"no Secret Service"), qPrintable(done.text));
        QCOMPARE(login(secrets, kUser, port, &text), int(PopKeyringUnavailable));
        QVERIFY2(text.contains(u"no Secret Service"), qPrintable(text));
        return;
    }
    QVERIFY2(done.error == 0, qPrintable(done.text));
    QCOMPARE(done.text,
             QStringLiteral("Signed in: anna at 127.0.0.1 with testprovider; the keyring keeps the sign-in"));
    const SignInRecord record = storedSignIn();
    QVERIFY(!record.refreshToken.isEmpty());
    QCOMPARE(record.tokenEndpoint, m_auth.tokenEndpoint());
    QCOMPARE(record.clientId, AuthServer::clientId());

    qint64 nowMs = 0;
    secrets.setClock([&nowMs] { return nowMs; });
    QCOMPARE(login(secrets, kUser, port, &text), 0);
    QCOMPARE(secrets.refreshes(), 1);
    // The access token is kept until a minute before its 600 s are over.
    nowMs = (600 - AccountSecrets::kTokenMarginSeconds - 1) * 1000LL;
    QCOMPARE(login(secrets, kUser, port + QStringLiteral("/stls")), 0);
    QCOMPARE(secrets.refreshes(), 1);
    nowMs += 2000;
    QCOMPARE(login(secrets, kUser, port), 0);
    QCOMPARE(secrets.refreshes(), 2);
    QVERIFY(m_dovecot.logText().contains(u"method=OAUTHBEARER"));
}

void TstSignIn::rotatedRefreshTokenKept()
{
    if (!keyring())
        QSKIP("needs the keyring");
    const QByteArray before = storedSignIn().refreshToken;
    QVERIFY(!before.isEmpty());
    AccountSecrets secrets;
    QCOMPARE(login(secrets, kUser, QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth")), 0);
    const QByteArray after = storedSignIn().refreshToken;
    QVERIFY(!after.isEmpty());
    QVERIFY(after != before);
    // Refresh tokens never pass for access tokens at the POP3 server.
    QCOMPARE(QJsonDocument::fromJson(m_auth.introspect(after)).object().value(u"active").toBool(), false);
}

void TstSignIn::browserAnswers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("textPart");
    QTest::addColumn<QList<int>>("redirectStatuses");
    QTest::newRow("a wrong state first: refused, the right one taken")
        << int(TestBrowser::Mode::WrongStateFirst) << 0 << "Signed in" << QList<int>{400, 200};
    QTest::newRow("a redirect that never comes") << int(TestBrowser::Mode::Ignore) << int(PopSignInTimedOut)
                                                 << "No answer came from the browser within 5 minutes" << QList<int>{};
    QTest::newRow("PKCE: the challenge is not the verifier's")
        << int(TestBrowser::Mode::SwapChallenge) << int(PopSignInRefused) << "would not give the tokens (invalid_grant"
        << QList<int>{200};
    QTest::newRow("the user refuses at the provider") << int(TestBrowser::Mode::Deny) << int(PopSignInRefused)
                                                      << "did not sign you in (access_denied" << QList<int>{200};
}

void TstSignIn::browserAnswers()
{
    if (!keyring())
        QSKIP("the sign-in stops before the browser without a keyring (firstSignInAndLogins)");
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(QString, textPart);
    QFETCH(QList<int>, redirectStatuses);
    TestBrowser browser(QStringLiteral("carla"), TestBrowser::Mode(mode));
    QList<QStringList> openerStarts;
    const Finished result = signIn(browser, {testProvider()}, QStringLiteral("carla"), &openerStarts);
    QVERIFY2(browser.failure.isEmpty(), qPrintable(browser.failure));
    QVERIFY2(result.text.contains(textPart), qPrintable(result.text));
    QCOMPARE(result.error, error);
    QCOMPARE(browser.redirectStatuses, redirectStatuses);
    // The opener was given the listener's start address only, which sent the browser on to the
    // request: with the challenge only, and the redirect to this machine's loopback.
    QCOMPARE(openerStarts.size(), 1);
    const QUrl start(openerStarts.first().at(1));
    QCOMPARE(start.toString(QUrl::RemovePort), QStringLiteral("http://127.0.0.1/signin"));
    if (TestBrowser::Mode(mode) != TestBrowser::Mode::Ignore) {
        const QString url = browser.authorizationRequest.toString(QUrl::FullyEncoded);
        QVERIFY(url.startsWith(m_auth.issuer().toString()));
        QVERIFY(url.contains(u"state=") && url.contains(u"code_challenge_method=S256"));
        QVERIFY(url.contains(u"redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
        QVERIFY(url.contains(u"offline_access") && url.contains(u"prompt=consent"));
    }
    if (redirectStatuses.contains(200) && error == 0)
        QVERIFY(browser.lastRedirectPage.contains("You may close this window"));
    QCOMPARE(storedSignIn(QStringLiteral("carla")).refreshToken.isEmpty(), error != 0);
    QVERIFY(Keyring().remove(keyringKey(KeyringEntry::SignIn, kServer, QStringLiteral("carla"))));
}

void TstSignIn::cancelEndsTheWaitAtOnce()
{
    if (!keyring())
        QSKIP("needs the keyring");
    TestBrowser browser(kUser, TestBrowser::Mode::Ignore);
    BrowserLauncher opener(browser);
    ScopedLauncher scoped(&opener);
    SignIn signIn;
    QSignalSpy finished(&signIn, &SignIn::finished);
    signIn.start({testProvider()}, kServer, kUser, 1.0);
    QTRY_COMPARE(browser.opened.size(), 1);
    QElapsedTimer clock;
    clock.start();
    signIn.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), int(PopSignInCancelled));
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!signIn.running());
}

void TstSignIn::providerDownOrGarbage_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: nothing listens
    QTest::addColumn<QString>("textPart");
    QTest::newRow("down") << QByteArray() << "could not be reached";
    QTest::newRow("garbage") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{garbage!") << "not JSON";
    QTest::newRow("another issuer")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 31\r\n\r\n{\"issuer\":\"https://x.invalid\"}")
        << "names another issuer";
}

void TstSignIn::providerDownOrGarbage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, textPart);
    GarbageServer garbage(answer);
    Provider provider = testProvider();
    provider.issuer = garbage.url();
    if (answer.isEmpty())
        garbage.close();
    const Finished done = signIn(TestBrowser::Mode::SignIn, {provider});
    QCOMPARE(done.error, int(PopSignInProviderFailed));
    QVERIFY2(done.text.contains(textPart), qPrintable(done.text));
}

void TstSignIn::refreshFailures_data()
{
    QTest::addColumn<QByteArray>("answer"); // of the token endpoint; empty: nothing listens
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("textPart");
    QTest::newRow("provider down") << QByteArray() << int(PopTokenRefreshFailed) << "could not be reached";
    QTest::newRow("garbage") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                             << int(PopTokenRefreshFailed) << "not a token (HTTP 200)";
    QTest::newRow("invalid_grant")
        << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 25\r\n\r\n{\"error\":\"invalid_grant\"}")
        << int(PopSignInAgain) << "sign in again in Ledgrin";
    QTest::newRow("another refusal")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 26\r\n\r\n{\"error\":\"invalid_client\"}")
        << int(PopTokenRefreshFailed) << "refused (invalid_client)";
}

void TstSignIn::refreshFailures()
{
    if (!keyring())
        QSKIP("needs the keyring");
    QFETCH(QByteArray, answer);
    QFETCH(int, error);
    QFETCH(QString, textPart);
    GarbageServer garbage(answer);
    if (answer.isEmpty())
        garbage.close();
    const QByteArray refresh = "Si-refresh-token-8812";
    const QString key = keyringKey(KeyringEntry::SignIn, kServer, QStringLiteral("dora"));
    QVERIFY(Keyring().write(key, writeSignInRecord({QStringLiteral("testprovider"),
                                                    QUrl(garbage.url().toString() + QStringLiteral("/token")),
                                                    AuthServer::clientId(),
                                                    {},
                                                    refresh})));
    AccountSecrets secrets;
    QString text;
    QCOMPARE(
        login(secrets, QStringLiteral("dora"), QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth"), &text),
        error);
    QVERIFY2(text.contains(textPart), qPrintable(text));
    QVERIFY(text.contains(u"nothing was sent"));
    QVERIFY(!text.contains(QString::fromLatin1(refresh)));
    // A failed refresh keeps the sign-in as it was.
    QCOMPARE(readSignInRecord(Keyring().read(key).bytes)->refreshToken, refresh);
    QVERIFY(Keyring().remove(key));
}

void TstSignIn::keyringPassword()
{
    AccountSecrets secrets;
    const QString port = QString::number(m_dovecot.pop3Port());
    QString text;
    if (!keyring()) {
        QCOMPARE(login(secrets, kUser, port, &text), int(PopKeyringUnavailable));
        return;
    }
    const QString key = keyringKey(KeyringEntry::Password, kServer, kUser);
    QVERIFY(Keyring().write(key, kPassword.toUtf8()));
    QCOMPARE(login(secrets, kUser, port), 0);
    QCOMPARE(login(secrets, QStringLiteral("bert"), port, &text), int(PopKeyringSecretMissing));
    QCOMPARE(text, QStringLiteral("The keyring holds no password for bert at 127.0.0.1: type the password again in "
                                  "Ledgrin; nothing was sent"));
    QCOMPARE(login(secrets, QStringLiteral("bert"), port + QStringLiteral("/oauth"), &text),
             int(PopKeyringSecretMissing));
    QVERIFY2(text.contains(u"holds no sign-in for bert at 127.0.0.1: sign in in Ledgrin"), qPrintable(text));
    QVERIFY(Keyring().remove(key));
}

// Two programs whose kept tokens ran out refresh the same account at the same time. The provider
// rotates refresh tokens and ends the whole sign-in when a rotated-out one comes back, so every
// refresh must take the one the other program stored last.
void TstSignIn::twoProgramsRefreshAtOnce()
{
    if (!keyring())
        QSKIP("needs the keyring");
    const int rounds = 8;
    QList<QProcess*> programs;
    for (int i = 0; i < 2; ++i) {
        auto* program = new QProcess(this);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(SIGNIN_REFRESHER), {kServer, kUser, QString::number(rounds)});
        programs << program;
    }
    for (QProcess* program : programs) {
        QVERIFY(program->waitForFinished(60000));
        const QByteArray out = program->readAllStandardOutput();
        QCOMPARE(out, QByteArray("0\n").repeated(rounds));
        QCOMPARE(program->exitCode(), 0);
    }
    qDeleteAll(programs);
    AccountSecrets secrets;
    QCOMPARE(login(secrets, kUser, QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth")), 0);
}

void TstSignIn::revokedGrant()
{
    if (!keyring())
        QSKIP("needs the keyring");
    QVERIFY(m_auth.revoke(storedSignIn().refreshToken));
    AccountSecrets secrets;
    QString text;
    QCOMPARE(login(secrets, kUser, QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth"), &text),
             int(PopSignInAgain));
    QVERIFY2(text.startsWith(u"The sign-in of anna at 127.0.0.1 has ended (revoked or expired; 127.0.0.1 said "
                             "invalid_grant"),
             qPrintable(text));
    QVERIFY(text.endsWith(u"sign in again in Ledgrin; nothing was sent"));
    // Signing in again mends it.
    QCOMPARE(signIn(TestBrowser::Mode::SignIn, {testProvider()}).error, 0);
    QCOMPARE(login(secrets, kUser, QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth")), 0);
}

// Last: the tests have no prompt to unlock it again.
void TstSignIn::lockedKeyring()
{
    if (!keyring())
        QSKIP("needs the keyring");
    QVERIFY(m_session.lock());
    AccountSecrets secrets;
    QString text;
    QCOMPARE(login(secrets, kUser, QString::number(m_dovecot.pop3Port()) + QStringLiteral("/oauth"), &text),
             int(PopKeyringUnavailable));
    QVERIFY2(text.contains(u"locked"), qPrintable(text));
    const Finished done = signIn(TestBrowser::Mode::SignIn, {testProvider()}, QStringLiteral("erik"));
    QCOMPARE(done.error, int(PopKeyringUnavailable));
    QVERIFY2(done.text.contains(u"locked"), qPrintable(done.text));
}

QTEST_GUILESS_MAIN(TstSignIn)
#include "tst_signin.moc"
