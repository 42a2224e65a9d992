#pragma once

#include "Providers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace mailshell {

// The browser's authorization request (RFC 6749 4.1.1 with RFC 7636's S256 challenge): the
// provider's scope and extra parameters, and the login hint (the account's user) when given.
QUrl authorizationUrl(const Provider& provider, const QString& redirectUri, const QByteArray& state,
                      const QByteArray& challenge, const QString& loginHint);

// The token endpoint's forms (application/x-www-form-urlencoded): the code's exchange with its
// verifier, and a refresh. The client secret goes in only when there is one.
QByteArray codeExchangeForm(const Provider& provider, const QByteArray& code, const QString& redirectUri,
                            const QByteArray& verifier);
QByteArray refreshForm(const QString& clientId, const QString& clientSecret, const QByteArray& refreshToken);

// What a token endpoint answered (RFC 6749 5.1 and 5.2).
struct [[nodiscard]] TokenAnswer {
    enum class Kind { Tokens, Refused, NotUnderstood };
    Kind kind = Kind::NotUnderstood;
    QByteArray accessToken;
    QByteArray refreshToken;     // empty when the provider kept the one it had
    qint64 expiresInSeconds = 0; // 0 when it did not say
    QString error;               // the provider's error code ("invalid_grant"), when refused
    QString description;         // its error_description, shown as plain text (at most 200 characters)
};

// Reads a token endpoint's answer: tokens (HTTP 200 with an access_token of the bearer type), a
// refusal (HTTP 400 or 401 with an "error"), or anything else, not understood.
TokenAnswer readTokenAnswer(int httpStatus, const QByteArray& body);

// The sign-in kept in the keyring for an account: where to refresh, as whom, and the refresh
// token. The keyring holds it as a small JSON object.
struct SignInRecord {
    QString provider;
    QUrl tokenEndpoint;
    QString clientId;
    QString clientSecret;
    QByteArray refreshToken;
};
QByteArray writeSignInRecord(const SignInRecord& record);
// Nothing when the bytes are not such a record (or its endpoint is not a safe one).
std::optional<SignInRecord> readSignInRecord(const QByteArray& bytes);

} // namespace mailshell
