#include "FileLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mailshell {

namespace {

int openLockFile(const QString& lockPath, QString* error)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return fd;
}

// Takes the exclusive flock on an open lock file, waiting at most waitMs.
bool takeLock(int fd, int waitMs, QString* error)
{
    const QDeadlineTimer deadline(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if ((reason != EWOULDBLOCK && reason != EINTR) || deadline.hasExpired()) {
            *error = reason == EWOULDBLOCK ? QStringLiteral("timed out") : QString::fromLocal8Bit(std::strerror(reason));
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

} // namespace

FileLock::FileLock(const QString& lockPath, int waitMs)
{
    m_fd = openLockFile(lockPath, &m_error);
    if (m_fd >= 0 && !takeLock(m_fd, waitMs, &m_error)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing frees the lock
}

LockFile::LockFile(const QString& lockPath) { m_fd = openLockFile(lockPath, &m_error); }

LockFile::~LockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LockFile::lock(int waitMs)
{
    if (m_fd < 0)
        return false;
    m_locked = takeLock(m_fd, waitMs, &m_error);
    return m_locked;
}

void LockFile::unlock()
{
    if (m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

QString lockFailureText(const QString& what, const FileLock& lock, const QString& lockPath, int waitMs)
{
    if (lock.error() == QLatin1String("timed out"))
        return QStringLiteral("%1: another program holds %2 (waited %3 s)")
            .arg(what, QDir::toNativeSeparators(lockPath), QString::number(waitMs / 1000.0));
    return QStringLiteral("%1: cannot lock %2: %3").arg(what, lockPath, lock.error());
}

} // namespace mailshell
