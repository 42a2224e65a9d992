#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <optional>

namespace mstest {

// One thing the server does in a conversation.
struct Step {
    enum class Kind {
        Expect,      // the client's next line (without CR LF) must equal `bytes`
        ExpectAny,   // the client's next line, whatever it is
        Send,        // send `bytes` as they are
        Close,       // close the connection
        Silence,     // say nothing more; wait for the client to go
        Pause,       // wait `count` milliseconds
        SendForever, // send `bytes` over and over until the client goes (stops by itself at `count` bytes)
        Slow,        // from here on, send one byte at a time
        Fast,        // from here on, send whole steps again
        Hold,        // wait until the test calls release()
        StartTls,    // begin the server's side of a TLS handshake and wait until it is done
        Drip,        // send `bytes` one byte every `count` milliseconds, round and round, until the client goes
        Mailbox,     // in a hook's script: the mailbox's own answer to the line the hook was given
    };
    Kind kind = Kind::Send;
    QByteArray bytes;
    qint64 count = 0;
};
using Script = QList<Step>;

// Step makers; reply() appends CR LF.
Step expect(const QByteArray& line);
Step expectAny();
Step send(const QByteArray& bytes);
Step reply(const QByteArray& line);
Step closeConnection();
Step silence();
Step pause(int ms);
Step sendForever(const QByteArray& pattern, qint64 maxBytes = 256LL << 20);
Step slow();
Step fast();
Step hold();
Step startTls();
Step drip(const QByteArray& pattern, int intervalMs);
Step mailboxAnswer();

// Reads a dialogue written one step a line:
//   S: text     the server sends text + CR LF      S~ text   the server sends text as it is
//   C: text     the client must send text          C: *      any line
//   !close  !silence  !slow  !fast  !pause N  !hold  !forever text  !tls  !drip N text
// Texts take the escapes \r \n \t \\ \xHH. Lines that are empty or start with # are skipped.
Script parseScript(const QByteArray& dialogue);

class PopSession;

// The suite's own POP3 server for tests and the demo, always on 127.0.0.1. It runs in the thread
// that made it, driven by that thread's event loop, so a synchronous client waiting in a local
// event loop is served meanwhile.
//
// Two modes:
// - Script: each connection plays the next queued script, checked to the byte. A mismatch, an
//   unexpected connection and steps left unplayed are reported by problems().
// - Mailbox: a real POP3 maildrop (USER/PASS, AUTH PLAIN, CAPA, STAT, LIST, UIDL, TOP, RETR, DELE,
//   RSET, NOOP, QUIT) over the messages given; deletions take effect at QUIT only. A hook may answer
//   any command line with a script of its own, for faults a real server will not produce.
class PopTestServer : public QObject {
    Q_OBJECT
public:
    explicit PopTestServer(QObject* parent = nullptr);
    ~PopTestServer() override;

    // Listens on 127.0.0.1 (port 0: an ephemeral port).
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString portText() const { return QString::number(port()); }

    // --- script mode ---
    void addScript(const Script& script);
    void addScript(const QByteArray& dialogue) { addScript(parseScript(dialogue)); }

    // --- mailbox mode ---
    void setAccount(const QByteArray& user, const QByteArray& password);
    // Messages in any line ends; they are served with CR LF.
    void setMessages(const QList<QByteArray>& messages);
    // The messages left (deletions apply at a QUIT), with CR LF line ends.
    QList<QByteArray> messages() const;
    void setGreeting(const QByteArray& line) { m_greeting = line; }
    // What a connection plays in place of the greeting line (silence, unsolicited bytes, a close);
    // the mailbox answers commands once the script has played. An empty script restores the line.
    void setGreetingScript(const Script& script) { m_greetingScript = script; }
    // CAPA lines; an empty list makes CAPA answer -ERR.
    void setCapabilities(const QList<QByteArray>& lines) { m_capabilities = lines; }
    // The least seconds between two logins: announced in CAPA as "LOGIN-DELAY n", and a right
    // login sooner than that after the last one is refused with [LOGIN-DELAY]. The server waits
    // n seconds times `scale` (a test's time scale); 0 turns it off.
    void setLoginDelay(int seconds, double scale = 1.0)
    {
        m_loginDelaySeconds = seconds;
        m_loginDelayScale = scale;
    }
    // At most this many messages a session: STAT, LIST and the message numbers see the first ones
    // only, as some providers serve a few hundred a session (0: all).
    void setMessagesPerSession(qsizetype count) { m_messagesPerSession = count; }
    // As if a session had logged in just now: the login delay counts from here.
    void noteLoginNow() { m_lastLogin.start(); }
    // Logins refused with [LOGIN-DELAY] so far.
    int loginsDelayed() const { return m_loginsDelayed; }
    // While on, every right login is refused with [IN-USE], as if another session held the
    // mailbox (a session of this server holds it too, from its login to its end).
    void setMailboxInUse(bool on) { m_mailboxInUse = on; }
    using Hook = std::function<std::optional<Script>(const QByteArray& line)>;
    void setHook(Hook hook) { m_hook = std::move(hook); }
    // With TLS set up and "STLS" among the capabilities, STLS is answered "+OK" and the handshake
    // follows; CAPA leaves STLS out once the session is encrypted.

    // --- TLS ---
    // The server's certificate and key (PEM files); false when they cannot be read.
    bool setTlsFiles(const QString& certFile, const QString& keyFile);
    // Every connection begins with a TLS handshake, before the greeting or the script's first step.
    void setImplicitTls(bool on) { m_implicitTls = on; }

    // --- both ---
    // Send every reply one byte at a time.
    void setTrickle(bool on) { m_trickle = on; }
    // A server with a small receive buffer: each connection's socket buffers (the system's and Qt's)
    // hold about `bytes`, and its commands are read only as the ones before are answered, so that a
    // client sending more than that finds its writes waiting. After listen(), before the clients
    // connect (their connections take the system's buffer from the listening socket). 0: no limit.
    void setReceiveBuffer(qint64 bytes);
    bool trickle() const { return m_trickle; }
    // Every line clients sent, in order, over all connections.
    QList<QByteArray> received() const { return m_received; }
    // The lines of received() that came before TLS protected their connection.
    QList<QByteArray> receivedInClear() const { return m_receivedInClear; }
    int connections() const { return m_connections; }
    // Connections still open on the server's side.
    int openConnections() const;
    // Mismatches and unplayed steps; empty when every script ran as written.
    QStringList problems() const;
    // Lets every connection waiting at a hold step go on.
    void release();
    // Prints sessions to stderr (for the demo).
    void setVerbose(bool on) { m_verbose = on; }

private:
    friend class PopSession;
    void onNewConnection();

    std::unique_ptr<QTcpServer> m_server;
    QList<Script> m_scripts;
    QList<QPointer<PopSession>> m_sessions;
    QByteArray m_user = "user", m_password = "password";
    QList<QByteArray> m_messages;
    QByteArray m_greeting = "+OK POP3 test server ready";
    Script m_greetingScript;
    QList<QByteArray> m_capabilities = {"USER", "TOP", "UIDL", "PIPELINING"};
    Hook m_hook;
    bool m_trickle = false;
    qint64 m_receiveBuffer = 0;
    bool m_verbose = false;
    bool m_scriptMode = false;
    bool m_mailboxBusy = false;
    bool m_mailboxInUse = false;
    int m_loginDelaySeconds = 0;
    double m_loginDelayScale = 1.0;
    QElapsedTimer m_lastLogin;
    int m_loginsDelayed = 0;
    qsizetype m_messagesPerSession = 0;
    QList<QByteArray> m_received;
    QList<QByteArray> m_receivedInClear;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_implicitTls = false;
    int m_connections = 0;
    QStringList m_problems;
};

} // namespace mstest
