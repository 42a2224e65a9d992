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

// Why an operation did not run for want of its lock: "<what>: another program holds <lock> (waited
// N s)", or the system's reason.
QString lockFailureText(const QString& what, const FileLock& lock, const QString& lockPath, int waitMs);

// A lock file kept open for a series of operations that each hold the exclusive flock, such as a
// sweep that locks its log once per record: the same lock as FileLock, without opening the lock
// file again every time. The lock file is created (mode 0600) when missing and never removed.
class LockFile {
public:
    explicit LockFile(const QString& lockPath);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Whether the lock file could be opened (error() says why not).
    bool isOpen() const { return m_fd >= 0; }
    // Waits at most waitMs for the lock; false with error() when it is not had.
    bool lock(int waitMs);
    // Frees the lock (the file stays open).
    void unlock();
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace mailshell
