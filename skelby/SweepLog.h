#pragma once

#include "HeaderScanner.h"
#include "core/files/BounceFiles.h"
#include "core/run/RunLog.h"

#include <QByteArray>
#include <QList>

namespace skelby {

// The nine fields of a message's BounceRecord, in the log's order (mailshell::BounceField).
QList<QByteArray> recordFields(const MessageDisplay& display);
// The message's BounceRecord: the nine fields between double quotes, single commas, CR LF.
QByteArray bounceRecord(const MessageDisplay& display);

// Skelby's files as one sweep uses them (mailshell::BounceFiles): "Skelby.log", one
// BounceRecord a line, and the bounce report "Skelby.bounces.csv" beside it, both appended under
// the log lock ("Skelby.log.lock", shared with the viewer) that every operation holds.
class SweepLog : public mailshell::RunLog {
public:
    static constexpr int kLockWaitMs = mailshell::BounceFiles::kLockWaitMs;

    explicit SweepLog(int lockWaitMs = kLockWaitMs)
        : RunLog({}, lockWaitMs)
    {
    }
    // The records into another log: a trial sweep's, which never writes Skelby.log.
    explicit SweepLog(mailshell::RunLog log)
        : RunLog(std::move(log))
    {
    }

    // The files the next run writes: the log and the report of `files`.
    void setFiles(const mailshell::BounceFiles& files)
    {
        setPath(files.logPath());
        setCompanion(files.reportPath(), mailshell::reportHeader());
    }

    // Appends the message's record and then its report rows, both whole, or neither (see
    // RunLog::appendLine).
    mailshell::FileResult append(const MessageDisplay& display, QByteArrayView reportRows = {})
    {
        return appendLine(bounceRecord(display), reportRows);
    }
};

} // namespace skelby
