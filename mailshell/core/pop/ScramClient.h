#pragma once

#include "SaslMechanism.h"

#include <QCryptographicHash>

namespace mailshell {

// The client side of SCRAM-SHA-1 (RFC 5802) and SCRAM-SHA-256 (RFC 7677), without channel binding
// ("n,," and "c=biws") and without an authorization identity. The user name and the password go in
// as their UTF-8 bytes, unchanged (no SASLprep, as the servers this suite meets expect); "," and
// "=" in the name are escaped as the RFC says.
//
// The exchange: client-first, the server-first (nonce, salt, iteration count) answered with
// client-final and its proof, then the server-final, whose signature must match before the
// exchange may end. Cancels with PopProtocolError on a server-first that does not follow the RFC
// (a nonce that does not extend the client's, bad base64 salt, an iteration count outside 1 to
// maxIterations, a mandatory extension) or a wrong server signature; with PopScramTooFewIterations
// on an iteration count below minIterations, before the password is used; with PopLoginRefused on
// the server's "e=" error.
class ScramClient : public SaslMechanism {
public:
    static constexpr int kDefaultMaxIterations = 200000; // about 0.4 s of SHA-256 here
    // The fewest iterations a proof may be computed with (RFC 7677, RFC 5802): one of fewer, seen
    // by whoever answers on the server's port, makes the password cheap to guess.
    static constexpr int kMinIterations = 4096;

    // sha256: SCRAM-SHA-256, else SCRAM-SHA-1. clientNonce: empty for a fresh random one (tests
    // give the RFC's); maxIterations bounds the work a server can ask for (the key derivation runs
    // in the window's thread); minIterations is the fewest it accepts (lower only where the work
    // must stay small, as in the fuzzer).
    ScramClient(bool sha256, QByteArray user, QByteArray password, QByteArray clientNonce = {},
                int maxIterations = kDefaultMaxIterations, int minIterations = kMinIterations);

    // Wipes the password, where the exchange has not done so.
    ~ScramClient() override;
    ScramClient(const ScramClient&) = delete;
    ScramClient& operator=(const ScramClient&) = delete;

    QByteArray name() const override;
    QByteArray initialResponse() override;
    Answer answer(QByteArrayView challenge) override;
    bool mayEnd() const override { return m_stage == Stage::Verified; }

    // "n=user,r=nonce": the part of client-first that the signatures cover (a test aid).
    QByteArray clientFirstBare() const;

private:
    enum class Stage { Start, SentFirst, SentFinal, Verified, Failed };
    Answer onServerFirst(QByteArrayView message);
    Answer onServerFinal(QByteArrayView message);
    Answer cancel(int error, const QString& reason);
    QByteArray hmac(const QByteArray& key, const QByteArray& message) const;

    QCryptographicHash::Algorithm m_algorithm;
    QByteArray m_user, m_password, m_clientNonce;
    int m_maxIterations;
    int m_minIterations;
    Stage m_stage = Stage::Start;
    QByteArray m_authMessage;
    QByteArray m_serverSignature;
};

} // namespace mailshell
