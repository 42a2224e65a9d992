#include "LoopbackListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace mailshell {

namespace {

QByteArray page(const char* title, const char* text)
{
    return QByteArrayLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>") + title +
           QByteArrayLiteral("</title></head><body><h1>") + title + QByteArrayLiteral("</h1><p>") + text +
           QByteArrayLiteral("</p></body></html>\n");
}

// Compares without stopping at the first difference, so the time taken tells nothing of the state.
bool sameState(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

LoopbackListener::LoopbackListener(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end({Outcome::Kind::TimedOut, {}, {}, {}}); });
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackListener::take);
}

LoopbackListener::~LoopbackListener()
{
    m_state.fill('\0');
    m_authorizationRequest.fill('\0');
}

bool LoopbackListener::listen(QString* error)
{
    if (m_server->isListening() || m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

quint16 LoopbackListener::port() const
{
    return m_server->serverPort();
}

QString LoopbackListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(port());
}

QString LoopbackListener::startUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/signin").arg(port());
}

void LoopbackListener::await(const QByteArray& state, const QByteArray& authorizationRequest, int timeLimitMs)
{
    m_state = state;
    m_authorizationRequest = authorizationRequest;
    m_waiting = true;
    m_deadline.start(timeLimitMs);
}

void LoopbackListener::cancel()
{
    if (m_waiting)
        end({Outcome::Kind::Cancelled, {}, {}, {}});
}

void LoopbackListener::take()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_waiting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_requests.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_requests.remove(socket);
            socket->deleteLater();
        });
        // A request that does not come whole in time is dropped.
        QTimer::singleShot(kRequestMs, socket, [this, socket] {
            if (m_requests.remove(socket))
                socket->abort();
        });
    }
}

void LoopbackListener::readFrom(QTcpSocket* socket)
{
    auto request = m_requests.find(socket);
    if (request == m_requests.end())
        return;
    *request += socket->read(kMaxRequestBytes + 1 - request->size());
    const qsizetype headerEnd = request->indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (request->size() > kMaxRequestBytes) {
            m_requests.erase(request);
            ++m_refused;
            answer(socket, 400, page("Request too long", "This is not an answer to a sign-in."));
        }
        return;
    }
    const QByteArray requestLine = request->left(request->indexOf("\r\n"));
    m_requests.erase(request);
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.")) {
        ++m_refused;
        answer(socket, 400, page("Not understood", "This is not an answer to a sign-in."));
        return;
    }
    const QUrl target(QString::fromLatin1(parts[1]), QUrl::StrictMode);
    if (target.isValid() && target.path() == u"/signin") {
        if (m_authorizationRequest.isEmpty()) {
            ++m_refused;
            answer(socket, 400,
                   page("Opened already", "This sign-in went to the provider already; start it again in Ledgrin."));
            return;
        }
        // Once only: whoever asks again learns nothing of the sign-in.
        QByteArray location;
        location.swap(m_authorizationRequest);
        answer(socket, 302, page("Sign-in", "On to the provider's sign-in page."), location);
        location.fill('\0');
        return;
    }
    if (!target.isValid() || target.path() != u"/callback") {
        ++m_refused;
        answer(socket, 404, page("Not found", "This is not an answer to a sign-in."));
        return;
    }
    const QUrlQuery query(target);
    const QByteArray state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8();
    if (!sameState(state, m_state)) {
        ++m_refused;
        answer(socket, 400,
               page("Not this sign-in", "This answer does not belong to the sign-in that is waiting; it was refused."));
        return;
    }
    Outcome outcome;
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (!code.isEmpty() && !query.hasQueryItem(QStringLiteral("error"))) {
        outcome.kind = Outcome::Kind::Code;
        outcome.code = code.toUtf8();
        answer(socket, 200, page("Signed in", "You may close this window and go back to Ledgrin."));
    } else {
        outcome.kind = Outcome::Kind::ProviderError;
        outcome.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).left(100);
        if (outcome.error.isEmpty())
            outcome.error = QStringLiteral("no code");
        outcome.description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).left(200);
        answer(socket, 200,
               page("Not signed in", "The sign-in did not succeed. You may close this window; Ledgrin says why."));
    }
    end(outcome);
}

void LoopbackListener::answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& location)
{
    const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 404 ? "Not Found" : "Bad Request";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  (location.isEmpty() ? QByteArray() : "\r\nLocation: " + location) +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                  "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void LoopbackListener::end(const Outcome& outcome)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_deadline.stop();
    m_state.fill('\0');
    m_authorizationRequest.fill('\0');
    m_authorizationRequest.clear();
    m_server->close();
    // Emitted from the event loop, not from inside the socket's own signal: a receiver may run a
    // wait of its own (the token exchange) and let the socket go meanwhile.
    QMetaObject::invokeMethod(
        this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
}

} // namespace mailshell
