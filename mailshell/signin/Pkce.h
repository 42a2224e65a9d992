#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace mailshell {

// Proof Key for Code Exchange (RFC 7636) with the S256 method: the verifier stays in memory
// until the code is exchanged; the authorization request carries only its challenge.
struct Pkce {
    QByteArray verifier;  // 43 characters of the unreserved set, from 32 random bytes
    QByteArray challenge; // BASE64URL(SHA256(verifier)), no padding
};

// A fresh verifier and its challenge, from the system's random source.
Pkce makePkce();

// The S256 challenge of a verifier.
QByteArray pkceChallenge(QByteArrayView verifier);

// `bytes` random bytes from the system's random source, base64url without padding: the state
// of an authorization request, a verifier.
QByteArray randomUrlSafe(int bytes);

} // namespace mailshell
