#include "PopClient.h"

#include "LoginSecret.h"
#include "ResponseCode.h"
#include "SaslExchange.h"
#include "ScramClient.h"
#include "text/Digits.h"
#include "text/FieldText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <future>

namespace mailshell {

namespace {

constexpr qint64 kSocketChunk = 64 * 1024;
// Qt's socket buffer is otherwise unbounded; a small one lets TCP hold back a server that sends
// faster than the programs read.
constexpr qint64 kSocketBuffer = 256 * 1024;
// Queued lines held back while replies are at hand go out once this many wait.
constexpr qsizetype kLinesPerWrite = 16;

// Milliseconds of the monotonic clock, for the waits' bounds.
qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

qint64 monotonicUs()
{
    return QDeadlineTimer::current().deadlineNSecs() / 1000;
}

bool holdsLineBreaker(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// A server's text for an error text: its first 200 bytes, decoded as the suite decodes every
// field (UTF-8 when valid, else Latin-1), never cut inside a UTF-8 character.
QString shortened(const QByteArray& bytes)
{
    constexpr qsizetype kMax = 200;
    qsizetype cut = std::min(bytes.size(), kMax);
    // A UTF-8 character has at most three bytes after its first.
    for (int back = 0; back < 3 && cut > 0 && cut < bytes.size() && (uchar(bytes[cut]) & 0xc0) == 0x80; ++back)
        --cut;
    QString text = fieldText(QByteArrayView(bytes).first(cut));
    if (bytes.size() > kMax)
        text += QStringLiteral("...");
    return text;
}

// A decimal number of POP3: digits only, no sign, no blanks.
std::optional<qint64> strictNumber(QByteArrayView text)
{
    const std::optional<quint64> value = readDigits(text, 18);
    return value ? std::optional<qint64>(qint64(*value)) : std::nullopt;
}

// The number of a refused greeting or login: the server's response code asks to be tried again
// later ([IN-USE], [LOGIN-DELAY]), or `otherwise`.
int refusalNumber(QByteArrayView text, int otherwise)
{
    switch (readResponseCode(text)) {
    case ResponseCode::InUse: return PopMailboxInUse;
    case ResponseCode::LoginDelay: return PopLoginDelay;
    default: return otherwise;
    }
}

QString protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_3: return QStringLiteral("TLS 1.3");
    case QSsl::TlsV1_2: return QStringLiteral("TLS 1.2");
    default: return QStringLiteral("TLS");
    }
}

} // namespace

PopClient::PopClient(QObject* parent)
    : QObject(parent)
{
    prepareTrust();
}

PopClient::~PopClient()
{
    dropConnection();
}

QString PopClient::extraCaFile()
{
    return qEnvironmentVariable("MAILSHELL_CA_FILE");
}

namespace {

// The system's CA certificates, read once (the store does not change under a running program often
// enough to pay for reading it at every connection) and in a thread of their own from the first
// look on, since reading its few hundred files takes tens of milliseconds.
const std::shared_future<QList<QSslCertificate>>& systemStore()
{
    static const std::shared_future<QList<QSslCertificate>> store = [] {
        // The TLS library is set up here, in the program's own thread; the thread reads files only,
        // and is waited for before the application goes, whose TLS library it uses.
        QSslSocket::supportsSsl();
        auto future = std::async(std::launch::async, [] { return QSslConfiguration::systemCaCertificates(); }).share();
        qAddPostRoutine([] { systemStore().wait(); });
        return future;
    }();
    return store;
}

} // namespace

void PopClient::prepareTrust()
{
    // Without a CA file of its own, a connection looks into the system store only for the issuer
    // it needs, as TLS goes: nothing to read ahead.
    if (!extraCaFile().isEmpty())
        (void)systemStore();
}

std::optional<QList<QSslCertificate>> PopClient::trustedCaCertificates()
{
    const QList<QSslCertificate> system = systemStore().get();
    const QString caFile = extraCaFile();
    if (caFile.isEmpty())
        return system;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty())
        return std::nullopt;
    return system + extra;
}

namespace {
double& processTimeScale()
{
    static double scale = 1.0;
    return scale;
}
} // namespace

double PopClient::timeScale()
{
    return processTimeScale();
}

void PopClient::setTimeScale(double scale)
{
    processTimeScale() = scale > 0 ? scale : 1.0;
}

// --- failures ---------------------------------------------------------------------------------

void PopClient::notice(int number, const QString& text)
{
    // A handler that fails again inside the notice (its Disconnect, say) gets its result only.
    if (m_inNotice)
        return;
    m_inNotice = true;
    emit LastError(number, text, 0);
    m_inNotice = false;
}

int PopClient::fail(int number, const QString& text, bool drop)
{
    if (drop)
        dropConnection();
    if (!m_inNotice)
        m_lastFailureText = text;
    notice(number, text);
    return number;
}

void PopClient::raise(int number, const QString& text, bool drop)
{
    fail(number, text, drop);
    throw PopFailure(number, text);
}

void PopClient::dropConnection()
{
    m_session.state = PopSession::State::Closed;
    m_reply = ReplyKind::None;
    m_moreToRead = false;
    m_reader.clear();
    m_queue.clear();
    m_framing.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void PopClient::Abort()
{
    dropConnection();
}

// --- waiting ----------------------------------------------------------------------------------

bool PopClient::pullAvailable()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray bytes = m_socket->read(kSocketChunk);
    m_deadline.received(bytes.size());
    m_framing.see(bytes);
    m_reader.append(bytes);
    return true;
}

void PopClient::startDeadline()
{
    m_deadline.start(m_timeLimitSeconds, timeScale());
    m_deadlineRestart = false;
}

PopClient::Wait PopClient::waitFor(const std::function<bool()>& done)
{
    if (done())
        return Wait::Data;
    const qint64 began = monotonicMs();
    // A stop request past its grace ends every wait that finds no answer at once.
    if (m_stop.remainingMs(began) == 0)
        return Wait::Stopped;
    const int limitMs = qMax(1, int(m_timeLimitSeconds * 1000.0 * timeScale()));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QSslSocket* socket = m_socket;
    if (!socket)
        return Wait::Closed;
    // Any sign of life from the socket ends one turn of the wait; the time limit counts from the
    // last one, the reply's overall bound and a stop request's grace do not restart.
    qint64 lastLife = began;
    const auto wake = [&loop, &lastLife] {
        lastLife = monotonicMs();
        loop.quit();
    };
    const QList<QMetaObject::Connection> links = {
        connect(socket, &QIODevice::readyRead, &loop, wake),
        connect(socket, &QAbstractSocket::connected, &loop, wake),
        connect(socket, &QAbstractSocket::disconnected, &loop, wake),
        connect(socket, &QAbstractSocket::errorOccurred, &loop, wake),
        connect(socket, &QSslSocket::encrypted, &loop, wake),
        connect(socket, &QAbstractSocket::stateChanged, &loop, wake),
    };
    qint64 nextWatch = began + kWatchFirstMs;
    Wait result = Wait::Data;
    for (;;) {
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
            result = done() ? Wait::Data : Wait::Closed;
            break;
        }
        const qint64 now = monotonicMs();
        const qint64 idleLeft = lastLife + limitMs - now;
        const qint64 boundLeft = m_deadline.remainingMs() - (now - began);
        const qint64 stopLeft = m_stop.remainingMs(now);
        if (stopLeft == 0) {
            result = Wait::Stopped;
            break;
        }
        // A reply that sent nothing in all that time is silent, not slow.
        if (boundLeft <= 0) {
            result = m_deadline.receivedBytes() > 0 ? Wait::TooSlow : Wait::TimedOut;
            break;
        }
        if (idleLeft <= 0) {
            result = Wait::TimedOut;
            break;
        }
        qint64 next = std::min(idleLeft, boundLeft);
        if (stopLeft > 0)
            next = std::min(next, stopLeft);
        if (m_waitWatch)
            next = std::min(next, std::max<qint64>(0, nextWatch - now));
        timer.start(int(next));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (done())
            break;
        if (m_waitWatch && !m_watching && monotonicMs() >= nextWatch) {
            // The watch may run the window's events: it is not entered twice.
            m_watching = true;
            const bool stop = m_waitWatch();
            m_watching = false;
            const qint64 after = monotonicMs();
            m_stop.look(stop, after);
            nextWatch = after + kWatchEveryMs;
            if (done())
                break;
        }
    }
    m_deadline.waited(monotonicMs() - began);
    for (const auto& link : links)
        disconnect(link);
    return result;
}

PopClient::Wait PopClient::waitForServer()
{
    if (pullAvailable())
        return Wait::Data;
    if (m_glance.takeDue() && glance())
        return Wait::Data;
    return waitFor([this] { return pullAvailable(); });
}

bool PopClient::glance()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || !m_glance.allowed())
        return false;
    bool answered = false;
    if (glanceReadable(int(m_socket->socketDescriptor()))) {
        m_socket->waitForReadyRead(0);
        answered = pullAvailable();
    }
    m_glance.record(answered);
    return answered;
}

int PopClient::networkFailure(Wait wait, const QString& during)
{
    switch (wait) {
    case Wait::TimedOut: return fail(PopTimedOut, QStringLiteral("Timed out waiting for the server %1").arg(during));
    case Wait::TooSlow: return fail(PopTimedOut, tooSlowText(during));
    case Wait::Stopped:
        return fail(PopStopped, QStringLiteral("Stopped %1: the window is closing, and the connection was dropped "
                                               "without QUIT")
                                    .arg(during));
    default: return fail(PopConnectionLost, closedText(during));
    }
}

QString PopClient::tooSlowText(const QString& during) const
{
    return QStringLiteral("The server was too slow %1: %2 bytes in %3 s, where a reply may take %4 s and 1 s more "
                          "for each KiB")
        .arg(during)
        .arg(m_deadline.receivedBytes())
        .arg(double(m_deadline.waitedMs()) / 1000.0, 0, 'f', 1)
        .arg(double(ReplyDeadline::kHeadStartLimits * m_timeLimitSeconds) * timeScale(), 0, 'g', 3);
}

QString PopClient::closedText(const QString& during) const
{
    // A server that refuses a command and hangs up (too many bad commands, say) gave its reason
    // in that refusal.
    if (!m_session.lastRefusal.isEmpty())
        return QStringLiteral("The server closed the connection %1; its last answer was: %2")
            .arg(during, shortened(m_session.lastRefusal));
    return QStringLiteral("Connection lost %1").arg(during);
}

// --- line exchanges ---------------------------------------------------------------------------

bool PopClient::sendLine(const QByteArray& line)
{
    return sendLines({line});
}

bool PopClient::sendLines(const QList<QByteArray>& lines)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    QByteArray out;
    // Lines that go out with nothing else in flight: the first one's reply tells the round trip.
    const bool lone = m_framing.pending() == 0;
    for (const QByteArray& line : lines) {
        out.append(line);
        out.append("\r\n");
        m_framing.expect(isMultiLineCommand(line));
    }
    if (lone)
        m_loneSentUs = monotonicUs();
    // Written now, not at the next turn of the event loop: every command waits for its answer,
    // and a round of the loop before the command leaves only adds to that wait. What the socket
    // does not take at once goes out as the wait for the answer runs the event loop.
    const bool whole = m_socket->write(out) == out.size();
    m_socket->flush();
    m_glance.commandSent();
    startDeadline();
    return whole;
}

int PopClient::readStatus(QByteArray* text, QByteArray* whole)
{
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeStatusLine(line, m_limits.maxStatusBytes);
        if (result == ReplyReader::Result::Ready)
            break;
        if (result == ReplyReader::Result::Overflow)
            return fail(
                PopLineTooLong,
                QStringLiteral("The server's status line is longer than %1 bytes").arg(m_limits.maxStatusBytes));
        const Wait wait = waitForServer();
        if (wait != Wait::Data)
            return networkFailure(wait, QStringLiteral("while waiting for its answer"));
    }
    if (m_loneSentUs >= 0) {
        m_window.roundTrip(monotonicUs() - m_loneSentUs);
        m_loneSentUs = -1;
    }
    if (whole)
        *whole = line;
    if (line == "+OK" || line.startsWith("+OK ")) {
        *text = line.mid(4);
        m_session.lastRefusal.clear();
        return PopOk;
    }
    if (line == "-ERR" || line.startsWith("-ERR ")) {
        *text = line.mid(5);
        m_session.lastRefusal = text->isEmpty() ? QByteArray("-ERR") : *text;
        // A server that refuses one command of a batch may refuse the next ones for the same
        // reason: from here on one command at a time.
        m_session.pipelining = false;
        return PopServerRefused;
    }
    if (line == "+" || line.startsWith("+ ")) { // SASL continuation
        *text = line.mid(2);
        return PopOk;
    }
    return fail(PopProtocolError, QStringLiteral("Reply not understood: %1").arg(shortened(line)));
}

// Sends a command and reads its status line, or takes the reply of the same line queued. Returns
// 0 or PopServerRefused with the server's text, or a failure number already noticed (the
// connection then gone).
int PopClient::exchange(const QByteArray& command, QByteArray* text, QByteArray* line)
{
    if (const qsizetype queued = m_queue.indexOf(command); queued >= 0)
        return takeQueued(queued, text, line);
    if (int rc = settleQueue())
        return rc;
    // Every reply before this one was read to its end, so bytes waiting now answer nothing the
    // client asked: taken as this command's reply they would, for instance, confirm a deletion.
    pullAvailable();
    if (m_reader.buffered() > 0)
        return strayReply(m_reader.peek(200).split('\n').constFirst().trimmed());
    m_framing.reset();
    if (!sendLine(command))
        return fail(PopConnectionLost, closedText(QStringLiteral("while sending a command")));
    return readStatus(text, line);
}

int PopClient::quitInStep()
{
    // The answer taken for a QUIT that went out pipelined may have been another command's, taken in
    // turn behind bytes that answered nothing: then more comes before the server closes the
    // connection, as it does once it has answered QUIT. A short look: a server closes with its answer.
    m_deadline.start(1, timeScale() / 4);
    (void)waitFor([this] {
        pullAvailable();
        return m_framing.surplus() || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState;
    });
    if (!m_framing.surplus())
        return PopOk;
    return fail(PopProtocolError,
                QStringLiteral("The server's answers were out of step: it sent more after its answer to "
                               "QUIT (%1), so which deletions it made final is not known")
                    .arg(shortened(m_framing.surplusLine().trimmed())));
}

int PopClient::strayReply(const QByteArray& firstLine)
{
    // A refusal that answers nothing is a server's farewell (Dovecot's "Too many bad commands"
    // before it hangs up): its text is the reason the session ends.
    if (firstLine.startsWith("-ERR"))
        return fail(PopConnectionLost,
                    QStringLiteral("The server ended the session: %1").arg(shortened(firstLine.mid(4).trimmed())));
    return fail(PopProtocolError,
                QStringLiteral("The server sent data that answers no command: %1").arg(shortened(firstLine)));
}

int PopClient::statusInData()
{
    // A stray "+OK" before the reply was taken for its status: every answer from here on would
    // be read as the next command's (a header line, a deletion confirmed by another's reply).
    const QString line = shortened(m_reader.peek(200).split('\n').constFirst().trimmed());
    return fail(PopProtocolError,
                QStringLiteral("The server sent a status line where the data of its reply begins (its replies are "
                               "out of step): %1")
                    .arg(line));
}

void PopClient::raiseWait(Wait wait, const QString& during)
{
    const int rc = networkFailure(wait, during);
    throw PopFailure(rc, m_lastFailureText);
}

// --- work ahead -------------------------------------------------------------------------------

int PopClient::queueCommand(const QByteArray& command)
{
    if (!m_session.isOpen())
        return PopNotConnected;
    if (command.contains('\r') || command.contains('\n') || command.contains('\0'))
        return PopInvalidSetting;
    enqueue(command);
    return PopOk;
}

void PopClient::enqueue(const QByteArray& line)
{
    m_queue.push(line, isMultiLineCommand(line));
}

void PopClient::enqueueAfterLogin()
{
    enqueue("STAT");
    // A refused login leaves both answered with refusals, read and dropped with the session.
    if (m_listAhead)
        enqueue("LIST");
}

int PopClient::repliesInStep()
{
    // Bytes beyond the replies of every line sent answer nothing the client asked: the replies
    // taken from here on would each answer the command before (a deletion confirmed by another's
    // reply, a message recorded from another's lines).
    pullAvailable();
    if (m_framing.surplus())
        return strayReply(m_framing.surplusLine().trimmed());
    return PopOk;
}

int PopClient::takeQueued(qsizetype index, QByteArray* text, QByteArray* line)
{
    for (qsizetype i = 0; i < index; ++i)
        if (int rc = dropQueuedReply())
            return rc;
    // A reply of data lines (a message, the sizes) taken behind bytes that answered nothing would
    // be another command's.
    if (m_queue.head().multiLine)
        if (int rc = repliesInStep())
            return rc;
    // Lines wait for a few more while the head's whole reply is already here, so that a caller
    // ahead of the server (on loopback) writes a batch at a time rather than a line per reply.
    const qsizetype unsent = m_queue.size() - m_queue.inFlight();
    const qsizetype complete = m_queue.inFlight() - m_framing.pending();
    const bool headSent = m_queue.head().sent;
    const bool headHere = headSent && complete > 0;
    if (headSent && m_session.pipelining)
        m_window.taken(!headHere);
    if (!headHere || unsent >= kLinesPerWrite)
        if (int rc = sendQueued())
            return rc;
    m_queue.takeHead();
    startQueuedReply();
    return readStatus(text, line);
}

void PopClient::startQueuedReply()
{
    // The reply before this one has ended and this one's command went out with it or before: its
    // bound counts from here, so the replies of a batch queued behind a slow but steady server do
    // not share the allowance of the first.
    startDeadline();
}

int PopClient::sendQueued()
{
    const bool idle = m_queue.inFlight() == 0;
    // A socket that has not passed the lines before on to the server (its receive buffer is full)
    // gets no more for now: they go out at a later take, once it has.
    if (!idle && m_socket && m_socket->bytesToWrite() > 0) {
        m_window.backedUp();
        return PopOk;
    }
    const InFlightBounds bounds{std::min(m_window.commands(), m_limits.inFlight.commands), m_limits.inFlight.bytes};
    const QList<QByteArray> lines = m_queue.takeSendable(m_session.pipelining, bounds);
    if (lines.isEmpty())
        return PopOk;
    // As before a single command: bytes beyond the replies of every line sent answer nothing the
    // client asked, and would be taken as the answer of a line about to go out.
    pullAvailable();
    if (idle ? m_reader.buffered() > 0 : m_framing.surplus())
        return strayReply(idle ? m_reader.peek(200).split('\n').constFirst().trimmed()
                               : m_framing.surplusLine().trimmed());
    if (idle)
        m_framing.reset();
    // With lines in flight, a connection that closed may still have left their replies here: the
    // reads tell what arrived, and then that the connection is gone.
    if (!sendLines(lines) && idle)
        return fail(PopConnectionLost, QStringLiteral("Connection lost while sending a command"));
    return PopOk;
}

int PopClient::dropQueuedReply()
{
    if (!m_queue.head().sent)
        if (int rc = sendQueued())
            return rc;
    const CommandQueue::Entry dropped = m_queue.takeHead();
    const bool multiLine = dropped.multiLine;
    startQueuedReply();
    QByteArray text;
    const int rc = readStatus(&text);
    if (rc == PopServerRefused)
        return PopOk;
    // A deletion whose answer nobody took is marked all the same, and the QUIT makes it final.
    if (rc == PopOk && dropped.line.startsWith("DELE "))
        ++m_session.deletionsMarked;
    if (rc || !multiLine)
        return rc;
    m_reader.startBody();
    return skipBody();
}

int PopClient::settleQueue()
{
    while (!m_queue.isEmpty())
        if (int rc = dropQueuedReply())
            return rc;
    return PopOk;
}

int PopClient::skipBody()
{
    QByteArray scratch;
    qsizetype drained = 0;
    for (;;) {
        scratch.clear();
        const auto result = m_reader.takeBlock(scratch, kSocketChunk);
        drained += scratch.size();
        if (result == ReplyReader::Result::End)
            return PopOk;
        if (result == ReplyReader::Result::Status)
            return statusInData();
        if (drained > m_limits.maxRetrievalBytes)
            return fail(PopReplyTooLong, QStringLiteral("The reply does not end"));
        if (result == ReplyReader::Result::Ready)
            continue;
        const Wait wait = waitForServer();
        if (wait != Wait::Data)
            return networkFailure(wait, QStringLiteral("before the end of the reply"));
    }
}

int PopClient::finishOpenReply()
{
    if (m_reply == ReplyKind::None)
        return PopOk;
    // The rest of a reply that the program did not read is read and dropped, so the next status
    // line is the next command's.
    if (int rc = skipBody())
        return rc;
    m_reply = ReplyKind::None;
    m_replyTerminated = true;
    m_moreToRead = false;
    return PopOk;
}

// --- session ----------------------------------------------------------------------------------

int PopClient::Connect()
{
    dropConnection();
    m_session = {};
    m_window.reset(m_limits.window);
    m_loneSentUs = -1;
    m_replyTerminated = false;

    const struct {
        const QString& value;
        const char* name;
    } settings[] = {
        {m_serverName, "Server"}, {m_loginName, "Username"}, {m_loginPassword, "Password"}, {m_serverPort, "Port"}};
    for (const auto& setting : settings)
        if (holdsLineBreaker(setting.value))
            return fail(
                PopInvalidSetting,
                QStringLiteral("Invalid character (CR, LF or NUL) in the %1 setting").arg(QLatin1String(setting.name)));
    const std::optional<PortSetting> setting = parsePortSetting(m_serverPort);
    if (!setting)
        return fail(PopInvalidPort, QStringLiteral("Port \"%1\" not understood: expected a number from 1 to "
                                                   "65535, optionally followed by /tls or /stls, and /oauth")
                                        .arg(m_serverPort));
    // A close of the window while the source waits (a command, the keyring, a refresh) ends the
    // wait, as it ends a wait for the server.
    const SecretRequest request{m_loginPassword,      m_serverName, m_loginName,
                                setting->bearerToken, timeScale(),  m_waitWatch};
    SecretSource* source = m_secretSource ? m_secretSource : secretSource();
    LoginSecret secret = source ? source->loginSecret(request) : plainSecret(request);
    if (!secret)
        return fail(secret.error, secret.text);
    if (setting->bearerToken && !isBearerToken(secret.bytes)) {
        wipeSecret(secret.bytes);
        return fail(PopInvalidSetting, QStringLiteral("The token (Password) is empty, too long or holds a blank or a "
                                                      "control character; nothing was sent"));
    }
    m_secret = std::move(secret.bytes);
    const int rc = connectSession(*setting);
    wipeSecret(m_secret);
    return rc;
}

int PopClient::connectSession(const PortSetting& setting)
{
    if (int rc = openSocket(setting))
        return rc;
    startDeadline(); // the greeting's
    QByteArray text;
    if (int rc = readStatus(&text)) {
        if (rc == PopServerRefused)
            return fail(refusalNumber(text, rc),
                        QStringLiteral("The server refused the connection: %1").arg(shortened(text)));
        return rc;
    }
    std::optional<QStringList> caps;
    if (int rc = readCapabilities(&caps))
        return rc;
    m_session.stlsOffered = caps && caps->contains(QStringLiteral("STLS"));
    // A server that offered STLS once and no longer does may have an attacker in between who
    // removed it; on a bare port the password would then go out in the clear.
    const QString serverKey = offerKey(setting.port);
    if (m_session.stlsOffered)
        m_stlsSeen.insert(serverKey);
    else if (setting.security == PortSetting::Security::Opportunistic && m_stlsSeen.contains(serverKey))
        return fail(PopStlsNotOffered, QStringLiteral("The server offered STLS before and no longer does; "
                                                      "the password was not sent (the connection may be "
                                                      "under attack)"));
    if (setting.security == PortSetting::Security::StlsRequired && !m_session.stlsOffered)
        return fail(PopStlsNotOffered, QStringLiteral("The server does not offer STLS, which port \"%1\" "
                                                      "requires; nothing was sent")
                                           .arg(m_serverPort));
    if (setting.security != PortSetting::Security::ImplicitTls && m_session.stlsOffered) {
        if (int rc = startTls())
            return rc;
        // Capabilities seen before TLS are not to be trusted (RFC 2595).
        if (int rc = readCapabilities(&caps))
            return rc;
    }
    m_session.pipelining = caps && caps->contains(QStringLiteral("PIPELINING"));
    if (caps)
        m_session.topListed = caps->contains(QStringLiteral("TOP"));
    if (int rc = login(caps, setting))
        return rc;
    if (int rc = readStat())
        return rc;
    m_session.state = PopSession::State::Open;
    return PopOk;
}

int PopClient::openSocket(const PortSetting& setting)
{
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kSocketBuffer);
    m_glance.reset();
    startDeadline();         // the name lookup, the connection and a TLS handshake in all
    m_framing.expect(false); // the greeting
    connect(m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { m_session.sslErrors = errors; });
    const bool implicit = setting.security == PortSetting::Security::ImplicitTls;
    if (implicit) {
        if (int rc = configureTls())
            return rc;
        m_socket->connectToHostEncrypted(m_serverName, setting.port);
    } else {
        m_socket->connectToHost(m_serverName, setting.port);
    }
    const Wait wait = waitFor([this, implicit] {
        return m_socket && (implicit ? m_socket->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState);
    });
    if (wait == Wait::TimedOut || wait == Wait::TooSlow)
        return fail(PopTimedOut, QStringLiteral("Timed out connecting to %1").arg(m_serverName));
    if (wait == Wait::Stopped)
        return networkFailure(wait, QStringLiteral("while connecting"));
    if (wait == Wait::Closed)
        return socketFailure();
    m_session.state = PopSession::State::Opening;
    // Commands leave as they are written: pipelined lines go out in one write per batch, and a
    // small segment held back for the acknowledgement of the one before (Nagle) would stall it.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_limits.socketSendBytes > 0)
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_limits.socketSendBytes);
    if (implicit)
        noteEncryption(false);
    return PopOk;
}

int PopClient::configureTls()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!extraCaFile().isEmpty()) {
        const std::optional<QList<QSslCertificate>> trusted = trustedCaCertificates();
        if (!trusted)
            return fail(PopCertificateRejected,
                        QStringLiteral("Cannot read the CA file named by MAILSHELL_CA_FILE: %1").arg(extraCaFile()));
        // A configuration given CA certificates of its own no longer looks into the system
        // store, so the list holds the system's certificates too.
        config.setCaCertificates(*trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(config);
    m_socket->setPeerVerifyName(m_serverName);
    return PopOk;
}

int PopClient::socketFailure()
{
    const QString host = m_serverName;
    if (!m_socket)
        return fail(PopConnectionLost, QStringLiteral("Connection to %1 lost").arg(host));
    const QString reason = m_socket->errorString();
    if (!m_session.sslErrors.isEmpty()) {
        QStringList texts;
        for (const QSslError& error : std::as_const(m_session.sslErrors))
            texts << error.errorString();
        return fail(PopCertificateRejected,
                    QStringLiteral("The certificate of %1 was not accepted: %2").arg(host, texts.join(u"; ")));
    }
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return fail(PopConnectionRefused, QStringLiteral("Connection refused by %1").arg(host));
    case QAbstractSocket::HostNotFoundError:
        return fail(PopHostNotFound, QStringLiteral("Server name not found: %1").arg(host));
    case QAbstractSocket::SocketTimeoutError:
        return fail(PopTimedOut, QStringLiteral("Timed out connecting to %1").arg(host));
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return fail(PopTlsFailed, QStringLiteral("TLS with %1 failed: %2").arg(host, reason));
    case QAbstractSocket::RemoteHostClosedError:
        return fail(PopConnectionLost, QStringLiteral("%1 closed the connection").arg(host));
    default: return fail(PopNetworkError, QStringLiteral("Network error with %1: %2").arg(host, reason));
    }
}

void PopClient::noteEncryption(bool viaStls)
{
    SessionSecurity& security = m_session.security;
    security.encrypted = true;
    security.viaStls = viaStls;
    security.protocol = protocolName(m_socket->sessionProtocol());
    const QSslCertificate peer = m_socket->peerCertificate();
    security.peerSubject = peer.subjectDisplayName();
    security.peerIssuer = peer.issuerDisplayName();
}

int PopClient::readCapabilities(std::optional<QStringList>* caps)
{
    caps->reset();
    QByteArray text;
    const int rc = exchange("CAPA", &text);
    if (rc == PopServerRefused)
        return PopOk; // an RFC 1939 server without CAPA: nothing is known
    if (rc)
        return rc;
    m_reader.startBody();
    QStringList list;
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeDataLine(line, m_limits.maxStatusBytes, m_limits.maxStatusBytes);
        if (result == ReplyReader::Result::End)
            break;
        if (result == ReplyReader::Result::Overflow)
            return fail(PopLineTooLong, QStringLiteral("A capability line is too long"));
        if (result == ReplyReader::Result::Status)
            return statusInData();
        if (result == ReplyReader::Result::Ready) {
            if (list.size() >= 1000)
                return fail(PopReplyTooLong, QStringLiteral("The capability list does not end"));
            list << QString::fromLatin1(line.trimmed()).toUpper();
            continue;
        }
        const Wait wait = waitForServer();
        if (wait != Wait::Data)
            return networkFailure(wait, QStringLiteral("while reading its capabilities"));
    }
    m_session.loginDelaySeconds = readLoginDelay(list);
    // Keep the first word of each line as the capability and the whole line for SASL's mechanisms.
    QStringList names;
    for (const QString& entry : std::as_const(list)) {
        names << entry.section(u' ', 0, 0);
        if (entry.startsWith(QStringLiteral("SASL ")))
            for (const QString& mech : entry.mid(5).split(u' ', Qt::SkipEmptyParts))
                names << QStringLiteral("SASL:") + mech;
    }
    *caps = names;
    return PopOk;
}

int PopClient::startTls()
{
    QByteArray text;
    const int rc = exchange("STLS", &text);
    if (rc == PopServerRefused)
        return fail(PopStlsRefused,
                    QStringLiteral("The server refused STLS: %1; the password was not sent").arg(shortened(text)));
    if (rc)
        return rc;
    // Bytes that came with the answer were not protected by TLS and could be a forged reply.
    pullAvailable();
    if (m_reader.buffered() > 0)
        return fail(PopProtocolError,
                    QStringLiteral("The server sent data with its STLS answer; the connection was closed"));
    if (int rc2 = configureTls())
        return rc2;
    m_socket->startClientEncryption();
    startDeadline(); // the handshake's
    const Wait wait = waitFor([this] { return m_socket && m_socket->isEncrypted(); });
    if (wait == Wait::TimedOut || wait == Wait::TooSlow)
        return fail(PopTimedOut, QStringLiteral("Timed out during the TLS handshake with %1").arg(m_serverName));
    if (wait == Wait::Stopped)
        return networkFailure(wait, QStringLiteral("during the TLS handshake"));
    if (wait == Wait::Closed)
        return socketFailure();
    noteEncryption(true);
    return PopOk;
}

QString PopClient::offerKey(quint16 port) const
{
    return m_serverName.toLower() + u':' + QString::number(port);
}

int PopClient::login(const std::optional<QStringList>& caps, const PortSetting& setting)
{
    if (m_session.stlsOffered && !(m_socket && m_socket->isEncrypted()))
        return fail(PopProtocolError, QStringLiteral("Refusing to send the password in the clear"));
    LoginOffer offer;
    offer.capaKnown = caps.has_value();
    offer.user = caps && caps->contains(QStringLiteral("USER"));
    for (const QString& cap : caps.value_or(QStringList()))
        if (cap.startsWith(QStringLiteral("SASL:")))
            offer.sasl.insert(cap.mid(5).toLatin1());
    const QString key = offerKey(setting.port);
    const MechanismChoice choice = chooseMechanism(offer, setting.bearerToken, m_scramSeen.contains(key));
    if (offersScram(offer))
        m_scramSeen.insert(key);
    if (!choice.mechanism)
        return fail(PopNoLoginMechanism, choice.refusal);

    const QByteArray user = m_loginName.toUtf8();
    std::unique_ptr<SaslMechanism> mechanism;
    switch (*choice.mechanism) {
    case LoginMechanism::ScramSha256:
    case LoginMechanism::ScramSha1:
        mechanism = std::make_unique<ScramClient>(*choice.mechanism == LoginMechanism::ScramSha256, user, m_secret);
        break;
    case LoginMechanism::Plain: mechanism = makePlainMechanism(user, m_secret); break;
    case LoginMechanism::OAuthBearer:
    case LoginMechanism::XOAuth2:
        mechanism = makeBearerMechanism(*choice.mechanism, user, m_secret, m_serverName.toUtf8(), setting.port);
        break;
    case LoginMechanism::UserPass: break;
    }
    if (mechanism)
        return authenticate(*mechanism);
    // A server that pipelines gets the session's STAT behind the last line of the login (readStat
    // takes its reply) and, over TLS, the password behind the user name. In the clear the password
    // waits for the answer to USER: a server that refuses USER on this connection is not sent it.
    const bool ahead = m_session.pipelining;
    const bool encrypted = m_socket && m_socket->isEncrypted();
    if (ahead && encrypted) {
        enqueue("USER " + user);
        enqueue("PASS " + m_secret);
        enqueueAfterLogin();
    }
    QByteArray text;
    int rc = exchange("USER " + user, &text);
    if (rc == PopOk && ahead && !encrypted) {
        enqueue("PASS " + m_secret);
        enqueueAfterLogin();
    }
    if (rc == PopOk)
        rc = exchange("PASS " + m_secret, &text);
    if (rc == PopServerRefused)
        return fail(refusalNumber(text, PopLoginRefused), QStringLiteral("Login refused: %1").arg(shortened(text)));
    return rc;
}

int PopClient::authenticate(SaslMechanism& mechanism)
{
    SaslExchange sasl(mechanism);
    QByteArray text, line;
    const QByteArray command = sasl.command();
    // PLAIN ends with the server's answer to its command, so a server that pipelines gets the
    // session's STAT behind it (readStat takes its reply); the other mechanisms answer challenges.
    if (m_session.pipelining && mechanism.name() == "PLAIN" && command.contains(' ')) {
        enqueue(command);
        enqueueAfterLogin();
    }
    int rc = exchange(command, &text, &line);
    for (;;) {
        if (rc != PopOk && rc != PopServerRefused)
            return rc; // noticed already, the connection gone
        const SaslExchange::Step step = sasl.onServerLine(line);
        switch (step.kind) {
        case SaslExchange::Step::Kind::Success: return PopOk;
        case SaslExchange::Step::Kind::Failure:
            return fail(step.error == PopLoginRefused ? refusalNumber(step.serverText, step.error) : step.error,
                        step.serverText.isEmpty() ? step.reason
                                                  : step.reason + QStringLiteral(": ") + shortened(step.serverText));
        case SaslExchange::Step::Kind::Send: break;
        }
        if (!sendLine(step.line))
            return fail(PopConnectionLost, QStringLiteral("Connection lost during the login"));
        rc = readStatus(&text, &line);
    }
}

int PopClient::readStat()
{
    QByteArray text;
    const int rc = exchange("STAT", &text);
    if (rc == PopServerRefused)
        return fail(PopServerRefused, QStringLiteral("STAT refused: %1").arg(shortened(text)));
    if (rc)
        return rc;
    const QList<QByteArray> words = text.split(' ');
    const auto count = words.size() >= 2 ? strictNumber(words[0]) : std::nullopt;
    const auto size = words.size() >= 2 ? strictNumber(words[1]) : std::nullopt;
    if (!count || !size || *count > std::numeric_limits<int>::max())
        return fail(PopProtocolError, QStringLiteral("STAT reply not understood: %1").arg(shortened(text)));
    m_session.messageCount = int(*count);
    m_session.mailboxSize = *size;
    return PopOk;
}

int PopClient::Disconnect()
{
    if (!m_session.isOpen())
        return PopNotConnected;
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    // A QUIT the caller queued went out behind other lines, ahead of their answers.
    const bool quitQueued = m_queue.indexOf("QUIT") >= 0;
    int rc = exchange("QUIT", &text);
    if (rc == PopServerRefused)
        rc = fail(PopServerRefused, QStringLiteral("QUIT refused: %1").arg(shortened(text)));
    if (rc == PopOk && quitQueued)
        rc = quitInStep();
    if (rc == PopOk) {
        m_session.deletionsFinal = m_session.deletionsMarked;
        m_session.deletionsMarked = 0; // final now
    }
    m_session.state = PopSession::State::Closed;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->disconnectFromHost();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_reader.clear();
    m_queue.clear();
    m_framing.reset();
    return rc;
}

// --- messages ---------------------------------------------------------------------------------

int PopClient::loadSizes()
{
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    int rc = exchange("LIST", &text);
    if (rc == PopServerRefused)
        return fail(PopServerRefused, QStringLiteral("LIST refused: %1").arg(shortened(text)), false);
    if (rc)
        return rc;
    m_reader.startBody();
    QVector<qint64> sizes;
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeDataLine(line, 64, 4096);
        if (result == ReplyReader::Result::End)
            break;
        if (result == ReplyReader::Result::Overflow)
            return fail(PopLineTooLong, QStringLiteral("A LIST line is too long"));
        if (result == ReplyReader::Result::Status)
            return statusInData();
        if (result == ReplyReader::Result::NeedMore) {
            const Wait wait = waitForServer();
            if (wait != Wait::Data)
                return networkFailure(wait, QStringLiteral("while reading the message sizes"));
            continue;
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        const auto number = words.size() == 2 ? strictNumber(words[0]) : std::nullopt;
        const auto size = words.size() == 2 ? strictNumber(words[1]) : std::nullopt;
        if (!number || !size || *number < 1 || *number > m_limits.maxListEntries)
            return fail(PopProtocolError, QStringLiteral("LIST line not understood: %1").arg(shortened(line)));
        if (*number > sizes.size())
            sizes.resize(*number, 0);
        sizes[*number - 1] = *size;
    }
    m_session.listedSizes = std::move(sizes);
    return PopOk;
}

const QVector<qint64>& PopClient::listedSizes()
{
    if (!m_session.listedSizes) {
        if (int rc = loadSizes())
            throw PopFailure(rc, m_lastFailureText);
    }
    return *m_session.listedSizes;
}

qint64 PopClient::MessageSize()
{
    if (!m_session.isOpen())
        return 0;
    const QVector<qint64>& sizes = listedSizes();
    if (m_messageNumber < 1 || m_messageNumber > sizes.size())
        return 0;
    return sizes[m_messageNumber - 1];
}

int PopClient::highestListed()
{
    return m_session.isOpen() ? int(listedSizes().size()) : 0;
}

int PopClient::DeleteMessage(int msgNumber)
{
    if (!m_session.isOpen())
        return PopNotConnected;
    if (int rc = finishOpenReply())
        return rc;
    QByteArray text;
    const int rc = exchange("DELE " + QByteArray::number(msgNumber), &text);
    if (rc == PopOk)
        ++m_session.deletionsMarked;
    if (rc == PopServerRefused)
        m_lastFailureText = QStringLiteral("Message %1 not deleted: %2").arg(msgNumber).arg(shortened(text));
    return rc;
}

void PopClient::setCommandText(const QByteArray& command)
{
    (void)sendCommandText(command, false);
}

int PopClient::tryCommandText(const QByteArray& command)
{
    return sendCommandText(command, true);
}

int PopClient::sendCommandText(const QByteArray& command, bool refusalIsAnswer)
{
    m_commandText = command;
    if (!m_session.isOpen())
        raise(PopNotConnected, QStringLiteral("Not connected"), false);
    if (command.contains('\r') || command.contains('\n') || command.contains('\0'))
        raise(PopInvalidSetting, QStringLiteral("A command may not hold CR, LF or NUL"), false);
    if (int rc = finishOpenReply())
        throw PopFailure(rc, m_lastFailureText);
    QByteArray text;
    const int rc = exchange(command, &text);
    if (rc == PopServerRefused) {
        const QString refused = QStringLiteral("%1 refused: %2").arg(shortened(command), shortened(text));
        if (refusalIsAnswer) {
            m_lastFailureText = refused;
            return rc;
        }
        raise(rc, refused, false);
    }
    if (rc)
        throw PopFailure(rc, m_lastFailureText);
    if (isMultiLineCommand(command))
        openReply(ReplyKind::Lines);
    return PopOk;
}

void PopClient::RetrieveMessage(int msgNumber)
{
    if (!m_session.isOpen())
        raise(PopNotConnected, QStringLiteral("Not connected"), false);
    if (int rc = finishOpenReply())
        throw PopFailure(rc, m_lastFailureText);
    QByteArray text;
    const int rc = exchange("RETR " + QByteArray::number(msgNumber), &text);
    if (rc == PopServerRefused)
        raise(rc, QStringLiteral("Message %1 not retrieved: %2").arg(msgNumber).arg(shortened(text)), false);
    if (rc)
        throw PopFailure(rc, m_lastFailureText);
    openReply(ReplyKind::Block);
}

void PopClient::openReply(ReplyKind kind)
{
    m_reply = kind;
    m_reader.startBody();
    m_replyLines = 0;
    m_replyBytes = 0;
    m_replyTerminated = false;
    m_moreToRead = true;
    m_pendingBlock.clear();
}

QByteArray PopClient::endRead()
{
    m_readLength = 0;
    m_moreToRead = false;
    return {};
}

QByteArray PopClient::ReadText()
{
    if (!m_session.isOpen() || m_reply == ReplyKind::None)
        return endRead();
    // A read tried again after a silent time limit is the program's choice to wait once more.
    if (std::exchange(m_deadlineRestart, false))
        m_deadline.restart();
    return m_lineMode ? readLine() : readBlock();
}

QByteArray PopClient::readLine()
{
    QByteArray line;
    for (;;) {
        const auto result = m_reader.takeDataLine(line, m_limits.keepLineBytes, m_limits.maxLineBytes);
        if (result == ReplyReader::Result::Ready) {
            m_replyBytes += line.size();
            if (++m_replyLines > m_limits.maxReplyLines || m_replyBytes > m_limits.maxReplyBytes) {
                fail(PopReplyTooLong, QStringLiteral("The reply does not end: more than %1 lines or %2 bytes")
                                          .arg(m_limits.maxReplyLines)
                                          .arg(m_limits.maxReplyBytes));
                return endRead();
            }
            m_readLength = int(line.size());
            m_moreToRead = true;
            return line;
        }
        if (result == ReplyReader::Result::End) {
            m_reply = ReplyKind::None;
            m_replyTerminated = true;
            return endRead();
        }
        if (result == ReplyReader::Result::Overflow) {
            fail(PopLineTooLong, QStringLiteral("A line of the reply runs past %1 bytes").arg(m_limits.maxLineBytes));
            return endRead();
        }
        if (result == ReplyReader::Result::Status) {
            statusInData();
            return endRead();
        }
        const Wait wait = waitForServer();
        if (wait == Wait::TimedOut) {
            m_deadlineRestart = true;
            m_session.pipelining = false;
            throw PopFailure(PopTimedOut, QString());
        }
        if (wait == Wait::TooSlow || wait == Wait::Stopped)
            raiseWait(wait, QStringLiteral("before the end of the reply"));
        if (wait == Wait::Closed) {
            fail(PopConnectionLost, QStringLiteral("Connection lost before the end of the reply"));
            return endRead();
        }
    }
}

QByteArray PopClient::readBlock()
{
    const qsizetype want = qBound(1, m_readLength, 1 << 20);
    // A block cut by a time-out is kept and completed by the retried read.
    QByteArray block = std::exchange(m_pendingBlock, {});
    bool lost = false;
    while (block.size() < want) {
        const auto result = m_reader.takeBlock(block, want - block.size());
        if (result == ReplyReader::Result::End)
            break;
        if (result == ReplyReader::Result::Ready)
            continue;
        if (result == ReplyReader::Result::Status) {
            statusInData();
            return endRead();
        }
        const Wait wait = waitForServer();
        if (wait == Wait::TimedOut) {
            m_pendingBlock = block;
            m_deadlineRestart = true;
            m_session.pipelining = false;
            throw PopFailure(PopTimedOut, QString());
        }
        if (wait == Wait::TooSlow || wait == Wait::Stopped)
            raiseWait(wait, QStringLiteral("before the end of the message"));
        if (wait == Wait::Closed) {
            lost = true;
            break;
        }
    }
    m_replyBytes += block.size();
    if (m_replyBytes > m_limits.maxRetrievalBytes) {
        fail(PopReplyTooLong,
             QStringLiteral("The message runs past the largest retrieval, %1 bytes").arg(m_limits.maxRetrievalBytes));
        return endRead();
    }
    if (!lost && !m_reader.bodyEnded()) {
        // Only what the test for the terminating line needs: a program that lets the window run
        // between blocks must not make the reader take in the whole message ahead of it.
        if (m_reader.buffered() < 3)
            pullAvailable();
        m_reader.takeTerminatorIfNext();
    }
    if (m_reader.bodyEnded()) {
        m_reply = ReplyKind::None;
        m_replyTerminated = true;
    }
    m_readLength = int(block.size());
    m_moreToRead = m_reply != ReplyKind::None;
    if (lost) {
        // What arrived before the loss is still delivered, so a download keeps it.
        fail(PopConnectionLost, QStringLiteral("Connection lost before the end of the message"));
        m_readLength = int(block.size());
        m_moreToRead = false;
    }
    return block;
}

} // namespace mailshell
