#include "HandleReceiver.h"

#include "PeerCheck.h"
#include "RuntimeFolder.h"
#include "WindowHandles.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace mailshell {

namespace {

constexpr int kMessageWaitMs = 5000;
// The longest message: the header ("SETTEXT 3 65536\n") and the text.
constexpr qsizetype kMaxMessageBytes = kMaxSetTextBytes + 32;

} // namespace

HandleReceiver& HandleReceiver::instance()
{
    static QPointer<HandleReceiver> receiver;
    if (!receiver) {
        receiver = new HandleReceiver(QCoreApplication::instance());
        receiver->listen();
    }
    return *receiver;
}

HandleReceiver::HandleReceiver(QObject* parent)
    : QObject(parent)
{
}

void HandleReceiver::listen()
{
    const QString folder = runtimeFolder(&m_error);
    if (folder.isEmpty())
        return;
    const QString path = handleSocketPath(folder, QCoreApplication::applicationPid());
    // A socket of this name was left by a killed process that had this process id before.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &HandleReceiver::onConnection);
}

bool HandleReceiver::isListening() const
{
    return m_server && m_server->isListening();
}

void HandleReceiver::attach(QObject* owner, Writer writer)
{
    m_targets.append({owner, std::move(writer)});
}

void HandleReceiver::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!peerIsSameUser(int(socket->socketDescriptor()))) {
            drop();
            continue;
        }
        QTimer::singleShot(kMessageWaitMs, socket, drop);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received, drop] {
            *received += socket->read(kMaxMessageBytes + 1 - received->size());
            if (received->size() > kMaxMessageBytes) {
                drop();
                return;
            }
            const SetTextRead read = readSetTextMessage(*received);
            switch (read.state) {
            case SetTextRead::State::NeedMore:
                return;
            case SetTextRead::State::Malformed:
                drop();
                return;
            case SetTextRead::State::Complete:
                break;
            }
            m_targets.removeIf([](const Target& target) { return !target.owner; });
            if (m_targets.isEmpty()) {
                drop();
                return;
            }
            m_targets.last().writer(read.message.box, read.message.text);
            socket->write(kSetTextAnswer);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

} // namespace mailshell
