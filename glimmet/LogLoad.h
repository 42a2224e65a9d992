#pragma once

#include "BounceLog.h"

#include <QDeadlineTimer>
#include <memory>
#include <optional>

namespace glimmet {

// Glimmet's Load in steps of a bounded time, so that the window can show how far it got and the
// operator can stop it: the log read whole under its lock (BounceLog::Reading), then its records
// made into rows (RecordRows). Nothing changes in the grid, or in what the log counts as read,
// until the load is over: apply() then puts the rows in. A load dropped before its end leaves both
// as they were.
class LogLoad {
public:
    // How much one step does at most besides its deadline, and the longest record (tests take
    // small steps and a small bound).
    struct Pace {
        qsizetype readBytes = 8 * 1024 * 1024;
        qsizetype records = 0; // 0: as many as the deadline lets through
        qsizetype mostRecordBytes = RecordRows::kMostRecordBytes;
    };

    // Takes the log lock (waiting for it as the log says) and opens the log; `log` and `dates`
    // must outlive the load.
    LogLoad(BounceLog& log, const GMTDates& dates, Pace pace);
    LogLoad(BounceLog& log, const GMTDates& dates)
        : LogLoad(log, dates, Pace{})
    {
    }

    // Works on until `deadline` has passed or a piece of the pace is done; true once the load is
    // over (read and made into rows, or failed).
    bool step(const QDeadlineTimer& deadline);
    // How far it got, 0 to 1000: the reading is the first half, the making of rows the second.
    int permille() const;
    // Once over: empty, or why the log could not be read or its records not go into the grid
    // (RecordRows::failure); then a save carries every record of the log.
    const mailshell::FileResult& status() const { return m_status; }
    // Once over without a failure: the rows into the grid, replacing its data rows (fillGrid).
    LoadCounts apply(mailshell::GridModel& grid);

private:
    Pace m_pace;
    BounceLog& m_log;
    const GMTDates& m_dates;
    std::unique_ptr<BounceLog::Reading> m_reading; // until the log is read
    QByteArray m_bytes;
    std::optional<RecordRows> m_rows; // once it is
    bool m_over = false;
    mailshell::FileResult m_status;
};

} // namespace glimmet
