#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>

class QProcess;

namespace mstest {

// The tests' OAuth 2.0 authorization server (tests/support/oidc/server.js, oidc-provider from npm
// at the lockfile's versions, installed by scripts/install-test-provider.sh into the build's
// test-provider folder) on 127.0.0.1 at a free port: the authorization code flow with PKCE for the
// native client "mailshell-test", refresh token rotation, revocation, and introspection for the
// resource client "dovecot" (access tokens only). Its sign-in page takes any login name, which is
// the token's "sub". Stops (by its process id) when destroyed.
class AuthServer {
public:
    AuthServer();
    ~AuthServer();
    AuthServer(const AuthServer&) = delete;
    AuthServer& operator=(const AuthServer&) = delete;

    // Whether node and the installed provider are there (tests skip without them, saying why).
    static bool available(QString* why);
    // Before start(): a file where the server notes every state, authorization code, PKCE verifier
    // and token that passes its endpoints, for tests that look for them elsewhere.
    void setRecordFile(const QString& path) { m_recordFile = path; }
    // What it noted so far: each kind ("state", "code", "code_verifier", "access_token",
    // "refresh_token") with its distinct values.
    QMap<QString, QSet<QByteArray>> recorded() const;

    // Starts it; access tokens last `accessSeconds`. False with errorText() when it does not start
    // within about 15 s.
    bool start(int accessSeconds = 600);
    void stop();
    QString errorText() const { return m_error; }

    QUrl issuer() const { return m_issuer; }
    QUrl tokenEndpoint() const;
    static QString clientId() { return QStringLiteral("mailshell-test"); }
    // A providers file (SignIn.json) with this server as "testprovider" for the server 127.0.0.1.
    QByteArray providersFile() const;
    // The introspection address with the resource client's credentials, for Dovecot.
    QString introspectionUrl() const;

    // Revokes a token at the revocation endpoint (RFC 7009), as the native client; true when the
    // server answered 200.
    bool revoke(const QByteArray& token) const;
    // The introspection of a token as the resource client sees it: the JSON answer.
    QByteArray introspect(const QByteArray& token) const;

private:
    std::unique_ptr<QProcess> m_process;
    QUrl m_issuer;
    QByteArray m_resourceSecret;
    QString m_recordFile;
    QString m_error;
};

} // namespace mstest
