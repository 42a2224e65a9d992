#include "SweepLog.h"

#include "shell/FileLock.h"
#include "text/QuotedRecord.h"

#include <QFileInfo>

namespace skelby {

using namespace mailshell;

QList<QByteArray> recordFields(const MessageDisplay& d)
{
    return {d.number.toLatin1(), d.size.toLatin1(), d.subject, d.date, d.from, d.to, d.toIn, d.subIn,
            d.bodyLines.toLatin1()};
}

QByteArray bounceRecord(const MessageDisplay& display) { return formatRecord(recordFields(display)); }

SweepLog::SweepLog(QString path, int lockWaitMs) : m_path(std::move(path)), m_lockWaitMs(lockWaitMs) {}
SweepLog::~SweepLog() = default;
SweepLog::SweepLog(SweepLog&&) noexcept = default;
SweepLog& SweepLog::operator=(SweepLog&&) noexcept = default;

FileResult SweepLog::underLock(const std::function<FileResult()>& operation)
{
    if (!m_broken)
        return m_broken;
    auto notHad = [this](const QString& why) {
        return FileResult::failed(
            QStringLiteral("Cannot lock %1 within %2 s: %3").arg(lockPath()).arg(m_lockWaitMs / 1000.0).arg(why));
    };
    if (m_lockFile) {
        if (!m_lockFile->lock(m_lockWaitMs))
            return notHad(m_lockFile->error());
        const FileResult result = operation();
        m_lockFile->unlock();
        return result;
    }
    const FileLock lock(lockPath(), m_lockWaitMs);
    if (!lock.held())
        return notHad(lock.error());
    return operation();
}

FileResult SweepLog::open()
{
    m_broken = {};
    m_syncedLength = -1;
    // Held open for the run, so that each record's lock costs no new open of the lock file.
    m_lockFile = std::make_unique<LockFile>(lockPath());
    if (!m_lockFile->isOpen()) {
        const QString why = m_lockFile->error();
        m_lockFile.reset();
        return FileResult::failed(QStringLiteral("Cannot open %1: %2").arg(lockPath(), why));
    }
    return underLock([this] { return appendToFile(m_path, {}); });
}

FileResult SweepLog::close()
{
    const FileResult result = sync();
    m_lockFile.reset();
    return result;
}

FileResult SweepLog::append(const MessageDisplay& display)
{
    const QByteArray record = bounceRecord(display);
    return underLock([&] { return appendToFile(m_path, record); });
}

FileResult SweepLog::sync()
{
    if (m_path.isEmpty())
        return {};
    FileResult result = underLock([this] {
        const FileResult synced = syncFile(m_path);
        if (synced)
            m_syncedLength = QFileInfo(m_path).size();
        return synced;
    });
    if (!result)
        m_broken = result;
    return result;
}

} // namespace skelby
