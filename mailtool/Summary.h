#pragma once

#include "Jobs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mailtool {

// The exit codes of the console program (the README's table).
inline constexpr int kExitDone = 0;   // every account's job done
inline constexpr int kExitFailed = 1; // the job of some account failed
inline constexpr int kExitUsage = 2;  // usage error, or POP3.ini could not be read: nothing ran
// Stopped by a signal: 128 and its number, as a shell reports a program the signal ended.
int stoppedExitCode(int signalNumber);

// One account's summary line: "NICK: swept 37, deleted 37, not confirmed 0, errors 0, 2.31 s",
// with the run's last status (and error) line after a failure, and "nothing deleted" for a trial.
QString summaryLine(const AccountOutcome& outcome);

// The same as one JSON object (one line): account, job, result ("done", "failed", "stopped", "not
// run"), messages, deleted, notConfirmed, errors, sessions, waitedSeconds, seconds, kept, status,
// detail, error; a check adds state, mailboxMessages and mailboxBytes.
QString summaryJson(const AccountOutcome& outcome, const CheckThresholds& thresholds = {});

// The check's output: for one account its one status line, "POP3 OK - 37 messages, 84.2 kB | ...";
// for several a first line with the worst state and every account's performance data, then a line
// for each account.
QStringList checkLines(const QList<AccountOutcome>& outcomes, const CheckThresholds& thresholds);
CheckState checkStateOf(const AccountOutcome& outcome, const CheckThresholds& thresholds);

// The program's exit code after its jobs ran: a stop by a signal first, then for check the worst
// state, else kExitFailed when any account failed.
int exitCode(Job job, const QList<AccountOutcome>& outcomes, int stopSignal, const CheckThresholds& thresholds);

} // namespace mailtool
