#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "TestCertificates.h"

class QProcess;
class QTemporaryDir;

namespace mstest {

// One mailbox on the test server.
struct DovecotUser {
    QString name;
    QString password;
    QList<QByteArray> messages; // in serving order, any line ends
};

// A private Dovecot POP3 server on 127.0.0.1 for one test: its own folder under /tmp, test CA,
// server certificate, users, maildirs and free ports. Several fixtures may run side by side, in
// one process or many. Works as root (mail and login processes run as nobody) and as a normal
// user (everything runs as that user). Nothing it starts outlives it.
class DovecotFixture {
public:
    using Cert = TestCert;

    // Does nothing until start().
    DovecotFixture();
    // Stops the server and removes the folder.
    ~DovecotFixture();
    DovecotFixture(const DovecotFixture&) = delete;
    DovecotFixture& operator=(const DovecotFixture&) = delete;

    // The SASL mechanisms offered unless setMechanisms() says otherwise (Dovecot's names): SCRAM for
    // every user (derived from the passwords at each login), PLAIN and LOGIN (USER/PASS too); with
    // a token endpoint also XOAUTH2 and OAUTHBEARER.
    static QString defaultMechanisms(bool withTokens);

    // Before start(): a token introspection endpoint (TokenEndpoint::url()). The server then also
    // offers XOAUTH2 and OAUTHBEARER, whose tokens it checks there (its oauth2 passdb); passwords
    // never pass for tokens, nor tokens for passwords.
    // The introspection answer's attribute that names the POP3 user: "username" for the tests'
    // TokenEndpoint, "sub" for an OpenID Connect provider.
    void setTokenEndpoint(const QString& url, const QString& usernameAttribute = QStringLiteral("username"))
    {
        m_tokenUrl = url;
        m_tokenUserAttribute = usernameAttribute;
    }
    // The SASL mechanisms to offer (Dovecot's lower-case names, blank-separated; empty: the
    // default). Before start(), or while the server runs: then the configuration is written again
    // and reloaded, and this returns once a new connection's CAPA lists them (false after about
    // 10 s otherwise, with errorText()).
    bool setMechanisms(const QString& mechanisms);

    // Whether the dovecot and openssl programs are installed (tests skip without them).
    static bool available();

    // Creates the folder, certificates, configuration, users and maildirs, starts Dovecot and waits
    // (at most about 10 s) until it greets on the plain port and accepts on the TLS port. With
    // stls false the server has no TLS at all: no STLS in CAPA and no implicit-TLS port. A running
    // server is stopped and replaced. User names are matched exactly (case included) and a password
    // may hold any characters. The greeting is "+OK Dovecot <instanceName()> ready.". False with
    // errorText() on failure.
    bool start(const QList<DovecotUser>& users, Cert cert = Cert::Valid, bool stls = true);
    // Stops the server and ends open sessions (SIGTERM, then SIGKILL after a bounded wait; Dovecot
    // itself takes about 1.1 s). The folder stays for messages() and logText() until the fixture is
    // destroyed or started again.
    void stop();
    // Whether the server process is running.
    bool isRunning() const;
    // Process id of the Dovecot master, 0 when not running.
    qint64 processId() const;
    // Dovecot's instance_name; its processes are titled "dovecot-<instance>/...".
    QString instanceName() const { return m_instance; }

    // Plain POP3 port (offers STLS when started with stls).
    quint16 pop3Port() const { return m_pop3Port; }
    // Implicit-TLS POP3 port; 0 when started without TLS.
    quint16 pop3sPort() const { return m_pop3sPort; }
    // PEM file of the test CA that signs the Valid, WrongHost and Expired certificates (written
    // only when started with TLS).
    QString caFile() const;
    // PEM file of the server's certificate.
    QString serverCertFile() const;
    // The fixture's private folder (empty before start()).
    QString folder() const;

    // Why start() failed, with the tail of Dovecot's log.
    QString errorText() const { return m_error; }
    // Dovecot's log so far, including anything it wrote to stderr.
    QString logText() const;

    // What is left in a user's maildir, in serving order, as stored (LF line ends). Deletions
    // show only after the session that made them has ended with QUIT.
    QList<QByteArray> messages(const QString& user) const;
    // Replaces a user's mailbox; call between sessions, the server may keep running.
    void setMessages(const QString& user, const QList<QByteArray>& messages);

private:
    bool prepareFolder(const QList<DovecotUser>& users, Cert cert, bool stls);
    bool writeConfig(bool stls);
    bool launch(bool stls, bool* portClash);
    bool waitReady(bool stls);
    // The SASL line of a new connection's CAPA ("SASL PLAIN ..."), empty when none came.
    QByteArray saslLine() const;
    int signalInstance(int signal) const;
    void killLeftovers();
    QString maildir(const QString& user) const;
    QString readAll(const QString& path) const;
    QString logTail() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_instance;
    QHash<QString, QString> m_homes; // user name -> home folder
    quint16 m_pop3Port = 0;
    quint16 m_pop3sPort = 0;
    uint m_mailUid = 0;
    uint m_mailGid = 0;
    QString m_systemUser;
    QString m_systemGroup;
    int m_nextMessage = 0;
    bool m_stls = true;
    QString m_tokenUrl;
    QString m_tokenUserAttribute;
    QString m_mechanisms;
    QString m_error;
};

} // namespace mstest
