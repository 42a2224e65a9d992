#include "FileLock.h"

#include "SuiteFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mailshell {

namespace {

int openLockFile(const QString& lockPath, QString* error)
{
    return openSuiteFile(lockPath, O_RDWR | O_CREAT, 0600, error);
}

thread_local std::function<bool()> t_lockWaitWatch;

// Takes the exclusive flock on an open lock file, waiting at most waitMs.
bool takeLock(int fd, int waitMs, QString* error)
{
    const QDeadlineTimer deadline(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if ((reason != EWOULDBLOCK && reason != EINTR) || deadline.hasExpired()) {
            *error =
                reason == EWOULDBLOCK ? QStringLiteral("timed out") : QString::fromLocal8Bit(std::strerror(reason));
            return false;
        }
        if (t_lockWaitWatch && t_lockWaitWatch()) {
            *error = QString::fromLatin1(kLockWaitStopped);
            return false;
        }
        // Also with a watch: its pass over the pending events returns at once when there are none.
        QThread::msleep(5);
    }
    return true;
}

} // namespace

ScopedLockWaitWatch::ScopedLockWaitWatch(std::function<bool()> watch)
    : m_previous(t_lockWaitWatch)
{
    if (watch)
        t_lockWaitWatch = std::move(watch);
}

ScopedLockWaitWatch::~ScopedLockWaitWatch()
{
    t_lockWaitWatch = std::move(m_previous);
}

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

LockFile::LockFile(const QString& lockPath)
{
    m_fd = openLockFile(lockPath, &m_error);
}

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
    return lockFailureText(what, lock.error(), lockPath, waitMs);
}

QString lockFailureText(const QString& what, const QString& error, const QString& lockPath, int waitMs)
{
    if (error == QLatin1String("timed out"))
        return QStringLiteral("%1: another program holds %2 (waited %3 s)")
            .arg(what, QDir::toNativeSeparators(lockPath), QString::number(waitMs / 1000.0));
    if (error == QLatin1String(kLockWaitStopped))
        return QStringLiteral("%1: stopped while waiting for %2: the window is closing")
            .arg(what, QDir::toNativeSeparators(lockPath));
    return QStringLiteral("%1: cannot lock %2: %3").arg(what, lockPath, error);
}

namespace {

// The note is one fixed-size line at the start of the lock file, rewritten in place:
// "rewrites device inode length", padded with blanks. A log that is missing has length -1.
constexpr int kNoteBytes = 80;

LogState logState(const QString& logPath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(logPath).constData(), &info) != 0)
        return {};
    return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_size)};
}

} // namespace

quint64 logRewrites(int lockFd, const QString& logPath)
{
    return logRewrites(lockFd, logState(logPath));
}

quint64 logRewrites(int lockFd, const LogState& now)
{
    char note[kNoteBytes + 1] = {};
    unsigned long long rewrites = 0;
    LogState noted;
    const ssize_t got = ::pread(lockFd, note, kNoteBytes, 0);
    const bool read =
        got > 0 && std::sscanf(note, "%llu %llu %llu %lld", &rewrites, &noted.device, &noted.inode, &noted.length) == 4;
    if (!read)
        return 1; // no note yet: what was read before cannot be known to be there still
    // Appends only lengthen the same file; anything else was a rewrite that kept no note. A log noted
    // as missing held nothing that could have been lost.
    const bool onlyAppended =
        noted.length < 0 || (now.length >= noted.length && now.device == noted.device && now.inode == noted.inode);
    return onlyAppended ? rewrites : rewrites + 1;
}

void noteLog(int lockFd, const QString& logPath, quint64 rewrites)
{
    noteLog(lockFd, logState(logPath), rewrites);
}

void noteLog(int lockFd, const LogState& now, quint64 rewrites)
{
    char note[kNoteBytes + 1];
    std::snprintf(note, sizeof note, "%-*s", kNoteBytes - 1, "");
    const int used = std::snprintf(note, sizeof note, "%llu %llu %llu %lld", static_cast<unsigned long long>(rewrites),
                                   now.device, now.inode, now.length);
    if (used < 0 || used >= kNoteBytes)
        return;
    note[used] = ' ';
    note[kNoteBytes - 1] = '\n';
    (void)::pwrite(lockFd, note, kNoteBytes, 0);
}

} // namespace mailshell
