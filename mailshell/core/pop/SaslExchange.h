#pragma once

#include "SaslMechanism.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mailshell {

// One AUTH exchange of RFC 5034, without a socket: the command line to send, then for each line the
// server sends, what to send next or how the exchange ended. The lines are without CR LF.
//
//   C: AUTH MECH initial-response        (base64; "=" when empty; left out when the line would pass
//                                          255 octets, and then sent after the server's "+ ")
//   S: + challenge                        (base64)        C: response (base64, may be empty) or "*"
//   S: +OK ...                            success (only when the mechanism may end)
//   S: -ERR ...                           refusal (after a "*" of the client: the cancel's reason)
//
// A challenge that is not base64 cancels the exchange, and any other line ends it, as a protocol
// error; every mechanism here answers at most two challenges and cancels a third.
class SaslExchange {
public:
    struct [[nodiscard]] Step {
        enum class Kind {
            Send,    // send `line`, then give the server's next line
            Success, // logged in
            Failure, // not logged in: `error` and `reason`, with `serverText` (the -ERR text)
        };
        Kind kind = Kind::Failure;
        QByteArray line;
        int error = 0;  // PopLoginRefused or PopProtocolError
        QString reason; // English; names the mechanism
        QByteArray serverText;
    };

    static constexpr qsizetype kMaxCommandBytes = 255; // RFC 5034, with CR LF

    explicit SaslExchange(SaslMechanism& mechanism);
    // Wipes the initial response, which may hold the secret.
    ~SaslExchange();
    SaslExchange(const SaslExchange&) = delete;
    SaslExchange& operator=(const SaslExchange&) = delete;

    // The AUTH command line; call once, first.
    QByteArray command();
    // The next step after one line from the server.
    Step onServerLine(QByteArrayView line);
    // Whether the exchange has ended (Success or Failure given).
    bool ended() const { return m_state == State::Ended; }

private:
    enum class State { Start, AwaitPrompt, Exchanging, Cancelled, Ended };
    Step send(const QByteArray& line);
    Step end(Step::Kind kind, int error = 0, const QString& reason = {}, QByteArrayView serverText = {});
    Step cancel(int error, const QString& reason);

    SaslMechanism& m_mechanism;
    State m_state = State::Start;
    QByteArray m_initial;
    int m_cancelError = 0;
    QString m_cancelReason;
};

} // namespace mailshell
