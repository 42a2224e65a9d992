/*
 * Decides whether this process becomes the listener for its title or hands over to one that
 * already listens. claim() keeps a file lock while it tries the title's socket; only when no
 * process of the same user accepts there does it remove the socket and listen itself. Later
 * connections come in through the event loop to onConnection(), which turns a raise request into
 * raiseRequested() and answers it. When claim() returns Unavailable, the reason is in m_error.
 */
#include "SingleInstance.h"

#include "PeerCheck.h"
#include "RuntimeFolder.h"
#include "core/files/FileLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace mailshell {

namespace {

constexpr int kLockWaitMs = 5000;
constexpr int kAnswerWaitMs = 3000;
const QByteArray kRaiseRequest = "RAISE\n";
const QByteArray kRaiseAnswer = "OK\n";

} // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent)
    : QObject(parent)
    , m_title(title)
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim()
{
    QString error;
    const QString folder = runtimeFolder(&error);
    if (folder.isEmpty()) {
        m_error = error;
        return Outcome::Unavailable;
    }
    const QDir dir(folder);
    // The lock is a local object, so it covers the probe, the removal and listen(). Were it
    // dropped before listen(), a second start could remove the socket just created here.
    FileLock lock(dir.filePath(m_title + QStringLiteral(".lock")), kLockWaitMs);
    if (!lock.held()) {
        m_error = QStringLiteral("cannot lock %1: %2").arg(dir.filePath(m_title + ".lock"), lock.error());
        return Outcome::Unavailable;
    }
    const QString socketPath = dir.filePath(m_title + QStringLiteral(".sock"));
    if (askRunningInstance(socketPath))
        return Outcome::Second;
    // Nobody answers there: a socket left by an instance that was killed.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(socketPath, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return Outcome::Unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return Outcome::First;
}

bool SingleInstance::askRunningInstance(const QString& socketPath)
{
    if (!QFile::exists(socketPath))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    if (!peerIsSameUser(int(socket.socketDescriptor()))) {
        // Someone else's socket in our folder: not an instance of ours; it is replaced.
        return false;
    }
    // Connected: an instance runs, whether or not it answers in time.
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kAnswerWaitMs);
    const QDeadlineTimer deadline(kAnswerWaitMs);
    // One wait may bring only part of the answer, so this goes on until three bytes are in, the
    // time is up or the peer has closed. The bytes are not compared, as the result is true either
    // way.
    while (socket.bytesAvailable() < kRaiseAnswer.size() && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Connected before the peer check, so that the abort() below also leads to the socket's
        // deletion.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > 64) { // a raise request is one short line
                socket->abort();
                return;
            }
            // A request that arrives in pieces, "RAI" then "SE" and LF, stays in the buffer and is
            // read whole on a later readyRead.
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRaiseRequest) {
                emit raiseRequested();
                socket->write(kRaiseAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace mailshell
