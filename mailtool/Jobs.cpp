#include "Jobs.h"

#include "Download.h"
#include "DropFolder.h"
#include "PindleRun.h"
#include "Purge.h"
#include "Sweep.h"
#include "SweepLog.h"
#include "core/files/BounceFiles.h"
#include "core/files/ProgramFiles.h"
#include "core/ipc/Probe.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopClient.h"
#include "core/run/RunFrame.h"
#include "core/run/RunLog.h"
#include "core/run/ServerWaits.h"
#include "core/run/StartUp.h"
#include "core/text/NumberPattern.h"

#include <QDir>
#include <QElapsedTimer>
#include <unistd.h>

namespace mailtool {

using namespace mailshell;

JobSettings jobSettings(const Invocation& invocation)
{
    JobSettings settings;
    settings.job = invocation.job;
    settings.keep = invocation.keep;
    settings.logFile = invocation.logFile;
    settings.maximum = invocation.maximum;
    settings.thresholds = {invocation.warning, invocation.critical, invocation.warningSize, invocation.criticalSize};
    int timeLimit = skelby::kTimeLimitSeconds;
    int rounds = 20;
    switch (invocation.job) {
    case Job::Purge:
        timeLimit = invocation.maximum ? purgers::kQuorvel.timeLimitSeconds : purgers::kQuassel.timeLimitSeconds;
        rounds = invocation.maximum ? 1 : 20;
        break;
    case Job::Download:
        timeLimit = dovrik::kTimeLimitSeconds;
        rounds = 0;
        break;
    case Job::Check: timeLimit = pindle::kTimeLimitSeconds; break;
    default: break;
    }
    if (invocation.keep)
        rounds = 1;
    settings.timeLimitSeconds = invocation.timeLimitSeconds.value_or(timeLimit);
    settings.maxRounds = invocation.maximum || invocation.keep ? rounds : invocation.maxRounds.value_or(rounds);
    settings.waitBoundSeconds =
        invocation.maxWaitSeconds.value_or(invocation.job == Job::Check ? 0 : kServerWaitBoundSeconds);
    return settings;
}

QString sweepLogPath()
{
    return BounceFiles::in(programFolder()).logPath();
}

QString trialReportPath(const QString& logFile)
{
    const QString log = QStringLiteral(".log");
    return (logFile.endsWith(log) ? logFile.chopped(log.size()) : logFile) + QStringLiteral(".bounces.csv");
}

QString purgeLogPath(bool capped)
{
    return QDir(programFolder()).filePath(QLatin1String(capped ? purgers::kQuorvel.title : purgers::kQuassel.title) +
                                          QStringLiteral(".log"));
}

bool accountFailed(const AccountOutcome& outcome)
{
    return !outcome.ran || outcome.tally.failed || outcome.tally.errors > 0 || outcome.tally.notConfirmed > 0;
}

namespace {

qint64 patternNumber(const QString& text)
{
    return readPatternNumber(text).value_or(0);
}

// Follows a job's figures for the progress line: the messages done across its sessions, each
// session's count on top of what the ones before did, and the bytes of the messages done.
class ProgressFollower {
public:
    ProgressFollower(const RunStatus& status, std::function<void(const ProgressFigures&)> out)
        : m_status(status)
        , m_out(std::move(out))
    {
        m_timer.start();
    }
    void newSession() { m_base = m_status.tally.messages; }
    void update(qint64 sessionTotal, qint64 messageBytes)
    {
        if (m_status.tally.messages != m_counted) {
            m_counted = m_status.tally.messages;
            m_figures.bytes += messageBytes;
        }
        m_figures.done = m_status.tally.messages;
        m_figures.total = sessionTotal > 0 ? m_base + sessionTotal : 0;
        m_figures.seconds = double(m_timer.elapsed()) / 1000.0;
        if (m_out)
            m_out(m_figures);
    }

private:
    const RunStatus& m_status;
    std::function<void(const ProgressFigures&)> m_out;
    QElapsedTimer m_timer;
    ProgressFigures m_figures;
    qint64 m_base = 0;
    qint64 m_counted = 0;
};

} // namespace

AccountOutcome runAccount(const Account& account, const JobSettings& settings, TerminalStatus& status,
                          const std::function<void(const ProgressFigures&)>& progress)
{
    AccountOutcome outcome;
    outcome.label = account.label;
    outcome.job = settings.job;
    outcome.keep = settings.keep;
    outcome.ran = true;
    QElapsedTimer timer;
    timer.start();

    PopClient client;
    // A sweep, a purge and a download read the message sizes: they come behind the login's STAT.
    client.setListAhead(settings.job != Job::Check);
    const std::unique_ptr<SecretSource> secrets = settings.secrets ? settings.secrets() : nullptr;
    if (secrets)
        client.setSecretSource(secrets.get());
    const bool disconnectsFirst = settings.job == Job::Sweep || settings.job == Job::Download;
    RunFrame frame(client, status, disconnectsFirst ? NoticeAnswer::DisconnectFirst : NoticeAnswer::TextOnly);
    if (settings.waitBoundSeconds > 0)
        frame.setServerWaits(settings.waitBoundSeconds);
    if (Probe::reporting())
        frame.setAfterRound([&status] { probeStatusReport(QStringLiteral("round"), status); });
    ProgressFollower follower(status, progress);
    int rounds = 0;
    // Another session while this one's deletions were accepted (the next one's STAT tells whether
    // the mailbox is empty now), within the bound of sessions.
    const auto another = [&] {
        ++rounds;
        return client.unconfirmedDeletions() > 0 && (settings.maxRounds == 0 || rounds < settings.maxRounds);
    };

    switch (settings.job) {
    case Job::Sweep: {
        skelby::SweepLog log = !settings.keep ? skelby::SweepLog()
                               : settings.logFile.isEmpty() ? skelby::SweepLog(RunLog::onDescriptor(STDOUT_FILENO))
                                                            : skelby::SweepLog(RunLog(settings.logFile));
        if (!settings.keep)
            log.setFiles(BounceFiles::in(programFolder()));
        else if (!settings.logFile.isEmpty())
            log.setCompanion(trialReportPath(settings.logFile), reportHeader());
        // The records must be on disk before the notice's QUIT makes the deletions final.
        frame.setBeforeNoticeDisconnect([&log] { return bool(log.sync()); });
        MailboxDisplay display;
        status.setProgressHook([&] {
            follower.update(patternNumber(display.mailboxCount), patternNumber(display.message.size));
        });
        frame.runRounds(
            account.host, settings.timeLimitSeconds, [&] { skelby::resetSweep(display); }, [&] { follower.newSession(); },
            [&] {
                skelby::sweep(client, display, status, log, {settings.keep});
                return another();
            });
        break;
    }
    case Job::Purge: {
        RunLog log(purgeLogPath(settings.maximum.has_value()), purgers::kPurgeLogLockWaitMs);
        purgers::PurgeDisplay display;
        status.setProgressHook([&] {
            follower.update(settings.maximum.value_or(int(patternNumber(display.mailboxCount))),
                            patternNumber(display.msgSize));
        });
        frame.runRounds(
            account.host, settings.timeLimitSeconds, [&] { purgers::resetPurge(display); },
            [&] { follower.newSession(); },
            [&] {
                purgers::purge(client, display, status, log, settings.maximum);
                return another();
            });
        break;
    }
    case Job::Download: {
        dovrik::Counters counters;
        dovrik::SystemClock clock;
        const dovrik::DropPlace place{dovrik::dropFolder(), clock};
        MailboxDisplay display;
        status.setProgressHook([&] { follower.update(counters.firstTotal, patternNumber(display.message.size)); });
        frame.runRounds(
            account.host, settings.timeLimitSeconds,
            [&] {
                dovrik::resetDownload(display);
                counters.roundsKept = 0;
            },
            [&] { ++counters.messageCounter; },
            [&] {
                const bool again = dovrik::downloadRound(client, display, counters, status, place);
                ++rounds;
                return again && (settings.maxRounds == 0 || rounds < settings.maxRounds);
            });
        break;
    }
    case Job::Check: {
        pindle::Figures figures;
        frame.run(
            account.host, settings.timeLimitSeconds, [&] { pindle::resetFigures(figures); },
            [&] {
                outcome.check.connected = true;
                pindle::showFigures(client, figures);
            });
        outcome.check.messages = patternNumber(figures.messageCount);
        outcome.check.bytes = patternNumber(figures.mailboxSize);
        outcome.check.waitCode =
            frame.lastConnectResult() == PopMailboxInUse || frame.lastConnectResult() == PopLoginDelay;
        outcome.check.endedBadly = outcome.check.connected && status.tally.failed;
        break;
    }
    case Job::Accounts:
    case Job::Help:
    case Job::Version: break;
    }
    status.setProgressHook({});
    status.settle();
    client.setLoginPassword({});

    outcome.tally = status.tally;
    outcome.statusH = status.statusH;
    outcome.statusD = status.statusD;
    outcome.errorText = status.errorText;
    outcome.errorVisible = status.errorVisible;
    outcome.seconds = double(timer.elapsed()) / 1000.0;
    outcome.stopped = status.stopRequested();
    outcome.check.seconds = outcome.seconds;
    if (!outcome.check.connected || outcome.check.endedBadly) {
        outcome.check.problem = outcome.statusH;
        if (outcome.errorVisible && !outcome.errorText.isEmpty())
            outcome.check.problem += QStringLiteral(": ") + outcome.errorText;
    }
    return outcome;
}

} // namespace mailtool
