#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>
#include <QVector>
#include <optional>

namespace mailshell {

// How the current or last session was protected.
struct SessionSecurity {
    bool encrypted = false;
    bool viaStls = false; // upgraded with STLS rather than TLS from the first byte
    QString protocol;     // "TLSv1.3", ...
    QString peerSubject;  // subject of the verified server certificate
    QString peerIssuer;   // issuer of that certificate
};

// What the component knows of one session with a server, from Connect to the end of the
// connection; a new Connect starts from a fresh one. After the connection is gone the state is
// Closed, and the security of the session stays readable until the next Connect.
struct PopSession {
    enum class State {
        Closed,  // no connection (never opened, ended, dropped or lost)
        Opening, // connected, between the greeting and the end of the login and STAT
        Open,    // logged in: the transaction state of RFC 1939
    };
    State state = State::Closed;
    int messageCount = 0;   // from STAT
    qint64 mailboxSize = 0; // from STAT, in bytes
    // The sizes of one LIST per session, index msgNumber - 1; loaded at the first need.
    std::optional<QVector<qint64>> listedSizes;
    bool stlsOffered = false; // the server's CAPA of this session offered STLS
    // Whether the CAPA that counts lists TOP; nothing when the server has no CAPA.
    std::optional<bool> topListed;
    int deletionsMarked = 0; // DELEs answered +OK and not yet made final by a QUIT answered +OK
    int deletionsFinal = 0;  // DELEs that the QUIT answered +OK made final
    // The least seconds between two logins that the server's CAPA announced (LOGIN-DELAY).
    std::optional<int> loginDelaySeconds;
    QByteArray lastRefusal; // the text of the last -ERR, until the next +OK
    // The server takes commands ahead of their replies (PIPELINING in the CAPA that counts, the
    // one after TLS), and nothing of the session failed since.
    bool pipelining = false;
    SessionSecurity security;
    QList<QSslError> sslErrors; // of the last handshake

    bool isOpen() const { return state == State::Open; }
};

} // namespace mailshell
