/*
 * Builds the PLAIN and bearer-token messages, picks the login mechanism from what the server
 * offers, and holds the helpers for encoding, token checks and error texts. The two classes here
 * compose their whole message in the constructor, return it as the initial response and wipe it on
 * destruction. They differ in their challenges: PLAIN cancels on the first, a bearer login takes
 * one as the error report and keeps its text for refusalDetail(). chooseMechanism() returns either
 * a mechanism or a reason why no credential may be sent.
 */
#include "SaslMechanism.h"

#include "LoginSecret.h"
#include "PopErrors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace mailshell {

namespace {

// The longest token isBearerToken() accepts; one of exactly this size passes.
constexpr qsizetype kMaxTokenBytes = 16384;

class PlainMechanism : public SaslMechanism {
public:
    // The part before the first NUL, the authorization identity, is left empty: "ann" and "pw"
    // give 1 + 3 + 1 + 2 = 7 bytes. The NULs are built by length because a "\0" literal would be
    // appended as an empty string.
    PlainMechanism(const QByteArray& user, const QByteArray& password)
        : m_message(QByteArray(1, '\0') + user + QByteArray(1, '\0') + password)
    {
    }
    ~PlainMechanism() override { wipeSecret(m_message); }
    QByteArray name() const override { return QByteArrayLiteral("PLAIN"); }
    QByteArray initialResponse() override { return m_message; }
    Answer answer(QByteArrayView) override
    {
        // PLAIN is complete with its initial response, so any challenge sets the cancel flag, the
        // first member of Answer.
        return {true, {}, PopProtocolError, QStringLiteral("The server sent a challenge that PLAIN does not have")};
    }

private:
    QByteArray m_message;
};

class BearerMechanism : public SaslMechanism {
public:
    BearerMechanism(bool oauthBearer, const QByteArray& user, const QByteArray& token, const QByteArray& host,
                    quint16 port)
        : m_oauthBearer(oauthBearer)
    {
        // 0x01 separates the fields, and two of them end the message. The literal is split before
        // "auth" because the "a" would otherwise be read as a further hex digit of \x01. Only the
        // OAUTHBEARER form carries host and port and escapes the user name, which stands there
        // between commas.
        if (oauthBearer)
            m_message = "n,a=" + saslName(user) + ",\x01host=" + host + "\x01port=" + QByteArray::number(port) +
                        "\x01"
                        "auth=Bearer " +
                        token + "\x01\x01";
        else
            m_message = "user=" + user +
                        "\x01"
                        "auth=Bearer " +
                        token + "\x01\x01";
    }
    ~BearerMechanism() override { wipeSecret(m_message); }
    QByteArray name() const override
    {
        return m_oauthBearer ? QByteArrayLiteral("OAUTHBEARER") : QByteArrayLiteral("XOAUTH2");
    }
    QByteArray initialResponse() override { return m_message; }
    Answer answer(QByteArrayView challenge) override
    {
        // The one challenge is the error status; the client answers it with the dummy response
        // (RFC 7628 section 3.2.3: a single 0x01; XOAUTH2: an empty one), and the server's -ERR follows.
        if (!m_detail.isEmpty())
            return {true, {}, PopProtocolError, QStringLiteral("The server sent a second challenge to a token login")};
        // bearerErrorText() never returns an empty string, so a filled m_detail also records that
        // the one allowed challenge has been seen.
        m_detail = bearerErrorText(challenge);
        return {false, m_oauthBearer ? QByteArray(1, '\x01') : QByteArray(), 0, {}};
    }
    QString refusalDetail() const override { return m_detail; }

private:
    bool m_oauthBearer;
    QByteArray m_message;
    QString m_detail;
};

} // namespace

SaslMechanism::~SaslMechanism() = default;

QByteArray saslName(const QByteArray& name)
{
    QByteArray out = name;
    // "=" must be replaced first, or the "=" of a new "=2C" would be escaped again. "a=b,c"
    // becomes "a=3Db=2Cc".
    out.replace('=', "=3D").replace(',', "=2C");
    return out;
}

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    // The length test also refuses missing padding: "YQ==" gives "a", "YQ" gives nothing. Empty
    // text is valid and gives empty data, which callers must tell from nullopt.
    const auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        return std::nullopt;
    return decoded.decoded;
}

// chooseMechanism() looks these names up in the server's SASL list, so a changed spelling would
// make a mechanism count as not offered.
QByteArray mechanismName(LoginMechanism mechanism)
{
    switch (mechanism) {
    case LoginMechanism::ScramSha256: return QByteArrayLiteral("SCRAM-SHA-256");
    case LoginMechanism::ScramSha1: return QByteArrayLiteral("SCRAM-SHA-1");
    case LoginMechanism::Plain: return QByteArrayLiteral("PLAIN");
    case LoginMechanism::UserPass: return QByteArrayLiteral("USER/PASS");
    case LoginMechanism::OAuthBearer: return QByteArrayLiteral("OAUTHBEARER");
    case LoginMechanism::XOAuth2: return QByteArrayLiteral("XOAUTH2");
    }
    return {};
}

bool offersScram(const LoginOffer& offer)
{
    return offer.sasl.contains("SCRAM-SHA-256") || offer.sasl.contains("SCRAM-SHA-1");
}

MechanismChoice chooseMechanism(const LoginOffer& offer, bool bearerToken, bool scramOfferedBefore)
{
    // The order given by the caller decides, not the order in which the server lists its
    // mechanisms.
    const auto first = [&offer](std::initializer_list<LoginMechanism> order) -> std::optional<LoginMechanism> {
        for (const LoginMechanism mechanism : order)
            if (offer.sasl.contains(mechanismName(mechanism)))
                return mechanism;
        return std::nullopt;
    };
    // A token account returns from this block in either case, so a token never reaches the
    // password mechanisms below.
    if (bearerToken) {
        if (const auto bearer = first({LoginMechanism::OAuthBearer, LoginMechanism::XOAuth2}))
            return {bearer, {}};
        return {std::nullopt, QStringLiteral("The server offers neither OAUTHBEARER nor XOAUTH2, which a token "
                                             "account (port /oauth) needs; the token was not sent")};
    }
    // Must stand before the choice below, which would otherwise fall back to PLAIN or USER/PASS
    // when SCRAM disappears from the offer.
    if (scramOfferedBefore && !offersScram(offer))
        return {std::nullopt, QStringLiteral("The server offered SCRAM before and no longer does; the password was "
                                             "not sent (the connection may be under attack)")};
    if (const auto sasl = first({LoginMechanism::ScramSha256, LoginMechanism::ScramSha1, LoginMechanism::Plain}))
        return {sasl, {}};
    // Refuses only when the capabilities are known, USER is absent and some SASL mechanism is
    // listed. With unknown capabilities or an empty list, USER/PASS is still tried.
    if (offer.capaKnown && !offer.user && !offer.sasl.isEmpty())
        return {std::nullopt, QStringLiteral("The server offers no login for a password (neither USER nor SCRAM or "
                                             "PLAIN); the password was not sent")};
    return {LoginMechanism::UserPass, {}};
}

bool isBearerToken(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > kMaxTokenBytes)
        return false;
    // Allows printable ASCII without the blank. This keeps out 0x01, which would end the token's
    // field early in the bearer message. Bytes from 0x80 up fail one of the two tests whether char
    // is signed or not.
    for (const char c : token)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

std::unique_ptr<SaslMechanism> makePlainMechanism(const QByteArray& user, const QByteArray& password)
{
    return std::make_unique<PlainMechanism>(user, password);
}

std::unique_ptr<SaslMechanism> makeBearerMechanism(LoginMechanism which, const QByteArray& user,
                                                   const QByteArray& token, const QByteArray& host, quint16 port)
{
    // Any value other than OAuthBearer gives the XOAUTH2 form, which ignores host and port.
    return std::make_unique<BearerMechanism>(which == LoginMechanism::OAuthBearer, user, token, host, port);
}

QString bearerErrorText(QByteArrayView challenge)
{
    // A challenge that is not a JSON object gives an empty object here, and so the general wording
    // without a status.
    const QJsonObject error = QJsonDocument::fromJson(challenge.toByteArray()).object();
    // Goes through QVariant because the status may be the number 401 as well as the string "401";
    // a plain toString() gives an empty string for a number. The cuts to 40 and 80 characters
    // bound the server's text in the message.
    const QString status = error.value(QStringLiteral("status")).toVariant().toString().left(40);
    const QString scope = error.value(QStringLiteral("scope")).toString().left(80);
    QString words;
    if (status == QLatin1String("invalid_token") || status == QLatin1String("401"))
        words = QStringLiteral("the token is invalid or has expired");
    else if (status == QLatin1String("insufficient_scope") || status == QLatin1String("403"))
        words = QStringLiteral("the token does not grant access to this mailbox");
    else if (status == QLatin1String("invalid_request") || status == QLatin1String("400"))
        words = QStringLiteral("the server found the token login malformed");
    else
        words = QStringLiteral("the server did not accept the token");
    // Status "403" with scope "mail" adds " (status 403, scope needed: mail)"; a scope without a
    // status is not shown. Both values go into one arg() call, so a "%2" inside the server's
    // status is not filled in.
    if (!status.isEmpty())
        words += QStringLiteral(" (status %1%2)")
                     .arg(status, scope.isEmpty() ? QString() : QStringLiteral(", scope needed: ") + scope);
    return words;
}

} // namespace mailshell
