#include "HandleReceiver.h"

#include "PeerCheck.h"
#include "RuntimeFolder.h"
#include "WindowHandles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mailshell {

namespace {

constexpr int kMessageWaitMs = 5000;
// The longest message: the header ("SETTEXT 3 65536\n") and the text.
constexpr qsizetype kMaxMessageBytes = kMaxSetTextBytes + 32;

// Whether a Unix socket has a listener: a connection is accepted (or queued), rather than refused.
bool hasListener(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(native.size()) >= sizeof address.sun_path)
        return true; // not ours to judge
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

// The hand-over sockets left by mail tools that were killed (each "<pid>.sock" of a process that is
// gone and no longer listened on), which nothing else would ever remove.
void removeStaleSockets(const QString& folder, qint64 ownPid)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.sock")}, QDir::System)) {
        bool number = false;
        const qint64 pid = name.chopped(5).toLongLong(&number);
        if (!number || pid <= 0 || pid == ownPid || handleSocketPath(folder, pid) != dir.filePath(name))
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // the process is there (or not ours to see): its socket may be in use
        const QString path = dir.filePath(name);
        if (!hasListener(path))
            ::unlink(QFile::encodeName(path).constData());
    }
}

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
    removeStaleSockets(folder, QCoreApplication::applicationPid());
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
            case SetTextRead::State::NeedMore: return;
            case SetTextRead::State::Malformed: drop(); return;
            case SetTextRead::State::Complete: break;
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
