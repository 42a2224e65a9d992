#pragma once

#include "HeaderScanner.h"
#include "run/RunLog.h"

#include <QByteArray>
#include <QList>

namespace skelby {

// The nine fields of a message's BounceRecord, in the log's order (mailshell::BounceField).
QList<QByteArray> recordFields(const MessageDisplay& display);
// The message's BounceRecord: the nine fields between double quotes, single commas, CR LF.
QByteArray bounceRecord(const MessageDisplay& display);

// Skelby's log, "Skelby.log" in the program folder, as one sweep uses it: a run log whose every
// operation holds the log lock ("Skelby.log.lock" beside it, shared with the viewer), one
// BounceRecord a line.
class SweepLog : public mailshell::RunLog {
public:
    static constexpr int kLockWaitMs = 5000;

    explicit SweepLog(QString path = {}, int lockWaitMs = kLockWaitMs)
        : RunLog(std::move(path), lockWaitMs)
    {
    }
    // The records into another log: a trial sweep's, which never writes Skelby.log.
    explicit SweepLog(mailshell::RunLog log)
        : RunLog(std::move(log))
    {
    }

    // Appends the message's record whole, or nothing (see RunLog::appendLine).
    mailshell::FileResult append(const MessageDisplay& display) { return appendLine(bounceRecord(display)); }
};

} // namespace skelby
