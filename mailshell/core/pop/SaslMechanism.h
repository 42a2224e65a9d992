#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace mailshell {

// The ways the component logs in, and the order in which it picks one from what the server's
// CAPA offers (RFC 2449 "USER", "SASL mech ..."):
//   a password:  SCRAM-SHA-256, SCRAM-SHA-1, PLAIN, then USER/PASS
//   a token:     OAUTHBEARER, then XOAUTH2, and nothing else
// A password never goes out with a bearer mechanism, and a token never with PLAIN or USER/PASS.
enum class LoginMechanism { ScramSha256, ScramSha1, Plain, UserPass, OAuthBearer, XOAuth2 };

// The name a server knows the mechanism by ("SCRAM-SHA-256"; "USER/PASS" for the RFC 1939 login).
QByteArray mechanismName(LoginMechanism mechanism);

// What a server offers for the login, from its CAPA answer.
struct LoginOffer {
    bool capaKnown = false; // the server answered CAPA (else nothing is known: RFC 1939)
    bool user = false;      // "USER" listed
    QSet<QByteArray> sasl;  // the mechanisms of the "SASL" line, upper case
};

// The mechanism to use, or why there is none.
struct [[nodiscard]] MechanismChoice {
    std::optional<LoginMechanism> mechanism;
    QString refusal; // English, when there is no mechanism
};

// Picks the first mechanism of the order above that the offer allows. A password goes with
// USER/PASS also to a server that answered no CAPA, or whose CAPA names neither USER nor any SASL
// mechanism (RFC 1939 servers), but not to one that lists SASL mechanisms, none of them usable,
// and no USER. scramOfferedBefore: the same server and port offered SCRAM to this component
// earlier; an offer without SCRAM then is refused (someone in between may have removed it to make
// the password travel in a weaker form).
MechanismChoice chooseMechanism(const LoginOffer& offer, bool bearerToken, bool scramOfferedBefore);

// Whether an offer names a SCRAM mechanism.
bool offersScram(const LoginOffer& offer);

// Whether a token may go into the bearer mechanisms' framing: printable ASCII without blanks
// (RFC 6750's b64token and more), 1 to 16,384 bytes.
bool isBearerToken(QByteArrayView token);

// "saslname" of RFC 5802 and RFC 7628: "=" and "," written as "=3D" and "=2C".
QByteArray saslName(const QByteArray& name);
// The bytes of a base64 text of RFC 4648, padding included, or nothing when it is not one.
std::optional<QByteArray> strictBase64(QByteArrayView text);

// The client side of one SASL mechanism (RFC 4422): the initial response, then an answer to each
// server challenge, until the server ends the exchange.
class SaslMechanism {
public:
    // An answer to a challenge: a response to send, or a reason to cancel the exchange.
    struct [[nodiscard]] Answer {
        bool cancel = false;
        QByteArray response; // raw bytes (the exchange encodes them), when not cancelling
        int error = 0;       // when cancelling: PopLoginRefused or PopProtocolError
        QString reason;      // when cancelling: English
    };

    virtual ~SaslMechanism();
    // The name sent with AUTH ("SCRAM-SHA-256").
    virtual QByteArray name() const = 0;
    // The client's first message (all four mechanisms here send one).
    virtual QByteArray initialResponse() = 0;
    // The answer to a challenge (decoded from base64).
    virtual Answer answer(QByteArrayView challenge) = 0;
    // Whether a success reply may end the exchange now: SCRAM only once the server proved that it
    // knows the password.
    virtual bool mayEnd() const { return true; }
    // What the server said before a refusal, in plain words (OAUTHBEARER's JSON status); empty
    // when it said nothing.
    virtual QString refusalDetail() const { return {}; }
};

// PLAIN (RFC 4616) without an authorization identity.
std::unique_ptr<SaslMechanism> makePlainMechanism(const QByteArray& user, const QByteArray& password);

// OAUTHBEARER (RFC 7628) and XOAUTH2: the user, the token, and for OAUTHBEARER the server's host
// and port, which it names.
std::unique_ptr<SaslMechanism> makeBearerMechanism(LoginMechanism which, const QByteArray& user,
                                                   const QByteArray& token, const QByteArray& host, quint16 port);

// The plain words for a bearer mechanism's error challenge (a JSON object with "status" and
// perhaps "scope", RFC 7628 section 3.2.2): "the token is invalid or has expired (invalid_token)".
QString bearerErrorText(QByteArrayView challenge);

} // namespace mailshell
