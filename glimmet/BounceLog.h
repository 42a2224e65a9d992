#pragma once

#include "GmtDates.h"
#include "files/BounceFiles.h"
#include "files/BounceRecord.h"
#include "files/DurableFile.h"

#include <QByteArray>
#include <QString>

namespace mailshell {
class GridModel;
}

namespace glimmet {

// The grid's columns: N°, the record's nine fields (column = field + 1), then GMT and LCL.
inline constexpr int kFieldCount = mailshell::kBounceFieldCount;
inline constexpr int kColumnCount = 12;
inline constexpr int kDateColumn = mailshell::fieldIndex(mailshell::BounceField::Date) + 1;
inline constexpr int kToInColumn = mailshell::fieldIndex(mailshell::BounceField::ToIn) + 1;
inline constexpr int kSubInColumn = mailshell::fieldIndex(mailshell::BounceField::SubIn) + 1;
inline constexpr int kGmtColumn = 10;
inline constexpr int kLocalColumn = 11;
// The longest wait for the sweeper's log lock.
inline constexpr int kLockWaitMs = mailshell::BounceFiles::kLockWaitMs;

// What a Load put into the grid.
struct LoadCounts {
    qint64 records = 0;
    qint64 sizeTotal = 0; // the sizes that read as numbers
};

// Fills rows 1 to n of a grid of kColumnCount columns with the records of the log's bytes, in one
// step, replacing its data rows (which stay as they are when the bytes hold no record): N° is the
// row's number, the number fields (Seq, Size, LL) are read with their blanks ignored and shown
// without them (empty when not a number), the text fields keep their bytes, and GMT and LCL are the
// mail date through `dates`, "YY/MM/DD HH:MM:SS".
LoadCounts fillGrid(mailshell::GridModel& grid, QByteArrayView logBytes, const GMTDates& dates);

// The log records of data rows 1 to the last, in display order: columns 1 to 9 of each row as the
// nine fields, in the sweeper's record format.
QByteArray gridRecords(const mailshell::GridModel& grid);

// "Skelby.log" in a folder, read and rewritten whole under the sweeper's log lock
// ("Skelby.log.lock" beside it), which every program holds for each operation on the log; the
// files' names, lock and wait are mailshell::BounceFiles'.
class BounceLog {
public:
    explicit BounceLog(const QString& folder, int lockWaitMs = kLockWaitMs);

    // The longest wait for the log lock (tests shorten it).
    void setLockWaitMs(int waitMs) { m_files.lockWaitMs = waitMs; }
    const mailshell::BounceFiles& files() const { return m_files; }

    QString path() const;
    QString lockPath() const;

    // Reads the whole log into `bytes`; a missing log is created empty first. The bytes read are
    // what a later save takes as read. Fails (bytes empty, nothing counting as read) when the lock is
    // not had in time, or the log cannot be created or read (also when it is a symbolic link, a
    // FIFO, a device or a folder: SuiteFile.h).
    mailshell::FileResult read(QByteArray& bytes);

    // Replaces the log by `records` followed by every record appended to it since the last read or
    // save: the bytes past those read, when it was only appended to since (the lock's note tells),
    // else everything it holds (it was cleared or replaced meanwhile); either cut after its last CR LF. The new log
    // goes to a file beside the old one and replaces it in one rename, so a failure leaves the old log whole.
    // Afterwards `records` counts as read, so the carried records are carried again by the next save
    // until a read takes them in. A failure changes nothing here.
    mailshell::FileResult save(const QByteArray& records);

    // Reads the bounce report beside the log (Skelby.bounces.csv) under the same lock. A report
    // that is not there is no failure: `present` says whether there was one. Fails when the lock is
    // not had in time or the report cannot be read (also a symbolic link, a FIFO, a folder).
    mailshell::FileResult readReport(mailshell::ReportContents& contents, bool& present);

    // What counts as read: the bytes of the last read, or the records of the last save.
    const QByteArray& bytesRead() const { return m_read; }

private:
    mailshell::BounceFiles m_files;
    QByteArray m_read;
    quint64 m_rewrites = 0; // the log's rewrites as the lock's note counted them at the last read or save
};

} // namespace glimmet
