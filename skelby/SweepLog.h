#pragma once

#include "HeaderScanner.h"
#include "shell/DurableFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace mailshell {
class LockFile;
}

namespace skelby {

// The nine fields of a message's BounceRecord, in the log's order: number, size, subject, date,
// sender, recipient, inner recipient, inner subject, body lines.
QList<QByteArray> recordFields(const MessageDisplay& display);
// The message's BounceRecord: the nine fields between double quotes, single commas, CR LF.
QByteArray bounceRecord(const MessageDisplay& display);

// Skelby's log, "Skelby.log" in the program folder, as one sweep uses it. The log is the only
// record of the messages that a sweep deletes, so each operation holds the log lock
// ("Skelby.log.lock" beside it, shared with the viewer) and every record is appended whole through
// the durable-write helper; sync() must succeed before a QUIT makes the deletions final. Once a
// sync has failed, every later append and sync of the run fails with the same reason.
class SweepLog {
public:
    static constexpr int kLockWaitMs = 5000;

    explicit SweepLog(QString path = {}, int lockWaitMs = kLockWaitMs);
    ~SweepLog();
    SweepLog(SweepLog&&) noexcept;
    SweepLog& operator=(SweepLog&&) noexcept;

    // Where the next run writes; takes effect at open().
    void setPath(const QString& path) { m_path = path; }
    QString path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // Opens the log for appending at the start of a run: creates it when missing and proves that
    // it can be appended to, adding nothing; the lock file stays open until close(). Fails with
    // the reason (folder missing or not writable, a folder of that name, lock not had).
    mailshell::FileResult open();
    // Appends the message's record whole, or nothing: a failed or short write is cut back. A log
    // deleted meanwhile is created again.
    mailshell::FileResult append(const MessageDisplay& display);
    // Puts what was appended on disk (fsync), under the lock.
    mailshell::FileResult sync();
    // The end of a run: sync(), then the lock file is let go.
    mailshell::FileResult close();

    // Length of the log file at the last successful sync, -1 before any (a test aid that tells
    // whether a QUIT came after the records were made durable).
    qint64 syncedLength() const { return m_syncedLength; }

private:
    mailshell::FileResult underLock(const std::function<mailshell::FileResult()>& operation);

    QString m_path;
    int m_lockWaitMs;
    std::unique_ptr<mailshell::LockFile> m_lockFile; // from open() to close()
    mailshell::FileResult m_broken;
    qint64 m_syncedLength = -1;
};

} // namespace skelby
