#pragma once

#include <QString>

namespace mailshell {

// An exclusive flock on a lock file, held for as long as the object lives; the kernel frees it when
// the process dies. The lock file is created (mode 0600) when missing and never removed.
class FileLock {
public:
    // Waits at most waitMs for the lock.
    FileLock(const QString& lockPath, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // Why the lock is not held ("timed out", or the system's reason).
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace mailshell
