#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace mailshell {

// What a port text asks for.
//   "995" or "N/tls"  implicit TLS on the port
//   "N/stls"          plain connection that must switch to TLS with STLS before the login
//   "N"               STLS when the server offers it, plain POP3 otherwise
//   ".../oauth"       added to any of the above: the password is an OAuth 2.0 access token, sent
//                     only with the SASL mechanisms OAUTHBEARER or XOAUTH2 ("995/oauth",
//                     "110/stls/oauth")
// N is a decimal port from 1 to 65535; blanks around the text and the case of the suffixes do not
// matter; each suffix may come once, and /tls and /stls not together.
struct PortSetting {
    enum class Security { Opportunistic, ImplicitTls, StlsRequired };
    quint16 port = 0;
    Security security = Security::Opportunistic;
    bool bearerToken = false; // the secret is an OAuth 2.0 access token

    bool operator==(const PortSetting&) const = default;
};

// Parses a port text; returns nothing when it does not follow the syntax above.
std::optional<PortSetting> parsePortSetting(QStringView text);

} // namespace mailshell
