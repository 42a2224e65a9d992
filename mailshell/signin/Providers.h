#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace mailshell {

// One OAuth 2.0 provider that a POP3 server signs in with.
struct Provider {
    QString name;               // "google", "microsoft", or the file's name for it
    QStringList servers;        // POP3 server names that sign in here (case does not matter)
    QUrl issuer;                // for discovery, when an endpoint is not given
    QUrl authorizationEndpoint; // the browser's page
    QUrl tokenEndpoint;         // the code's exchange and the refreshes
    QString scope;              // blank-separated, as the request sends it
    QString clientId;           // the user's registration of the program with the provider
    QString clientSecret;       // where the provider issues one to desktop programs; else empty
    // Parameters of the authorization request besides the standard ones, which make the provider
    // issue a refresh token ("access_type" "offline", "prompt" "consent").
    QList<QPair<QString, QString>> extraParameters;

    // Both endpoints known: no discovery needed.
    bool hasEndpoints() const { return authorizationEndpoint.isValid() && tokenEndpoint.isValid(); }
};

// Google's and Microsoft's presets: endpoints, POP3 scopes and what makes them issue a refresh
// token. Neither has a client id: the user's goes into the providers file.
QList<Provider> presetProviders();

// The providers file's name, beside the programs: "SignIn.json".
inline constexpr char kProvidersFileName[] = "SignIn.json";

// What reading the providers file gave: the presets, with the file's entries over them and after
// them, or why the file was not understood.
struct ProviderList {
    QList<Provider> providers;
    QString error; // empty when the file was read or is missing
};

// Reads the providers file's bytes (a JSON object of providers by name; its format is in the
// README): an entry named like a preset fills in that preset (its client id, say); any other
// entry is a provider of its own, with "servers" and an "issuer" or both endpoints. An endpoint
// must be https, or http on a loopback address. An entry that breaks these rules makes the whole
// file refused with a text that names it.
ProviderList readProviders(const QByteArray& fileBytes);

// The providers file of the program folder, read under the suite's file rule; a missing file
// gives the presets.
ProviderList loadProviders(const QString& folder);

// The provider a POP3 server signs in with, or nothing.
std::optional<Provider> providerForServer(const QList<Provider>& providers, QStringView serverName);

// Whether a URL may carry the sign-in's secrets: https, or http to 127.0.0.0/8, ::1 or
// "localhost".
bool isSafeEndpoint(const QUrl& url);

} // namespace mailshell
