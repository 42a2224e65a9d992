#pragma once

#include "CommandQueue.h"
#include "PipeWindow.h"
#include "PopErrors.h"
#include "PopSession.h"
#include "PopTicket.h"
#include "PortSetting.h"
#include "ReplyDeadline.h"
#include "ReplyFraming.h"
#include "ReplyReader.h"
#include "SocketGlance.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <functional>
#include <optional>

class QSslSocket;

namespace mailshell {

class SaslMechanism;
class SecretSource;

// Size limits that stop replies which would never end. A line-mode reply (TOP, CommandText) that
// passes maxReplyLines or maxReplyBytes, a line that runs past maxLineBytes without ending, and a
// retrieval past maxRetrievalBytes are protocol failures that drop the connection.
struct PopLimits {
    qsizetype keepLineBytes = 32767;         // text of one line delivered whole by a line read
    qsizetype maxLineBytes = 1 << 20;        // a longer line without end is a failure
    qsizetype maxStatusBytes = 8192;         // status line (+OK / -ERR ...)
    qsizetype maxReplyLines = 200000;        // lines of one line-mode reply
    qsizetype maxReplyBytes = 64LL << 20;    // bytes of one line-mode reply
    qsizetype maxRetrievalBytes = 1LL << 30; // bytes of one retrieval (1 GiB)
    qsizetype maxListEntries = 10000000;     // entries of the LIST reply
    InFlightBounds inFlight;                 // the most a pipelined session keeps in flight
    PipeWindow::Bounds window;               // the window's own bounds within those
    int socketSendBytes = 0;                 // the system's send buffer of the socket; 0: its own choice
};

// The POP3 client component: one per mail tool window, speaking POP3 (RFC 1939) with one server.
// Every call is synchronous: it returns when its exchange is over and, while it waits, runs a local
// event loop that excludes user input (the window repaints; the run is never re-entered).
//
// TimeLimit is the longest wait in seconds for the next bytes from the server within one call; the
// process's time scale (setTimeScale, a factor such as 0.05 for tests) scales every wait.
// Besides, each connect and each reply has an overall bound that does not restart with every byte
// (ReplyDeadline: two time limits plus one second per KiB received), counted from when its command
// was written or, for a reply queued behind others, from when the reply before it ended; a server
// too slow for it is dropped with PopTimedOut and a text that says so (a failure with a text, which
// the reading loops do not retry).
//
// Failures: calls with a number result return 0 or a PopError number; the others raise
// PopFailure. LastError is emitted inside the failing call, before it returns or raises, for every
// failure but three: the read that timed out with the connection still open (raised with an empty
// text, so that the reading loops may retry it), the "not connected" result of Disconnect and
// DeleteMessage, and a deletion the server refuses with the session intact (its number is the
// report, so a sweep goes on with the next message; lastFailureText() has the server's reason).
// A handler may call Disconnect from inside the notice.
//
// After the connection is gone (a Disconnect, also one made inside the notice, or a lost or dropped
// connection) until the next Connect: Disconnect and DeleteMessage return PopNotConnected, reads
// give the end read, MessageCount, MailboxSize and MessageSize read 0, and CommandText and
// RetrieveMessage raise PopNotConnected.
//
// Deletions are only marked until a normal Disconnect (QUIT); a connection that is dropped or lost
// deletes nothing.
class PopClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ServerName READ ServerName WRITE setServerName)
    Q_PROPERTY(QString ServerPort READ ServerPort WRITE setServerPort)
    Q_PROPERTY(QString LoginName READ LoginName WRITE setLoginName)
    Q_PROPERTY(QString LoginPassword READ LoginPassword WRITE setLoginPassword)
    Q_PROPERTY(bool SwitchA READ SwitchA WRITE setSwitchA)
    Q_PROPERTY(bool SwitchB READ SwitchB WRITE setSwitchB)
    Q_PROPERTY(int TimeLimit READ TimeLimit WRITE setTimeLimit)
    Q_PROPERTY(bool CommandMode READ CommandMode WRITE setCommandMode)
    Q_PROPERTY(bool LineMode READ LineMode WRITE setLineMode)
    Q_PROPERTY(int ReadLength READ ReadLength WRITE setReadLength)

public:
    explicit PopClient(QObject* parent = nullptr);
    ~PopClient() override;

    // Connection settings, read at Connect. The port text follows PortSetting's syntax (its /oauth
    // suffix makes the password an OAuth 2.0 token). The password text follows LoginSecret's
    // syntax: a leading "!" makes it a password command, run at each Connect, and the keyring
    // marker a secret of the keyring; the secret source turns it into the secret. User and
    // password are sent as UTF-8.
    QString ServerName() const { return m_serverName; }
    void setServerName(const QString& name) { m_serverName = name; }
    QString ServerPort() const { return m_serverPort; }
    void setServerPort(const QString& port) { m_serverPort = port; }
    QString LoginName() const { return m_loginName; }
    void setLoginName(const QString& name) { m_loginName = name; }
    QString LoginPassword() const { return m_loginPassword; }
    void setLoginPassword(const QString& password) { m_loginPassword = password; }

    // Two switches the programs set off and on before each connection; they select nothing here.
    bool SwitchA() const { return m_switchA; }
    void setSwitchA(bool on) { m_switchA = on; }
    bool SwitchB() const { return m_switchB; }
    void setSwitchB(bool on) { m_switchB = on; }

    // Longest wait for the server, in seconds (at least 1).
    int TimeLimit() const { return m_timeLimitSeconds; }
    void setTimeLimit(int seconds) { m_timeLimitSeconds = qMax(1, seconds); }

    // Opens the session: validates the settings (PopInvalidSetting, PopInvalidPort, before any byte
    // is sent), asks the secret source for the secret (its number, 303 to 307 or PopStopped, before
    // connecting; the component's copies of the secret are wiped when Connect returns, see
    // wipeSecret for what that covers), connects
    // (101, 102, 103, 105), TLS as the port asks (201 to 204), greeting and login (301, 302, 401,
    // 601), then STAT. Returns 0 when connected. A session still open is dropped first.
    // A greeting or login refused with the response code [IN-USE] gives PopMailboxInUse, with
    // [LOGIN-DELAY] PopLoginDelay (RFC 2449): the server asks to be tried again later.
    // The login takes the first mechanism of SaslMechanism.h's order that the server's CAPA offers
    // (PopNoLoginMechanism when there is none); a refused mechanism is not followed by a weaker one.
    // Once a server and port offered STLS to this component, a bare port no longer logs in there
    // without it (PopStlsNotOffered), so that an attacker who strips STLS later gets no password;
    // likewise, once it offered SCRAM, a password goes there with SCRAM only (PopNoLoginMechanism).
    [[nodiscard]] int Connect();
    // Ends the session normally with QUIT, which makes the marked deletions final; lines still
    // queued go out and are answered first (see Work ahead). Returns 0, or PopNotConnected,
    // PopServerRefused, PopTimedOut, PopConnectionLost, PopProtocolError; the connection is closed
    // in every case.
    [[nodiscard]] int Disconnect();

    // Figures read with STAT at Connect; 0 when not connected.
    int MessageCount() const { return m_session.isOpen() ? m_session.messageCount : 0; }
    qint64 MailboxSize() const { return m_session.isOpen() ? m_session.mailboxSize : 0; }

    // Selects a message (1-based, as POP3 counts).
    int MessageNumber() const { return m_messageNumber; }
    void setMessageNumber(int msgNumber) { m_messageNumber = msgNumber; }
    // Size in bytes of the selected message, from one LIST per session; 0 for a number the server
    // does not list or when not connected. Raises on a failed LIST exchange.
    qint64 MessageSize();
    // The highest message number the server's LIST names, from the same one LIST per session; 0
    // when not connected. Raises on a failed LIST exchange.
    int highestListed();

    // Marks a message deleted (DELE). Returns 0, or PopNotConnected, PopServerRefused (no notice;
    // the session goes on), PopTimedOut, PopConnectionLost, PopProtocolError.
    [[nodiscard]] int DeleteMessage(int msgNumber);
    // The same for a DELE queued with queueDeletion: takes its reply (see Work ahead).
    [[nodiscard]] int DeleteMessage(const PopTicket& queued);

    // Sends RETR; its data is then read in blocks (LineMode off). Raises PopNotConnected,
    // PopServerRefused and the network failures.
    void RetrieveMessage(int msgNumber);
    // The same for a RETR queued with queueRetrieval: takes its reply.
    void RetrieveMessage(const PopTicket& queued);

    // Sends a command line unchanged (CR LF appended) and reads its status line; a TOP reply's lines
    // are then read in line mode. Raises PopNotConnected, PopServerRefused (-ERR, with the server's
    // text), PopInvalidSetting (a CR, LF or NUL in the text) and the network failures.
    QByteArray CommandText() const { return m_commandText; }
    void setCommandText(const QByteArray& command);
    // The same, but a -ERR with the session intact is an answer, not a failure: it returns
    // PopServerRefused without a notice (lastFailureText() has the server's text), so that the
    // caller may go another way (a sweep whose server refuses TOP retrieves). Returns 0 otherwise,
    // and raises the other failures as setCommandText does.
    [[nodiscard]] int tryCommandText(const QByteArray& command);
    // Both for a line queued with queueCommand: they take its reply.
    void setCommandText(const PopTicket& queued);
    [[nodiscard]] int tryCommandText(const PopTicket& queued);

    // Both on: the reply is read by lines; both off: by blocks. Only LineMode decides the reads.
    bool CommandMode() const { return m_commandMode; }
    void setCommandMode(bool on) { m_commandMode = on; }
    bool LineMode() const { return m_lineMode; }
    void setLineMode(bool on) { m_lineMode = on; }

    // Before a read: the block size wanted. After a read: the characters delivered.
    int ReadLength() const { return m_readLength; }
    void setReadLength(int length) { m_readLength = length; }

    // One read of the open reply. Line mode: one line with its CR LF (dot-stuffing undone, at most
    // keepLineBytes of text, the rest of a longer line dropped). Block mode: ReadLength characters
    // of the message as sent, fewer at its end. The terminating line, or no open reply, gives the
    // end read: an empty text, ReadLength 0 and MoreToRead off. Raises PopFailure(PopTimedOut, "")
    // when nothing arrived within the time limit (the connection stays open); a lost connection or a
    // protocol failure emits LastError, drops the connection and gives the end read.
    QByteArray ReadText();
    // Whether the open reply goes on after the last read.
    bool MoreToRead() const { return m_moreToRead; }

    // --- Beyond the programs' table ---

    bool isConnected() const { return m_session.isOpen(); }
    // Whether the session's CAPA lists TOP (RFC 2449); nothing when the server answered no CAPA.
    std::optional<bool> topListed() const { return m_session.topListed; }
    // The text of the last failure, returned or raised, with the server's own text where there was one.
    QString lastFailureText() const { return m_lastFailureText; }
    // Whether the last multi-line reply was read up to its terminating line.
    bool ReplyTerminated() const { return m_replyTerminated; }

    // --- Work ahead (pipelining, RFC 2449) ---
    //
    // A caller that knows its next commands may queue them, so that they travel while it still
    // works on earlier replies. Each queue call returns a ticket (PopTicket); the caller takes the
    // replies in the order it queued them, each with its ticket and the call that would have sent
    // the command: setCommandText or tryCommandText (TOP and any other line of queueCommand),
    // DeleteMessage (queueDeletion), RetrieveMessage (queueRetrieval); Disconnect takes the reply of
    // a "QUIT" queued (once what must be on disk before it is). Such a call sends nothing itself:
    // it takes its ticket's reply, and the replies of the lines queued before it are read and
    // dropped. Its results and failures are those it has without a queue; a ticket whose reply was
    // taken already, or whose connection ended, is PopInvalidSetting (no notice; the session goes
    // on), or PopNotConnected while there is no connection. A call without a ticket, the first
    // MessageSize or highestListed of a session (LIST, unless setListAhead queued it) and
    // Disconnect without a queued QUIT first settle the queue: every queued line goes out and its
    // reply is read and dropped, so the QUIT of Disconnect comes after every DELE queued. A
    // connection that ends forgets the queue.
    //
    // Queued lines go out together at the next call that takes a queued line's reply (while that
    // reply is already at hand they wait for a few more, so a caller ahead of the server writes a
    // batch at a time): while the server's CAPA lists PIPELINING, as many as the session's window
    // (window(), PipeWindow) within PopLimits::inFlight (commands and bytes not answered yet), none
    // while the socket still holds lines from before; otherwise, and for the rest of the session
    // after any -ERR or read that timed out, one at a time, each when its reply is taken. Writing
    // never waits for the server to read: what the socket does not take at once goes out while the
    // component waits for a reply. Bytes that answer no line sent are a protocol failure
    // (PopProtocolError, "The server sent data that answers no command"), told by the call that
    // was about to send more or to take a reply of data lines (TOP, RETR, LIST: it might be
    // another command's); after a queued QUIT's answer, more before the server closes tells that
    // the answers taken were out of step (PopProtocolError from Disconnect, the deletions left
    // unconfirmed).
    //
    // Queues a command line (CR LF appended when it goes out). The ticket's error() is 0,
    // PopNotConnected, or PopInvalidSetting (a CR, LF or NUL in the line); no notice, nothing sent
    // yet.
    PopTicket queueCommand(const QByteArray& command);
    // Queue "DELE n" and "RETR n", as queueCommand does.
    PopTicket queueDeletion(int msgNumber);
    PopTicket queueRetrieval(int msgNumber);
    // Whether the ticket's reply is the next one taken (nothing queued before it waits).
    bool replyDue(const PopTicket& ticket) const
    {
        return !m_queue.isEmpty() && m_queue.head().number == ticket.m_number;
    }
    // Whether queued lines go out ahead of their replies now (the session's CAPA lists PIPELINING
    // and nothing failed since); false when not connected.
    bool pipelining() const { return m_session.isOpen() && m_session.pipelining; }
    // How many commands may be in flight now (PipeWindow, within PopLimits::inFlight): what a caller
    // working ahead keeps queued. 1 while not pipelining.
    int window() const { return pipelining() ? std::min(m_window.commands(), m_limits.inFlight.commands) : 1; }
    // The session's window itself (a test aid).
    const PipeWindow& pipeWindow() const { return m_window; }
    // Whether Connect asks for the message sizes (LIST) behind its STAT when the server pipelines,
    // so that a program that needs them (a sweep, a purge, a download) has them without a round
    // trip of their own. Off unless set.
    void setListAhead(bool on) { m_listAhead = on; }
    // Lines queued and not taken yet, sent or not.
    qsizetype queuedCommands() const { return m_queue.size(); }

    // Bytes of the open reply that arrived and were not read yet (a test aid: a reader that lets
    // the window run between reads holds only a little ahead of it, whatever the reply's size).
    qsizetype bufferedBytes() const { return m_reader.buffered() + m_pendingBlock.size(); }
    // Encryption of the current session, or of the last one after it ended.
    SessionSecurity security() const { return m_session.security; }
    // Drops the connection without QUIT, so nothing marked for deletion is deleted.
    void Abort();
    // Deletions the server accepted (DELE answered +OK) in the current or last session that no QUIT
    // answered +OK has made final: after a failed QUIT or a dropped or lost session, those messages
    // are still on the server. 0 after a normal Disconnect and at each Connect.
    int unconfirmedDeletions() const { return m_session.deletionsMarked; }
    // Deletions that the QUIT of the current or last session, answered +OK, made final; 0 until
    // then and at each Connect.
    int finalDeletions() const { return m_session.deletionsFinal; }
    // The least number of seconds between two logins that the CAPA of the current or last session
    // announced (LOGIN-DELAY, RFC 2449; the one after TLS where there was TLS); nothing when it
    // announced none. Kept after the session ends, a refused login included, until the next Connect.
    std::optional<int> loginDelaySeconds() const { return m_session.loginDelaySeconds; }

    // Called by every wait that finds no answer at once, kWatchFirstMs after it began and then every
    // kWatchEveryMs while it lasts (the caller shows its status and lets a request to close its
    // window through); it returns whether the run asks to stop. Once it has said so, a wait still
    // waiting StopGrace::kGraceMs later ends its call: the connection is dropped without QUIT, the
    // call fails with PopStopped (a number result, or a raised failure with a text) and LastError
    // is emitted. A server that answers within the grace is not cut off.
    void setWaitWatch(std::function<bool()> watch) { m_waitWatch = std::move(watch); }
    static constexpr int kWatchFirstMs = 20;
    static constexpr int kWatchEveryMs = 100;

    // Where Connect asks for the login's secret (kept by the caller while set); without one, the
    // process's (setSecretSource, which the start-up sets), else the plain password only.
    void setSecretSource(SecretSource* source) { m_secretSource = source; }

    void setLimits(const PopLimits& limits) { m_limits = limits; }
    const PopLimits& limits() const { return m_limits; }

    // The extra CA file named by MAILSHELL_CA_FILE, trusted besides the system store.
    static QString extraCaFile();
    // The certificates a server's certificate is verified against: the system store plus those of
    // the extra CA file; nothing when that file is named but holds no certificate.
    static std::optional<QList<QSslCertificate>> trustedCaCertificates();
    // With an extra CA file named, starts reading the system store in a thread of its own, once a
    // process, so that the first TLS connection finds it read (every component does so when made;
    // a program may call it earlier). Without one, TLS looks into the store only for the issuer it
    // needs and nothing is read ahead.
    static void prepareTrust();
    // The factor of every wait of the process's components (1 unless set). The start-up sets it once
    // from the test aid MAILSHELL_TIME_SCALE; an in-process test sets it as it needs. A factor that
    // is not a positive number counts as 1.
    static double timeScale();
    static void setTimeScale(double scale);

signals:
    // A failure inside the current call: number, English text (with the server's own text where
    // there is one), and a third argument that is always 0.
    void LastError(int number, const QString& text, int unused);

private:
    enum class Wait { Data, Closed, TimedOut, TooSlow, Stopped };
    enum class ReplyKind { None, Lines, Block };

    int fail(int number, const QString& text, bool drop = true);
    [[noreturn]] void raise(int number, const QString& text, bool drop = true);
    void notice(int number, const QString& text);
    void dropConnection();

    int connectSession(const PortSetting& setting);
    int openSocket(const PortSetting& setting);
    int configureTls();
    int socketFailure();
    void noteEncryption(bool viaStls);
    int startTls();
    int readCapabilities(std::optional<QStringList>* caps);
    int sendCommandText(const QByteArray& command, bool refusalIsAnswer, const PopTicket& queued = {});
    int sendQueuedText(const PopTicket& queued, bool refusalIsAnswer);
    int login(const std::optional<QStringList>& caps, const PortSetting& setting);
    // One SASL exchange (RFC 5034) with the mechanism; 0 when logged in.
    int authenticate(SaslMechanism& mechanism);
    // "server:port", the key of what a server offered to this component before.
    QString offerKey(quint16 port) const;
    int readStat();

    // Sends one command line; false when the connection is gone.
    bool sendLine(const QByteArray& line);
    // Reads one status line into `text` (without "+OK "/"-ERR "); returns 0 for +OK, PopServerRefused
    // for -ERR, or a failure number already noticed (the connection then dropped).
    // `line`, when given, receives the whole status line (a SASL continuation "+ ..." included).
    int readStatus(QByteArray* text, QByteArray* line = nullptr);
    int exchange(const QByteArray& command, QByteArray* text, QByteArray* line = nullptr);
    // Takes the reply of the queued command, or, with its ticket not queued (an empty ticket),
    // sends the command and reads its status line as exchange() does.
    int answer(const PopTicket& queued, const QByteArray& command, QByteArray* text, QByteArray* line = nullptr);
    // The line of a ticket's command while it is queued.
    const QByteArray* queuedLine(const PopTicket& ticket) const;
    // The text of a ticket whose reply was taken or whose connection ended.
    static QString staleTicketText();
    int deleteMessage(int msgNumber, const PopTicket& queued);
    void retrieveMessage(int msgNumber, const PopTicket& queued);
    // Bytes that answer no command, led by `firstLine`: a failure noticed (104 for a refusal, the
    // server's farewell; else 601), the connection dropped.
    int strayReply(const QByteArray& firstLine);
    // Before a queued multi-line reply is taken: PopOk, or the failure of bytes that answer no line
    // sent (strayReply, noticed, the connection dropped).
    int repliesInStep();
    // After the answer to a QUIT that went out pipelined: PopOk, or PopProtocolError (noticed) when
    // more comes before the server closes, so that the answers taken were out of step.
    int quitInStep();
    // Queues a line at any stage of the session (the login's lines too).
    PopTicket enqueue(const QByteArray& line, int msgNumber = 0);
    // Takes the reply of the queued line at `index`: the replies before it dropped, the lines
    // that may go out sent, then its status line read as exchange() reads it.
    int takeQueued(qsizetype index, QByteArray* text, QByteArray* line = nullptr);
    // Writes the queued lines that may go out now; a failure number already noticed.
    int sendQueued();
    // Reads and drops the reply of the queue's head (sending it first when it has not gone out).
    int dropQueuedReply();
    // Sends every queued line and reads and drops its reply.
    int settleQueue();
    // Writes lines in one go, each with CR LF; false when the connection is gone.
    bool sendLines(const QList<QByteArray>& lines);
    // Queues the session's STAT (and LIST, see setListAhead) behind the login's last line.
    void enqueueAfterLogin();
    // Reads and drops the data of a multi-line reply up to its terminating line.
    int skipBody();
    // Waits for more bytes from the server, moving what arrived into the reader.
    Wait waitForServer();
    bool pullAvailable();
    // One glance at the socket (SocketGlance) for the first wait after a command.
    bool glance();
    Wait waitFor(const std::function<bool()>& done);
    int networkFailure(Wait wait, const QString& during);
    // The texts of a reply cut off by its overall bound, and of a wait ended by a stop request.
    QString tooSlowText(const QString& during) const;
    // The text of a connection the server closed, with its last refusal where one came just before.
    QString closedText(const QString& during) const;
    // A starting exchange: its overall bound counts from now.
    void startDeadline();
    // The head of the queue, about to be read: its bound counts from the end of the reply before.
    void startQueuedReply();
    // A multi-line reply whose data begins with a status line (ReplyReader::Result::Status): a
    // protocol error, noticed, the connection dropped.
    int statusInData();
    // A read's failure for a reply cut off by its bound or a stop request: dropped, noticed, raised.
    [[noreturn]] void raiseWait(Wait wait, const QString& during);
    // Reads and drops the rest of a reply the program left unread.
    int finishOpenReply();
    void openReply(ReplyKind kind);
    QByteArray endRead();
    QByteArray readLine();
    QByteArray readBlock();
    int loadSizes();
    // The sizes of one LIST per session, loaded at the first need; raises on a failed exchange.
    const QVector<qint64>& listedSizes();

    QString m_serverName, m_serverPort, m_loginName, m_loginPassword;
    SecretSource* m_secretSource = nullptr;
    bool m_switchA = false, m_switchB = true;
    int m_timeLimitSeconds = 30;
    bool m_commandMode = false, m_lineMode = false;
    int m_readLength = 1024;
    bool m_moreToRead = false;
    SocketGlance m_glance;
    ReplyDeadline m_deadline;
    bool m_deadlineRestart = false; // the last read timed out silently: a retried read is allowed anew
    StopGrace m_stop;
    std::function<bool()> m_waitWatch;
    bool m_watching = false;
    QByteArray m_commandText;
    int m_messageNumber = 0;

    PopLimits m_limits;
    QPointer<QSslSocket> m_socket;
    ReplyReader m_reader;
    ReplyFraming m_framing; // every byte that arrives, against every line sent
    CommandQueue m_queue;
    PipeWindow m_window;
    qint64 m_loneSentUs = -1; // when a line went out with nothing else in flight, until its reply
    bool m_listAhead = false;
    PopTicket m_statTicket, m_listTicket; // the session's STAT and LIST queued behind the login
    PopTicket m_quitTicket;               // a QUIT the caller queued
    PopSession m_session;
    ReplyKind m_reply = ReplyKind::None;
    qsizetype m_replyLines = 0;
    qsizetype m_replyBytes = 0;
    bool m_replyTerminated = false;
    QSet<QString> m_stlsSeen;  // "server:port" of the servers that offered STLS to this component
    QSet<QString> m_scramSeen; // "server:port" of the servers that offered SCRAM to this component
    QByteArray m_secret;       // the login's secret, during Connect only
    bool m_inNotice = false;
    QByteArray m_pendingBlock;
    QString m_lastFailureText;
};

} // namespace mailshell
