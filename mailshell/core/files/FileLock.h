#pragma once

#include <QString>
#include <functional>

namespace mailshell {

// How a wait for a lock (FileLock, LockFile) passes the time between its tries on the calling
// thread. Without a watch the thread sleeps a few milliseconds between tries (the console program's
// workers, which have no event loop). A window's thread sets one for the work it does: the watch
// lets the window's events through, as the wait for a server does (repaints happen, a close gets
// through), and returns true to end the wait with the lock not had (error kLockWaitStopped). An
// empty watch keeps the one set before; the watch set before comes back when the object goes.
class ScopedLockWaitWatch {
public:
    explicit ScopedLockWaitWatch(std::function<bool()> watch);
    ~ScopedLockWaitWatch();
    ScopedLockWaitWatch(const ScopedLockWaitWatch&) = delete;
    ScopedLockWaitWatch& operator=(const ScopedLockWaitWatch&) = delete;

private:
    std::function<bool()> m_previous;
};

// A lock's error when its wait was ended by the thread's watch.
inline constexpr char kLockWaitStopped[] = "stopped";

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
    // The open lock file while held (for its note, below), else -1.
    int descriptor() const { return m_fd; }
    // Why the lock is not held ("timed out", or the system's reason).
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// Why an operation did not run for want of its lock: "<what>: another program holds <lock> (waited
// N s)", "<what>: stopped while waiting for <lock>: the window is closing", or the system's reason.
// The one text of a lock not had, for every file the suite locks.
QString lockFailureText(const QString& what, const FileLock& lock, const QString& lockPath, int waitMs);
// The same from the reason a lock was not had (FileLock::error, LockFile::error).
QString lockFailureText(const QString& what, const QString& error, const QString& lockPath, int waitMs);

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
    [[nodiscard]] bool lock(int waitMs);
    // Frees the lock (the file stays open).
    void unlock();
    QString error() const { return m_error; }
    // The open lock file (for its note, below), else -1.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

// The note that a shared log's lock file carries, so that a program can tell whether the log it read
// earlier has been rewritten since (replaced, emptied or deleted) or only appended to: a count of
// the log's rewrites, and the file and length at which the last program that held the lock left the
// log. Every program that appends to the log or rewrites it keeps the note. A program that does not
// (an emptying or a deletion from a menu, an editor) is found out by the next one that does, which
// sees the log shorter than noted, another file, or gone, and counts that as a rewrite too.

// A log as a look at it finds it: its file (device and inode) and length; length -1 when missing.
struct LogState {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long length = -1;
};

// The rewrites of the log at `logPath` so far, one more than noted when the log is not as the note
// left it. Only with the lock held (`lockFd`, the lock file's descriptor).
quint64 logRewrites(int lockFd, const QString& logPath);
// The same, for a log that the caller has just looked at under the lock (`now`).
quint64 logRewrites(int lockFd, const LogState& now);
// Notes the log as it is now, after `rewrites` rewrites. Only with the lock held. A note that cannot
// be written is stale at the next look, which then counts one rewrite too many: a reader takes the
// whole log as new rather than skip a record.
void noteLog(int lockFd, const QString& logPath, quint64 rewrites);
// The same, for a log whose state the caller knows (it wrote the last bytes itself, under the lock).
void noteLog(int lockFd, const LogState& now, quint64 rewrites);

} // namespace mailshell
