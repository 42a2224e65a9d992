#pragma once

#include "Accounts.h"
#include "Invocation.h"
#include "Thresholds.h"
#include "core/run/RunStatus.h"
#include "core/run/TerminalStatus.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mailshell {
class SecretSource;
}

namespace mailtool {

// How the jobs of one command line run, the defaults applied.
struct JobSettings {
    Job job = Job::Sweep;
    bool keep = false;
    QString logFile;            // sweep --keep --log; empty: standard output
    std::optional<int> maximum; // purge --max
    int maxRounds = 0;          // sessions at most; 0: no bound
    int waitBoundSeconds = 0;   // the server's waits, in all
    int timeLimitSeconds = 30;  // the component's time limit
    CheckThresholds thresholds;
    // Makes the secret source of one account's component (the start-up's: AccountSecrets), one
    // for each account's thread, since a source keeps what it fetched; none: the component's own.
    std::function<std::unique_ptr<mailshell::SecretSource>()> secrets;
};

// The settings of an invocation: the time limit of the job's window (Skelby 30 s, Quassel 30 s,
// Quorvel 120 s, Dovrik 360 s, Pindle 30 s) unless --timeout; sweep and purge at most 20 sessions
// (a purge with a maximum 1; a trial 1), download no bound, unless --max-rounds; waits of 900 s
// (check: none) unless --max-wait.
JobSettings jobSettings(const Invocation& invocation);

// The files the jobs write in the program folder: the windows' own.
QString sweepLogPath();
// The bounce report of a trial's log: beside it, its ".log" replaced by ".bounces.csv" (as
// Skelby.log's is Skelby.bounces.csv), else with ".bounces.csv" added.
QString trialReportPath(const QString& logFile);
QString purgeLogPath(bool capped);

// How one account's job went.
struct AccountOutcome {
    QString label;
    Job job = Job::Sweep;
    bool ran = false; // false: not started, since the program was asked to stop first
    bool keep = false;
    mailshell::RunTally tally;
    // The lines as the run left them.
    QString statusH, statusD, errorText;
    bool errorVisible = false;
    double seconds = 0;
    bool stopped = false; // the program was asked to stop while it ran
    CheckFigures check;   // the check's figures
};

// Whether an account's job failed: the run ended with a failure, a deletion failed or a message
// stayed, deletions were not confirmed, or it did not run.
bool accountFailed(const AccountOutcome& outcome);

// Runs one account's job in the calling thread: the job's loop inside the GO frame, as the job's
// window runs it (the frame's waits for the server on when the settings bound them), with a secret
// source of its own (JobSettings::secrets); the run's lines go through `status`, its figures to `progress` at
// each yield and wait. A job that repeats its sessions (sweep, purge) goes on while a session's
// deletions were accepted and the bound of sessions allows. Each round's report goes to the probe
// file (a test aid). The account's password is dropped from the component at the end.
AccountOutcome runAccount(const Account& account, const JobSettings& settings, mailshell::TerminalStatus& status,
                          const std::function<void(const mailshell::ProgressFigures&)>& progress);

} // namespace mailtool
