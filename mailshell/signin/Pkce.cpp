#include "Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace mailshell {

namespace {
constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QByteArray randomUrlSafe(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    const QByteArray encoded = raw.toBase64(kUrlSafe);
    raw.fill('\0');
    return encoded;
}

QByteArray pkceChallenge(QByteArrayView verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kUrlSafe);
}

Pkce makePkce()
{
    Pkce pkce;
    pkce.verifier = randomUrlSafe(32);
    pkce.challenge = pkceChallenge(pkce.verifier);
    return pkce;
}

} // namespace mailshell
