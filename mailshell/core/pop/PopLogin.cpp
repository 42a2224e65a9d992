#include "PopClient.h"
#include "PopClientParts.h"

#include "LoginSecret.h"
#include "ResponseCode.h"
#include "SaslExchange.h"
#include "ScramClient.h"
#include <QSslConfiguration>
#include <QSslSocket>
#include <memory>

namespace mailshell {

using namespace popclient;

// Opening a session: the socket and TLS, the greeting, CAPA, STLS, and the login (USER/PASS or
// SASL).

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
    // One PASS line, shared by the queue and the socket's write, wiped when the login ends (by then
    // the queue let go of it: its reply was taken, or the connection dropped with the queue).
    const SecretBytes passLine("PASS " + m_secret);
    PopTicket userSent, passSent;
    if (ahead && encrypted) {
        userSent = enqueue("USER " + user);
        passSent = enqueue(passLine.bytes());
        enqueueAfterLogin();
    }
    QByteArray text;
    int rc = answer(userSent, "USER " + user, &text);
    if (rc == PopOk && ahead && !encrypted) {
        passSent = enqueue(passLine.bytes());
        enqueueAfterLogin();
    }
    if (rc == PopOk)
        rc = answer(passSent, passLine.bytes(), &text);
    if (rc == PopServerRefused)
        return fail(refusalNumber(text, PopLoginRefused), QStringLiteral("Login refused: %1").arg(shortened(text)));
    return rc;
}

int PopClient::authenticate(SaslMechanism& mechanism)
{
    SaslExchange sasl(mechanism);
    QByteArray text, line;
    // PLAIN's and the bearer mechanisms' command holds the secret.
    const SecretBytes commandLine(sasl.command());
    const QByteArray& command = commandLine.bytes();
    // PLAIN ends with the server's answer to its command, so a server that pipelines gets the
    // session's STAT behind it (readStat takes its reply); the other mechanisms answer challenges.
    PopTicket sent;
    if (m_session.pipelining && mechanism.name() == "PLAIN" && command.contains(' ')) {
        sent = enqueue(command);
        enqueueAfterLogin();
    }
    int rc = answer(sent, command, &text, &line);
    for (;;) {
        if (rc != PopOk && rc != PopServerRefused)
            return rc; // noticed already, the connection gone
        SaslExchange::Step step = sasl.onServerLine(line);
        switch (step.kind) {
        case SaslExchange::Step::Kind::Success: return PopOk;
        case SaslExchange::Step::Kind::Failure:
            return fail(step.error == PopLoginRefused ? refusalNumber(step.serverText, step.error) : step.error,
                        step.serverText.isEmpty() ? step.reason
                                                  : step.reason + QStringLiteral(": ") + shortened(step.serverText));
        case SaslExchange::Step::Kind::Send: break;
        }
        const SecretBytes response(std::move(step.line));
        if (!sendLine(response.bytes()))
            return fail(PopConnectionLost, QStringLiteral("Connection lost during the login"));
        rc = readStatus(&text, &line);
    }
}

} // namespace mailshell
