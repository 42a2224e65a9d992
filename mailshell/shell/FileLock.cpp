#include "FileLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mailshell {

FileLock::FileLock(const QString& lockPath, int waitMs)
{
    m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if ((reason != EWOULDBLOCK && reason != EINTR) || deadline.hasExpired()) {
            m_error = reason == EWOULDBLOCK ? QStringLiteral("timed out") : QString::fromLocal8Bit(std::strerror(reason));
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        QThread::msleep(5);
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing frees the lock
}

} // namespace mailshell
