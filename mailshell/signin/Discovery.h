#pragma once

#include "HttpExchange.h"
#include "Providers.h"

#include <QByteArray>
#include <QString>

namespace mailshell {

// The well-known addresses of an issuer's metadata, in the order they are asked: OpenID Connect
// discovery, then RFC 8414's (its path after the well-known part).
QList<QUrl> metadataUrls(const QUrl& issuer);

// Fills in a provider's endpoints from its issuer's metadata (the bytes of one answer): the
// authorization and token endpoints, both safe ones, and the metadata's issuer the same as the
// provider's. Where the metadata lists offline_access among its scopes and the provider's scope
// lacks it, it is added, with prompt=consent, which such providers need to issue a refresh token.
// An empty scope becomes "openid". False with the reason when the metadata does not do.
bool applyMetadata(Provider& provider, const QByteArray& metadata, QString* why);

// Asks the issuer's metadata, one address after the other, each within `timeLimitMs`. Returns 0,
// PopSignInProviderFailed (unreachable, garbage, another issuer; with the reason in *why), or
// PopSignInCancelled when `stopAsked` said so.
int discoverEndpoints(Provider& provider, int timeLimitMs, const std::function<bool()>& stopAsked, QString* why);

} // namespace mailshell
