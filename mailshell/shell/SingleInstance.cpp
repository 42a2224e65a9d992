#include "SingleInstance.h"

#include "PeerCheck.h"
#include "RuntimeFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mailshell {

namespace {

constexpr int kLockWaitMs = 5000;
constexpr int kAnswerWaitMs = 3000;
const QByteArray kRaiseRequest = "RAISE\n";
const QByteArray kRaiseAnswer = "OK\n";

// Holds an flock for as long as it lives.
class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const QDeadlineTimer deadline(kLockWaitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                m_error = errno == EWOULDBLOCK ? QStringLiteral("timed out") : QString::fromLocal8Bit(std::strerror(errno));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing frees the lock
    }
    bool held() const { return m_fd >= 0; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent) : QObject(parent), m_title(title) {}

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
    FileLock lock(dir.filePath(m_title + QStringLiteral(".lock")));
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
    while (socket.bytesAvailable() < kRaiseAnswer.size() && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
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
