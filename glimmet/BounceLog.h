#pragma once

#include "GmtDates.h"
#include "core/files/BounceFiles.h"
#include "core/files/BounceRecord.h"
#include "core/files/DurableFile.h"
#include "core/files/FileLock.h"
#include "core/files/SuiteFile.h"
#include "core/grid/GridModel.h"
#include "core/text/QuotedRecord.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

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
// A field's bytes that the date normaliser reads are its shown part (mailshell::shownPart).
LoadCounts fillGrid(mailshell::GridModel& grid, QByteArrayView logBytes, const GMTDates& dates);

// fillGrid a few records at a time, for a Load that shows how far it got: readSome() until it
// returns true, then apply() puts the rows into the grid, as fillGrid does.
class RecordRows {
public:
    // The longest record a grid row holds, its N° and computed cells besides.
    static constexpr qsizetype kMostRecordBytes = mailshell::GridRow::kMostBytes - 64;

    // Reads `logBytes`, which must outlive it, through `dates`, which must too; a record of more
    // than `mostRecordBytes` is refused (tests make it small).
    RecordRows(QByteArrayView logBytes, const GMTDates& dates, qsizetype mostRecordBytes = kMostRecordBytes);
    // Makes the rows of the records that follow until `deadline` has passed (checked after each
    // record) or, when `maxRecords` > 0, that many are made; true once every record is.
    bool readSome(const QDeadlineTimer& deadline, qsizetype maxRecords = 0);
    // How far into the bytes the records made reach.
    qsizetype position() const { return m_reader.position(); }
    // Empty, or why the records cannot go into a grid: a record longer than a grid row holds.
    // Then no row is made and apply() changes nothing.
    const QString& failure() const { return m_failure; }
    // The rows made into rows 1 to n of the grid, its old data rows removed (they stay when there
    // is no record); the rows are gone from here afterwards.
    LoadCounts apply(mailshell::GridModel& grid);

private:
    mailshell::QuotedRecordReader m_reader;
    const GMTDates& m_dates;
    qsizetype m_mostRecordBytes;
    QList<QByteArrayView> m_fields;
    std::vector<mailshell::GridRow> m_rows;
    LoadCounts m_counts;
    QString m_failure;
};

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

    // A read of the whole log in pieces, for a Load that shows how far it got: made, it holds the
    // log lock (until it goes) and has the log open, a missing log created empty first; readSome()
    // until atEnd(), then finish() gives the bytes, which from then on are what a later save takes
    // as read. A read that fails (the lock not had in time; the log not created or read, also when
    // it is a symbolic link, a FIFO, a device or a folder: SuiteFile.h) leaves nothing counting as
    // read, so that a save carries every record of the log. A read dropped before its end changes
    // nothing here.
    class Reading {
    public:
        explicit Reading(BounceLog& log);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // Empty, or why the read failed (then it is at its end).
        const mailshell::FileResult& status() const { return m_status; }
        // Reads at most `maxBytes` more.
        void readSome(qsizetype maxBytes);
        bool atEnd() const { return !m_status || m_file.atEnd(); }
        // The log's size when it was opened, and the bytes read so far.
        qint64 size() const { return m_file.size(); }
        qint64 doneBytes() const { return m_file.doneBytes(); }
        // At the end of a read that did not fail: the bytes, now counting as read.
        QByteArray finish();

    private:
        void fail(const QString& reason);

        BounceLog& m_log;
        QString m_what;
        mailshell::FileLock m_lock;
        quint64 m_rewrites = 0;
        mailshell::SuiteFileReader m_file;
        mailshell::FileResult m_status;
    };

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
    // After a read whose bytes did not reach the grid: nothing counts as read, so that a save
    // carries every record of the log.
    void forgetRead() { m_read.clear(); }

private:
    mailshell::BounceFiles m_files;
    QByteArray m_read;
    quint64 m_rewrites = 0; // the log's rewrites as the lock's note counted them at the last read or save
};

} // namespace glimmet
