#include "PopClient.h"
#include "PopClientParts.h"

#include "LoginSecret.h"
#include "SaslMechanism.h"
#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <future>

namespace mailshell {

using namespace popclient;

// The component's frame: making and ending it, the trust store, the time scale, and how a failure
// is told (a number returned or raised, the notice, the connection dropped).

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

// --- session ----------------------------------------------------------------------------------

int PopClient::Connect()
{
    dropConnection();
    m_session = {};
    m_window.reset(m_limits.window);
    m_statTicket = m_listTicket = m_quitTicket = {};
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

} // namespace mailshell
