#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace mailshell {

// The redirect's listener of a native app's sign-in (RFC 8252 7.3): it listens on 127.0.0.1 only,
// on a port the system chooses, for the one request that comes back from the browser with the
// sign-in's state. That request is answered with a short page that says the browser's window may
// be closed, and the wait ends. A request with another state or none, to another path, or that is
// not a GET is refused (HTTP 400 or 404) and the wait goes on, so that nothing else on the machine
// can end or steer the sign-in. A request must come whole within a few seconds and 8 KiB.
//
// The browser is opened on the listener's start address (startUri()), which carries nothing
// secret: its first request is sent on to the authorization request, which holds the state, by a
// redirect; a second one is refused. So the state stands on no command line (the desktop's opener
// and the browser it starts are given the start address), where every local user could read it.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { Code, ProviderError, TimedOut, Cancelled };
        Kind kind = Kind::TimedOut;
        QByteArray code;     // the authorization code, for Code
        QString error;       // the provider's error code ("access_denied"), for ProviderError
        QString description; // its error_description, at most 200 characters
    };

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Starts listening; false with the reason when no port could be had.
    bool listen(QString* error);
    // "http://127.0.0.1:PORT/callback", once listening.
    QString redirectUri() const;
    // "http://127.0.0.1:PORT/signin", once listening: the address to open the browser on.
    QString startUri() const;
    quint16 port() const;

    // Waits, without blocking, for the request that carries `state`, at most `timeLimitMs`; then
    // `finished` is emitted once, from the event loop. The first request of the start address is
    // sent on to `authorizationRequest` meanwhile.
    void await(const QByteArray& state, const QByteArray& authorizationRequest, int timeLimitMs);
    // Ends the wait at once: the port is closed, and finished (Cancelled) follows from the event
    // loop; nothing when no wait runs.
    void cancel();
    bool waiting() const { return m_waiting; }
    // Requests refused so far.
    int refusedRequests() const { return m_refused; }

    static constexpr qsizetype kMaxRequestBytes = 8192;
    static constexpr int kRequestMs = 5000;

signals:
    void finished(const mailshell::LoopbackListener::Outcome& outcome);

private:
    void take();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& page, const QByteArray& location = {});
    void end(const Outcome& outcome);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
    QByteArray m_state;
    QByteArray m_authorizationRequest; // empty once the start address has sent the browser on
    QTimer m_deadline;
    bool m_waiting = false;
    int m_refused = 0;
};

} // namespace mailshell
