#pragma once

#include "core/files/DurableFile.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mailshell {

class LockFile;

// The log a run keeps of the messages it deletes (the sweeper's bounce log, the purgers' purge
// logs), opened for one run. It may be the only record of what the run deletes, so every line is
// appended whole through the durable-write helper, and sync() must succeed before a QUIT makes the
// deletions final. Once a sync has failed, every later append and sync of the run fails with the
// same reason. A log that another program also uses holds a lock file beside it ("<log>.lock")
// for each operation, waiting a bounded time for it.
class RunLog {
public:
    // A log without a lock when `lockWaitMs` is empty.
    explicit RunLog(QString path = {}, std::optional<int> lockWaitMs = std::nullopt);
    // A log on a descriptor that stays open (standard output, for a trial run that deletes
    // nothing): no path, no lock, no companion file: each line is written whole with its
    // companion's bytes right after it, or the run is told why; sync() makes a regular file
    // durable and does nothing more for a pipe or a terminal. The descriptor is not closed.
    static RunLog onDescriptor(int fd);
    virtual ~RunLog();
    RunLog(RunLog&&) noexcept;
    RunLog& operator=(RunLog&&) noexcept;

    // A second file beside the log (the sweeper's bounce report) that shares its lock: open()
    // creates it, with `header` when it is new or empty; each appendLine adds the log's line and
    // then the companion's bytes, both or neither; sync() syncs both. Takes effect at open().
    void setCompanion(QString path, QByteArray header)
    {
        m_companion = std::move(path);
        m_companionHeader = std::move(header);
    }
    QString companionPath() const { return m_companion; }

    // Where the next run writes; takes effect at open().
    void setPath(const QString& path) { m_path = path; }
    QString path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // Opens the log for appending at the start of a run: creates it when missing and proves that
    // it can be appended to, adding nothing; a lock file stays open until close(). Fails with the
    // reason (folder missing or not writable, a folder of that name, lock not had).
    FileResult open();
    // Appends one line (its line end included) whole, or nothing: a failed or short write is cut
    // back. A log deleted meanwhile is created again. With a companion, `companionBytes` go to it
    // after the line, under the same lock; when they cannot, the line is cut back out of the log.
    FileResult appendLine(QByteArrayView line, QByteArrayView companionBytes = {});
    // Puts what was appended on disk (fsync).
    FileResult sync();
    // The end of a run: sync(), then the lock file is let go.
    FileResult close();

    // Length of the log file at the last successful sync, -1 before any (a test aid that tells
    // whether a QUIT came after the lines were made durable).
    qint64 syncedLength() const { return m_syncedLength; }

private:
    // Runs `operation` with the lock held when the log has one (the lock file's descriptor, else -1).
    FileResult underLock(const std::function<FileResult(int lockFd)>& operation);
    FileResult appendUnderLock(QByteArrayView bytes, QByteArrayView companionBytes);
    FileResult openCompanion();

    QString m_path;
    int m_fd = -1; // onDescriptor's
    QString m_companion;
    QByteArray m_companionHeader;
    std::optional<int> m_lockWaitMs;
    std::unique_ptr<LockFile> m_lockFile; // from open() to close()
    AppendFile m_logFile;                 // held open from the first append to close()
    AppendFile m_companionFile;
    FileResult m_broken;
    qint64 m_syncedLength = -1;
};

} // namespace mailshell
