#include "BounceLog.h"

#include "core/files/FileLock.h"
#include "core/files/SuiteFile.h"
#include "core/grid/GridModel.h"
#include "core/text/FieldText.h"
#include "core/text/NumberPattern.h"
#include "core/text/QuotedRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <sys/stat.h>

namespace glimmet {

using mailshell::BounceField;
using mailshell::fieldIndex;
using mailshell::FileResult;

namespace {

// A number field as the grid shows it: plain decimal, or empty when it does not read as a number.
QByteArray numberCell(QByteArrayView field)
{
    const auto value = mailshell::readPatternNumber(field);
    return value ? QByteArray::number(*value) : QByteArray();
}

FileResult lockFailure(const QString& what, const mailshell::FileLock& lock, const QString& lockPath, int waitMs)
{
    return FileResult::failed(mailshell::lockFailureText(what, lock, lockPath, waitMs));
}

} // namespace

LoadCounts fillGrid(mailshell::GridModel& grid, QByteArrayView logBytes, const GMTDates& dates)
{
    RecordRows rows(logBytes, dates);
    rows.readSome(QDeadlineTimer(QDeadlineTimer::Forever));
    return rows.apply(grid);
}

RecordRows::RecordRows(QByteArrayView logBytes, const GMTDates& dates, qsizetype mostRecordBytes)
    : m_reader(logBytes)
    , m_dates(dates)
    , m_mostRecordBytes(mostRecordBytes)
{
}

bool RecordRows::readSome(const QDeadlineTimer& deadline, qsizetype maxRecords)
{
    QList<QByteArrayView> cells(kColumnCount);
    for (qsizetype made = 0; maxRecords <= 0 || made < maxRecords; ++made) {
        if (!m_failure.isEmpty() || !m_reader.readRecord(m_fields, kFieldCount))
            return true;
        ++m_counts.records;
        qsizetype recordBytes = 0;
        for (QByteArrayView f : m_fields)
            recordBytes += f.size();
        if (recordBytes > m_mostRecordBytes) {
            m_failure = QStringLiteral("record %1 holds %2 bytes, more than a row of the grid can (%3)")
                            .arg(m_counts.records)
                            .arg(recordBytes)
                            .arg(m_mostRecordBytes);
            m_rows.clear();
            m_counts = {};
            return true;
        }
        const QByteArray number = QByteArray::number(m_counts.records);
        const auto field = [this](BounceField f) { return m_fields[fieldIndex(f)]; };
        const QByteArray seq = numberCell(field(BounceField::Number));
        const QByteArray size = numberCell(field(BounceField::Size));
        const QByteArray lines = numberCell(field(BounceField::BodyLines));
        if (!size.isEmpty()) {
            const qint64 value = size.toLongLong();
            qint64& total = m_counts.sizeTotal;
            if (__builtin_add_overflow(total, value, &total))
                total = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
        const auto [gmt, local] =
            m_dates.MailDateToGMTAndLocal(mailshell::fieldText(mailshell::shownPart(field(BounceField::Date))));
        const QByteArray gmtText = GMTDates::format(gmt);
        const QByteArray localText = GMTDates::format(local);
        // Column 0 is N°; field f is column f + 1.
        cells[0] = number;
        cells[fieldIndex(BounceField::Number) + 1] = seq;
        cells[fieldIndex(BounceField::Size) + 1] = size;
        for (int f = fieldIndex(BounceField::Subject); f <= fieldIndex(BounceField::SubIn); ++f)
            cells[f + 1] = m_fields[f];
        cells[fieldIndex(BounceField::BodyLines) + 1] = lines;
        cells[kGmtColumn] = gmtText;
        cells[kLocalColumn] = localText;
        m_rows.emplace_back(cells);
        if (deadline.hasExpired())
            return !m_reader.hasMore();
    }
    return !m_reader.hasMore();
}

LoadCounts RecordRows::apply(mailshell::GridModel& grid)
{
    if (!m_failure.isEmpty())
        return {};
    if (!m_rows.empty()) {
        // The new rows go in first and the old ones out after them, so that the current cell never
        // has to leave the data rows.
        const int added = int(m_rows.size());
        grid.insertGridRows(1, std::move(m_rows));
        grid.removeGridRows(added + 1, grid.rowCount() - added - 1);
    }
    m_rows.clear();
    return m_counts;
}

QByteArray gridRecords(const mailshell::GridModel& grid)
{
    return mailshell::gridRecords(grid, kFieldCount);
}

BounceLog::BounceLog(const QString& folder, int lockWaitMs)
    : m_files(mailshell::BounceFiles::in(folder, lockWaitMs))
{
}

QString BounceLog::path() const
{
    return m_files.logPath();
}

QString BounceLog::lockPath() const
{
    return m_files.lockPath();
}

BounceLog::Reading::Reading(BounceLog& log)
    : m_log(log)
    , m_what(QStringLiteral("Cannot load %1").arg(QDir::toNativeSeparators(log.path())))
    , m_lock(log.lockPath(), log.m_files.lockWaitMs)
{
    if (!m_lock.held()) {
        m_status = lockFailure(m_what, m_lock, log.lockPath(), log.m_files.lockWaitMs);
        m_log.m_read.clear();
        return;
    }
    m_rewrites = mailshell::logRewrites(m_lock.descriptor(), log.path());
    if (!QFileInfo(log.path()).exists() && mailshell::oddFileKind(log.path()).isEmpty()) {
        // Created empty, as the File menu's Clear leaves it.
        if (FileResult created = mailshell::appendToFile(log.path(), {}); !created)
            fail(created.error);
        return;
    }
    if (FileResult opened = m_file.open(log.path()); !opened)
        fail(opened.error);
}

BounceLog::Reading::~Reading()
{
    // The lock's note goes on from what was found whatever happened, so that no rewrite seen here
    // is forgotten.
    if (m_lock.held())
        mailshell::noteLog(m_lock.descriptor(), m_log.path(), m_rewrites);
}

void BounceLog::Reading::readSome(qsizetype maxBytes)
{
    if (!atEnd())
        if (FileResult read = m_file.readSome(maxBytes); !read)
            fail(read.error);
}

QByteArray BounceLog::Reading::finish()
{
    QByteArray bytes = m_file.takeBytes();
    m_log.m_read = bytes;
    m_log.m_rewrites = m_rewrites;
    return bytes;
}

void BounceLog::Reading::fail(const QString& reason)
{
    m_status = FileResult::failed(QStringLiteral("%1: %2").arg(m_what, reason));
    m_log.m_read.clear();
    m_log.m_rewrites = m_rewrites;
}

FileResult BounceLog::readReport(mailshell::ReportContents& contents, bool& present)
{
    contents = {};
    present = false;
    const QString path = m_files.reportPath();
    const QString what = QStringLiteral("Cannot load %1").arg(QDir::toNativeSeparators(path));
    mailshell::FileLock lock(lockPath(), m_files.lockWaitMs);
    if (!lock.held())
        return lockFailure(what, lock, lockPath(), m_files.lockWaitMs);
    if (!QFileInfo::exists(path) && mailshell::oddFileKind(path).isEmpty())
        return {};
    QByteArray bytes;
    if (FileResult read = mailshell::readSuiteFile(path, bytes); !read)
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, read.error));
    present = true;
    contents = mailshell::readReport(bytes);
    return {};
}

FileResult BounceLog::save(const QByteArray& records)
{
    const QString what = QStringLiteral("Cannot save %1").arg(QDir::toNativeSeparators(path()));
    mailshell::FileLock lock(lockPath(), m_files.lockWaitMs);
    if (!lock.held())
        return lockFailure(what, lock, lockPath(), m_files.lockWaitMs);

    quint64 rewrites = mailshell::logRewrites(lock.descriptor(), path());
    const auto noted = qScopeGuard([&] { mailshell::noteLog(lock.descriptor(), path(), rewrites); });
    QByteArray now;
    mode_t mode = 0644;
    if (QFileInfo(path()).exists() || !mailshell::oddFileKind(path()).isEmpty()) {
        struct stat info {};
        if (FileResult read = mailshell::readSuiteFile(path(), now, &info); !read)
            return FileResult::failed(QStringLiteral("%1: %2").arg(what, read.error));
        mode = info.st_mode & 07777;
    }
    // What the sweeper appended since the log was read: the rest of the file when it was only
    // appended to since, else all of it (it was cleared or replaced meanwhile: its beginning may be
    // the same records appended again); a last line without its CR LF is no whole record.
    const bool onlyAppended = rewrites == m_rewrites && now.startsWith(m_read);
    QByteArrayView appended = onlyAppended ? QByteArrayView(now).sliced(m_read.size()) : QByteArrayView(now);
    const qsizetype lastLineEnd = appended.lastIndexOf(QByteArrayView("\r\n"));
    appended = lastLineEnd < 0 ? QByteArrayView() : appended.first(lastLineEnd + 2);

    QByteArray written;
    written.reserve(records.size() + appended.size());
    written.append(records);
    written.append(appended);
    if (FileResult replaced = mailshell::replaceFile(path(), written, mode); !replaced)
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, replaced.error));
    m_read = records;
    m_rewrites = ++rewrites;
    return {};
}

} // namespace glimmet
