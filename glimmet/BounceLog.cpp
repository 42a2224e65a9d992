#include "BounceLog.h"

#include "files/FileLock.h"
#include "files/SuiteFile.h"
#include "grid/GridModel.h"
#include "text/FieldText.h"
#include "text/NumberPattern.h"
#include "text/QuotedRecord.h"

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
QByteArray numberCell(const QByteArray& field)
{
    const auto value = mailshell::readPatternNumber(QString::fromLatin1(field));
    return value ? QByteArray::number(*value) : QByteArray();
}

FileResult lockFailure(const QString& what, const mailshell::FileLock& lock, const QString& lockPath, int waitMs)
{
    return FileResult::failed(mailshell::lockFailureText(what, lock, lockPath, waitMs));
}

} // namespace

LoadCounts fillGrid(mailshell::GridModel& grid, QByteArrayView logBytes, const GMTDates& dates)
{
    LoadCounts counts;
    std::vector<mailshell::GridRow> rows;
    mailshell::QuotedRecordReader reader(logBytes);
    QList<QByteArray> fields;
    QList<QByteArrayView> cells(kColumnCount);
    while (reader.readRecord(fields, kFieldCount)) {
        ++counts.records;
        const QByteArray number = QByteArray::number(counts.records);
        const auto field = [&fields](BounceField f) -> const QByteArray& { return fields[fieldIndex(f)]; };
        const QByteArray seq = numberCell(field(BounceField::Number));
        const QByteArray size = numberCell(field(BounceField::Size));
        const QByteArray lines = numberCell(field(BounceField::BodyLines));
        if (!size.isEmpty()) {
            const qint64 value = size.toLongLong();
            if (__builtin_add_overflow(counts.sizeTotal, value, &counts.sizeTotal))
                counts.sizeTotal = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
        const auto [gmt, local] = dates.MailDateToGMTAndLocal(mailshell::fieldText(field(BounceField::Date)));
        const QByteArray gmtText = GMTDates::format(gmt);
        const QByteArray localText = GMTDates::format(local);
        // Column 0 is N°; field f is column f + 1.
        cells[0] = number;
        cells[fieldIndex(BounceField::Number) + 1] = seq;
        cells[fieldIndex(BounceField::Size) + 1] = size;
        for (int f = fieldIndex(BounceField::Subject); f <= fieldIndex(BounceField::SubIn); ++f)
            cells[f + 1] = fields[f];
        cells[fieldIndex(BounceField::BodyLines) + 1] = lines;
        cells[kGmtColumn] = gmtText;
        cells[kLocalColumn] = localText;
        rows.emplace_back(cells);
    }
    if (!rows.empty()) {
        // The new rows go in first and the old ones out after them, so that the current cell never
        // has to leave the data rows.
        const int added = int(rows.size());
        grid.insertGridRows(1, std::move(rows));
        grid.removeGridRows(added + 1, grid.rowCount() - added - 1);
    }
    return counts;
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

FileResult BounceLog::read(QByteArray& bytes)
{
    bytes.clear();
    // Until the read succeeds nothing counts as read, so that a save of what the grid then holds
    // carries every record of the log.
    m_read.clear();
    const QString what = QStringLiteral("Cannot load %1").arg(QDir::toNativeSeparators(path()));
    mailshell::FileLock lock(lockPath(), m_files.lockWaitMs);
    if (!lock.held())
        return lockFailure(what, lock, lockPath(), m_files.lockWaitMs);
    const quint64 rewrites = mailshell::logRewrites(lock.descriptor(), path());
    // The lock's note goes on from what was found whatever happens next, so that no rewrite seen
    // here is forgotten.
    const auto noted = qScopeGuard([&] { mailshell::noteLog(lock.descriptor(), path(), rewrites); });
    m_rewrites = rewrites;
    if (!QFileInfo(path()).exists() && mailshell::oddFileKind(path()).isEmpty()) {
        // Created empty, as the File menu's Clear leaves it.
        if (FileResult created = mailshell::appendToFile(path(), {}); !created)
            return FileResult::failed(QStringLiteral("%1: %2").arg(what, created.error));
        return {};
    }
    if (FileResult read = mailshell::readSuiteFile(path(), bytes); !read)
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, read.error));
    m_read = bytes;
    return {};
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
