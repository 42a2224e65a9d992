#include "AccountStore.h"

#include "grid/GridModel.h"
#include "text/FieldText.h"
#include "text/NumberPattern.h"
#include "text/QuotedRecord.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace ledgrin {

using mailshell::FileResult;
using mailshell::GridModel;

mailshell::HostTexts hostTexts(const AccountRecord& record)
{
    using mailshell::fieldText;
    return {fieldText(record[kServerColumn - 1]), fieldText(record[kUserColumn - 1]),
            fieldText(record[kPasswordColumn - 1]), fieldText(record[kPortColumn - 1])};
}

AccountRecord rowRecord(const GridModel& grid, int row)
{
    AccountRecord record;
    for (int f = 0; f < kFieldCount; ++f)
        record[f] = grid.bytes(row, f + 1).toByteArray();
    return record;
}

void setRowRecord(GridModel& grid, int row, const AccountRecord& record)
{
    for (int f = 0; f < kFieldCount; ++f)
        grid.setBytes(row, f + 1, record[f]);
}

qsizetype fillGrid(GridModel& grid, QByteArrayView storeBytes, AccountRecord& buffer)
{
    std::vector<mailshell::GridRow> rows;
    mailshell::QuotedRecordReader reader(storeBytes);
    QList<QByteArray> fields;
    QList<QByteArrayView> cells(kColumnCount);
    while (reader.readRecord(fields, kFieldCount)) {
        std::copy(fields.begin(), fields.end(), buffer.begin());
        const QByteArray number = QByteArray::number(qsizetype(rows.size()) + 1);
        cells[0] = number;
        for (int f = 0; f < kFieldCount; ++f)
            cells[f + 1] = buffer[f];
        rows.emplace_back(cells);
    }
    const qsizetype added = qsizetype(rows.size());
    if (added > 0) {
        // The new rows go in first and the old ones out after them, so that the current cell never
        // has to leave the data rows.
        grid.insertGridRows(1, std::move(rows));
        grid.removeGridRows(int(added) + 1, grid.rowCount() - int(added) - 1);
    }
    return added;
}

QByteArray gridRecords(const GridModel& grid)
{
    return mailshell::gridRecords(grid, kFieldCount);
}

void resequence(GridModel& grid)
{
    for (int row = 1; row < grid.rowCount(); ++row)
        grid.setBytes(row, kSeqColumn, QByteArray::number(qint64(row) * 10));
}

void appendBlankRow(GridModel& grid)
{
    const int rows = grid.rowCount();
    std::vector<mailshell::GridRow> added;
    added.emplace_back(grid.columnCount());
    grid.insertGridRows(rows, std::move(added));
    grid.setText(rows, 0, mailshell::formatNumber(rows, u"000"));
}

TestRows testRows(const mailshell::gridrules::Selection& s)
{
    TestRows rows;
    rows.first = std::max(s.top(), mailshell::gridrules::kFixedRows);
    rows.last = s.bottom();
    rows.restored = {rows.first, s.left(), rows.last, s.right()};
    return rows;
}

AccountStore::AccountStore(const QString& folder)
    : m_folder(folder)
{
}

QString AccountStore::path() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kStoreName));
}

FileResult AccountStore::read(QByteArray& bytes) const
{
    bytes.clear();
    const QString what = QStringLiteral("Cannot load %1").arg(QDir::toNativeSeparators(path()));
    if (!QFile::exists(path())) {
        if (FileResult created = mailshell::appendToFile(path(), {}, kStoreMode); !created)
            return FileResult::failed(QStringLiteral("%1: %2").arg(what, created.error));
        return {};
    }
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, file.errorString()));
    // A store copied in or written by another program may be open to others: it holds passwords.
    struct stat info {};
    if (::fstat(file.handle(), &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(file.handle(), info.st_mode & 07700 & ~mode_t(S_IXUSR));
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, file.errorString()));
    }
    return {};
}

FileResult AccountStore::save(const QByteArray& records) const
{
    if (FileResult replaced = mailshell::replaceFile(path(), records, kStoreMode); !replaced)
        return FileResult::failed(
            QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path()), replaced.error));
    return {};
}

} // namespace ledgrin
