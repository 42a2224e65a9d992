/*
 * Runs the client's half of a SCRAM login as a small state machine: initialResponse opens it, and
 * answer hands each challenge to the handler for the current stage. The first handler checks the
 * server's nonce, salt and iteration count, derives the keys, wipes the password and keeps the
 * signature expected from the server; the second compares that signature with the one received. A
 * refusal at either step goes through cancel, after which further challenges are refused too. One
 * object serves one login, since the password is gone once the first proof is made.
 */
#include "ScramClient.h"

#include "LoginSecret.h"
#include "PopErrors.h"
#include "core/text/Digits.h"
#include "core/text/FieldText.h"

#include <QList>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace mailshell {

namespace {

// Equal bytes, compared in a time that does not tell where they differ.
bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    // The length may show: the hash in use fixes it, so it tells nothing about the signature.
    if (a.size() != b.size())
        return false;
    uchar diff = 0;
    // Differences pile up: 0x41 against 0x43 leaves 0x02 in diff, and later equal bytes cannot
    // clear it.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = uchar(diff | (uchar(a[i]) ^ uchar(b[i])));
    return diff == 0;
}

// A nonce of RFC 5802: printable ASCII except ",".
bool isNonce(QByteArrayView text)
{
    // A byte from 0x80 up fails one of the two range tests whether char is signed or not.
    for (const char c : text)
        if (c < 0x21 || c > 0x7e || c == ',')
            return false;
    return !text.isEmpty();
}

} // namespace

ScramClient::ScramClient(bool sha256, QByteArray user, QByteArray password, QByteArray clientNonce, int maxIterations,
                         int minIterations)
    : m_algorithm(sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1)
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_clientNonce(std::move(clientNonce))
    , m_maxIterations(maxIterations)
    , m_minIterations(minIterations)
{
    if (m_clientNonce.isEmpty()) {
        // 18 random bytes from the system's source: 24 characters of base64, which holds no ",".
        QByteArray random(18, Qt::Uninitialized);
        QRandomGenerator::system()->generate(random.begin(), random.end());
        m_clientNonce = random.toBase64();
    }
}

QByteArray ScramClient::name() const
{
    return m_algorithm == QCryptographicHash::Sha256 ? QByteArrayLiteral("SCRAM-SHA-256")
                                                     : QByteArrayLiteral("SCRAM-SHA-1");
}

ScramClient::~ScramClient()
{
    wipeSecret(m_password);
}

QByteArray ScramClient::clientFirstBare() const
{
    // A "," separates the fields, so a user "a,b" goes in as "n=a=2Cb". The text sent and the text
    // signed both come from here and must be the same byte for byte.
    return "n=" + saslName(m_user) + ",r=" + m_clientNonce;
}

QByteArray ScramClient::initialResponse()
{
    m_stage = Stage::SentFirst;
    return "n,," + clientFirstBare();
}

SaslMechanism::Answer ScramClient::cancel(int error, const QString& reason)
{
    m_stage = Stage::Failed;
    return {true, {}, error, reason};
}

QByteArray ScramClient::hmac(const QByteArray& key, const QByteArray& message) const
{
    // Qt takes the message before the key, the reverse of this method's order.
    return QMessageAuthenticationCode::hash(message, key, m_algorithm);
}

SaslMechanism::Answer ScramClient::answer(QByteArrayView challenge)
{
    switch (m_stage) {
    case Stage::SentFirst: return onServerFirst(challenge);
    case Stage::SentFinal: return onServerFinal(challenge);
    default: return cancel(PopProtocolError, QStringLiteral("The server sent a SCRAM challenge out of turn"));
    }
}

SaslMechanism::Answer ScramClient::onServerFirst(QByteArrayView message)
{
    // server-first-message = [reserved-mext ","] nonce "," salt "," iteration-count ["," extensions]
    const QByteArray whole = message.toByteArray();
    const QList<QByteArray> parts = whole.split(',');
    // Tested before the shape check, so that a mandatory extension gets its own reason rather than
    // "not understood".
    if (message.startsWith("m="))
        return cancel(PopProtocolError,
                      QStringLiteral("The server asks for a SCRAM extension this client does not know"));
    if (parts.size() < 3 || !parts[0].startsWith("r=") || !parts[1].startsWith("s=") || !parts[2].startsWith("i="))
        return cancel(PopProtocolError, QStringLiteral("The server's SCRAM challenge is not understood"));
    const QByteArray nonce = parts[0].sliced(2);
    // With a client nonce "abc", "abcXY" passes while "abc" alone is refused: the server has to
    // add a part of its own.
    if (!isNonce(nonce) || !nonce.startsWith(m_clientNonce) || nonce.size() == m_clientNonce.size())
        return cancel(PopProtocolError, QStringLiteral("The server's SCRAM nonce does not continue the client's"));
    const std::optional<QByteArray> salt = strictBase64(QByteArrayView(parts[1]).sliced(2));
    if (!salt || salt->isEmpty())
        return cancel(PopProtocolError, QStringLiteral("The server's SCRAM salt is not base64"));
    const std::optional<quint64> iterations = readDigits(QByteArrayView(parts[2]).sliced(2), 10);
    // The upper bound also keeps the count within int for the cast in the key derivation.
    if (!iterations || *iterations < 1 || *iterations > quint64(m_maxIterations))
        return cancel(
            PopProtocolError,
            QStringLiteral("The server's SCRAM iteration count is not a number from 1 to %1").arg(m_maxIterations));
    if (*iterations < quint64(m_minIterations))
        return cancel(PopScramTooFewIterations,
                      QStringLiteral("The server asks for only %1 SCRAM iterations, fewer than the %2 a password "
                                     "needs (RFC 7677); the login was cancelled before the password was used")
                          .arg(*iterations)
                          .arg(m_minIterations));

    const qsizetype hashBytes = QCryptographicHash::hashLength(m_algorithm);
    // The keys stand for the password (SaltedPassword logs in anywhere the same salt is used): each
    // is wiped when the step ends. The password itself is not needed again.
    const SecretBytes salted(
        QPasswordDigestor::deriveKeyPbkdf2(m_algorithm, m_password, *salt, int(*iterations), quint64(hashBytes)));
    wipeSecret(m_password);
    const SecretBytes clientKey(hmac(salted.bytes(), "Client Key"));
    const SecretBytes storedKey(QCryptographicHash::hash(clientKey.bytes(), m_algorithm));
    // "biws" is the base64 of the "n,," that initialResponse sent; the two have to change
    // together.
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    // The server's message goes in as received, extensions included, because both sides must sign
    // the same bytes.
    m_authMessage = clientFirstBare() + ',' + whole + ',' + withoutProof;
    const SecretBytes signature(hmac(storedKey.bytes(), m_authMessage));
    QByteArray proof(clientKey.bytes().size(), Qt::Uninitialized);
    // XOR undoes itself: 0x5a ^ 0x0f gives 0x55, and 0x55 ^ 0x0f gives 0x5a again. A server that
    // computes the same signature thus gets the client key back and can check its hash.
    for (qsizetype i = 0; i < proof.size(); ++i)
        proof[i] = char(clientKey.bytes()[i] ^ signature.bytes()[i]);
    const SecretBytes serverKey(hmac(salted.bytes(), "Server Key"));
    // Worked out now, while the salted key still exists; onServerFinal has only this to compare
    // with.
    m_serverSignature = hmac(serverKey.bytes(), m_authMessage);
    m_stage = Stage::SentFinal;
    Answer answer{false, withoutProof + ",p=" + proof.toBase64(), 0, {}};
    wipeSecret(proof);
    return answer;
}

SaslMechanism::Answer ScramClient::onServerFinal(QByteArrayView message)
{
    // server-final-message = (server-error / verifier) ["," extensions]
    const QByteArray first = message.toByteArray().split(',').constFirst();
    if (first.startsWith("e="))
        return cancel(PopLoginRefused,
                      QStringLiteral("the server reports \"%1\"").arg(fieldText(first.sliced(2).left(80))));
    const std::optional<QByteArray> verifier =
        first.startsWith("v=") ? strictBase64(QByteArrayView(first).sliced(2)) : std::nullopt;
    if (!verifier)
        return cancel(PopProtocolError, QStringLiteral("The server's last SCRAM message is not understood"));
    if (!sameBytes(*verifier, m_serverSignature))
        return cancel(PopProtocolError, QStringLiteral("The server could not prove that it knows the password "
                                                       "(wrong SCRAM server signature); it may not be the real "
                                                       "server"));
    m_stage = Stage::Verified;
    // An empty response, not a cancel: the server's final message came as a challenge, which needs
    // an answer before the success reply.
    return {false, {}, 0, {}};
}

} // namespace mailshell
