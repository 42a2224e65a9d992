/*
 * Appends a run's lines to a file, or to a descriptor handed in, and hands failures back as a
 * FileResult that tests false. For a file, opening, appending and syncing go through underLock,
 * which takes the lock when a wait time is set and refuses to work once m_broken holds a failure.
 * The order is open(), appendLine() for the lines, sync(), close(); open() clears m_broken, so a
 * stored failure lasts until the next run.
 */
#include "RunLog.h"

#include "core/files/FileLock.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mailshell {

RunLog::RunLog(QString path, std::optional<int> lockWaitMs)
    : m_path(std::move(path))
    , m_lockWaitMs(lockWaitMs)
{
}
RunLog RunLog::onDescriptor(int fd)
{
    RunLog log;
    log.m_fd = fd;
    return log;
}

// Defined here because destroying the unique_ptr needs LockFile's full definition, which the
// header only forward-declares.
RunLog::~RunLog() = default;
RunLog::RunLog(RunLog&&) noexcept = default;
RunLog& RunLog::operator=(RunLog&&) noexcept = default;

FileResult RunLog::underLock(const std::function<FileResult(int lockFd)>& operation)
{
    if (!m_broken)
        return m_broken;
    if (!m_lockWaitMs)
        return operation(-1);
    const int waitMs = *m_lockWaitMs;
    auto notHad = [&](const QString& why) {
        return FileResult::failed(lockFailureText(
            QStringLiteral("Cannot lock %1").arg(QDir::toNativeSeparators(m_path)), why, lockPath(), waitMs));
    };
    // From open() to close() the lock file held is locked around each operation; outside that span
    // a FileLock made for the one call serves instead.
    if (m_lockFile) {
        if (!m_lockFile->lock(waitMs))
            return notHad(m_lockFile->error());
        const FileResult result = operation(m_lockFile->descriptor());
        m_lockFile->unlock();
        return result;
    }
    const FileLock lock(lockPath(), waitMs);
    if (!lock.held())
        return notHad(lock.error());
    return operation(lock.descriptor());
}

namespace {

FileResult writeWhole(int fd, QByteArrayView bytes)
{
    // A write may take part of the bytes: if 60 of 100 go out, the next pass offers the remaining
    // 40.
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO, and the loop cannot spin on
        // it.
        if (written <= 0)
            return FileResult::failed(QStringLiteral("Cannot write the log to its output: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EIO))));
        bytes = bytes.sliced(written);
    }
    return {};
}

} // namespace

FileResult RunLog::appendUnderLock(QByteArrayView bytes, QByteArrayView companionBytes)
{
    if (m_fd >= 0) {
        if (!m_broken)
            return m_broken;
        // The line and its companion's bytes in one write, so that they stay together.
        const FileResult written = writeWhole(m_fd, bytes.toByteArray() + companionBytes.toByteArray());
        // Bytes already written to a descriptor are not cut back, so a failure here blocks later
        // appends. On the file path a failed append is not stored, and the next line may still
        // succeed.
        if (!written)
            m_broken = written;
        return written;
    }
    return underLock([&](int lockFd) {
        // Stays -1 unless the append reports the log's earlier length, which the cut back and the
        // lock's note both need.
        qint64 before = -1;
        FileResult appended = m_logFile.append(bytes, &before);
        if (appended && !m_companion.isEmpty() && !companionBytes.isEmpty()) {
            // Both or neither: a log line whose companion rows are missing is taken out again.
            appended = m_companionFile.append(companionBytes);
            if (!appended && !bytes.isEmpty())
                if (const FileResult cut = m_logFile.cutBack(before); !cut)
                    appended = FileResult::failed(appended.error + QStringLiteral("; ") + cut.error);
        }
        if (lockFd >= 0) {
            // The lock's note of the log goes on from the one found, so that a reader of the log can
            // tell these appends from a rewrite. The file held tells the log's state before and after.
            if (before >= 0) {
                // The old note must be read before noteLog replaces it. A 40-byte line added to a
                // 500-byte log is compared at 500 and noted at 540.
                const quint64 rewrites = logRewrites(lockFd, LogState{m_logFile.device(), m_logFile.inode(), before});
                noteLog(lockFd, LogState{m_logFile.device(), m_logFile.inode(), m_logFile.length()}, rewrites);
            } else {
                noteLog(lockFd, m_path, logRewrites(lockFd, m_path));
            }
        }
        return appended;
    });
}

FileResult RunLog::openCompanion()
{
    if (m_companion.isEmpty())
        return {};
    // The size is 0 for a missing file too. Testing it under the lock keeps another holder from
    // adding a header in between.
    return underLock([&](int) {
        // A report made now, or emptied from a menu, starts with its header row.
        const bool fresh = QFileInfo(m_companion).size() == 0;
        return m_companionFile.append(fresh ? QByteArrayView(m_companionHeader) : QByteArrayView());
    });
}

FileResult RunLog::open()
{
    // Cleared first, since a failure kept from the last run would make the appends below fail at
    // once.
    m_broken = {};
    m_syncedLength = -1;
    m_logFile = AppendFile(m_path);
    m_companionFile = AppendFile(m_companion);
    if (m_lockWaitMs) {
        // Held open for the run, so that each line's lock costs no new open of the lock file.
        m_lockFile = std::make_unique<LockFile>(lockPath());
        if (!m_lockFile->isOpen()) {
            const QString why = m_lockFile->error();
            m_lockFile.reset();
            return FileResult::failed(QStringLiteral("Cannot open %1: %2").arg(lockPath(), why));
        }
    }
    // Empty appends go the same way as real lines, so a bad path or a lock not had shows before
    // the work starts.
    if (FileResult opened = appendUnderLock({}, {}); !opened)
        return opened;
    return openCompanion();
}

FileResult RunLog::close()
{
    // The sync comes first because it still uses the held lock file; the files are let go even
    // when it fails.
    const FileResult result = sync();
    m_lockFile.reset();
    m_logFile.close();
    m_companionFile.close();
    return result;
}

FileResult RunLog::appendLine(QByteArrayView line, QByteArrayView companionBytes)
{
    return appendUnderLock(line, companionBytes);
}

FileResult RunLog::sync()
{
    if (m_fd >= 0) {
        struct stat info = {};
        if (fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) && fsync(m_fd) != 0)
            m_broken = FileResult::failed(
                QStringLiteral("Cannot sync the log: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return m_broken;
    }
    if (m_path.isEmpty())
        return {};
    FileResult result = underLock([this](int) {
        // The companion goes first, and its failure leaves the log unsynced and m_syncedLength as
        // it was.
        if (!m_companion.isEmpty())
            if (FileResult synced = syncFile(m_companion); !synced)
                return synced;
        const FileResult synced = syncFile(m_path);
        if (synced)
            m_syncedLength = QFileInfo(m_path).size();
        return synced;
    });
    // Kept because a later fsync can succeed although the earlier data was lost.
    if (!result)
        m_broken = result;
    return result;
}

} // namespace mailshell
