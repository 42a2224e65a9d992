#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace mailshell {

// What a port text asks for.
//   "995" or "N/tls"  implicit TLS on the port
//   "N/stls"          plain connection that must switch to TLS with STLS before the login
//   "N"               STLS when the server offers it, plain POP3 otherwise
// N is a decimal port from 1 to 65535; blanks around the text and the case of the suffix do not
// matter.
struct PortSetting {
    enum class Security { Opportunistic, ImplicitTls, StlsRequired };
    quint16 port = 0;
    Security security = Security::Opportunistic;

    bool operator==(const PortSetting&) const = default;
};

// Parses a port text; returns nothing when it does not follow the syntax above.
std::optional<PortSetting> parsePortSetting(QStringView text);

} // namespace mailshell
