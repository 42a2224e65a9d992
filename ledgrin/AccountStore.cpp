#include "AccountStore.h"

#include "core/files/SuiteFile.h"
#include "core/grid/GridModel.h"
#include "core/text/FieldText.h"
#include "core/text/NumberPattern.h"
#include "core/text/QuotedRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledgrin {

using mailshell::FileResult;
using mailshell::GridModel;

mailshell::HostTexts hostTexts(const AccountRecord& record)
{
    using mailshell::fieldText;
    return {fieldText(record[kServerColumn - 1]), fieldText(record[kUserColumn - 1]),
            fieldText(record[kPasswordColumn - 1]), fieldText(record[kPortColumn - 1])};
}

QString testingNote(const AccountRecord& record, int number, int count)
{
    constexpr int kNickNameField = 1;
    return QStringLiteral("TestConnect: testing %1 (%2), account %3 of %4; Escape stops the test")
        .arg(mailshell::fieldText(record[kNickNameField]), mailshell::fieldText(record[kServerColumn - 1]))
        .arg(number)
        .arg(count);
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

namespace {

// Why a store that is not the user's own file is refused: like the configuration files of the
// established mail retrievers, one that is a link or belongs to someone else is not read, made
// private or replaced (run as root, Ledgrin would otherwise take over another user's store).
QString foreignStore(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link; a store of passwords is used only as a file of its own");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1); a store of passwords is used only by its owner")
            .arg(info.st_uid);
    return {};
}

} // namespace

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
    if (!QFileInfo(path()).exists() && mailshell::oddFileKind(path()).isEmpty()) {
        if (FileResult created = mailshell::appendToFile(path(), {}, kStoreMode); !created)
            return FileResult::failed(QStringLiteral("%1: %2").arg(what, created.error));
        return {};
    }
    if (const QString refused = foreignStore(path()); !refused.isEmpty())
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, refused));
    QString why;
    const int fd = mailshell::openSuiteFile(path(), O_RDONLY, 0, &why);
    if (fd < 0)
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, why));
    // A store copied in or written by another program may be open to others: it holds passwords.
    struct stat info {};
    const bool closed = ::fstat(fd, &info) == 0 &&
                        ((info.st_mode & 077) == 0 || ::fchmod(fd, info.st_mode & 07700 & ~mode_t(S_IXUSR)) == 0);
    const int error = errno;
    ::close(fd);
    if (!closed)
        return FileResult::failed(QStringLiteral("%1: it is open to other users and cannot be closed to them: %2")
                                      .arg(what, QString::fromLocal8Bit(std::strerror(error))));
    if (FileResult read = mailshell::readSuiteFile(path(), bytes); !read)
        return FileResult::failed(QStringLiteral("%1: %2").arg(what, read.error));
    return {};
}

FileResult AccountStore::save(const QByteArray& records) const
{
    if (const QString refused = foreignStore(path()); !refused.isEmpty())
        return FileResult::failed(QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path()), refused));
    if (FileResult replaced = mailshell::replaceFile(path(), records, kStoreMode); !replaced)
        return FileResult::failed(
            QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path()), replaced.error));
    return {};
}

} // namespace ledgrin
