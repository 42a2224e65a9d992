#include "Sweep.h"

#include "BounceReport.h"
#include "SweepLog.h"
#include "core/bounces/BounceReader.h"
#include "core/pop/PopClient.h"
#include "core/run/RunStatus.h"
#include "core/run/RunSteps.h"
#include "core/run/WorkFailure.h"
#include "core/text/NumberPattern.h"

#include <utility>

namespace skelby {

using namespace mailshell;

void resetSweep(MailboxDisplay& display)
{
    display.mailboxSize = formatNumber(0, kMailboxSizePattern);
    display.mailboxCount = formatNumber(0, kMailboxCountPattern);
    ClearDisplay(display.message);
    display.mailboxBar = 0;
    display.message.bar = 0;
}

namespace {

// Records that wait for one another before they go to disk together, while the server pipelines.
constexpr qsizetype kRecordsPerAppend = 8;

// Shows the outcome of a queued deletion and lets the window run once.
void answerDeletion(const PopTicket& deletion, PopClient& client, RunStatus& status)
{
    const int r = qint16(client.DeleteMessage(deletion));
    showDeletion(status, QStringLiteral("Message: ") + formatNumber(deletion.messageNumber(), kMsgNumberPattern), r,
                 client);
    status.yield();
}

} // namespace

void sweep(PopClient& client, MailboxDisplay& display, RunStatus& status, SweepLog& log,
           const SweepOptions& sweepOptions)
{
    display.mailboxSize = formatNumber(client.MailboxSize(), kMailboxSizePattern);
    display.mailboxCount = formatNumber(client.MessageCount(), kMailboxCountPattern);
    // The records (and their report rows) of the messages scanned whose records are not on disk
    // yet: while the server pipelines, a few go to disk in one locked append, each message's DELE
    // queued once its record is there (the DELEs would wait for more lines anyway while the replies
    // are at hand).
    QByteArray pendingRecords, pendingRows;
    QList<int> pending;
    const auto writePending = [&] {
        pending.clear();
        return log.appendLine(std::exchange(pendingRecords, {}), std::exchange(pendingRows, {}));
    };
    // A run that a failure ends (a stop included) keeps what it scanned and logged: the records
    // waiting are written, the log is synced and let go.
    const OpenedRunLog opened(log, status, QStringLiteral("Log Not Opened, Nothing Swept"), [&] {
        if (!pending.isEmpty())
            (void)writePending();
    });
    // Counted as a whole number: a mailbox beyond 32 767 messages is swept to its end.
    const qint64 count = readPatternNumber(display.mailboxCount).value_or(0);
    // With a server that pipelines, the TOPs of the next messages travel while one message is
    // scanned and logged, and its DELE travels behind them. Its answer then comes behind those
    // TOPs' replies: the deletions not answered yet, oldest first.
    QList<PopTicket> unanswered;
    const auto answerDue = [&](bool all) {
        while (!unanswered.isEmpty() && (all || client.queuedCommands() == 0 || client.replyDue(unanswered.first())))
            answerDeletion(unanswered.takeFirst(), client, status);
    };
    const SweepContext context{QDateTime::currentDateTimeUtc(), client.ServerName().toUtf8(),
                               client.LoginName().toUtf8()};
    // TOP reads the header block and the report's lines; a server whose CAPA lists no TOP is
    // retrieved from, and so is one without CAPA that refuses the first TOP.
    ScanOptions options;
    options.topLines = kReportLineBudget;
    options.fetch = client.topListed() == false ? Fetch::Retrieve : Fetch::TopOrRetrieve;
    // The TOPs (or RETRs) queued ahead and not taken yet, oldest first.
    struct QueuedFetch {
        int msgNumber;
        bool retrieval;
        PopTicket ticket;
    };
    QList<QueuedFetch> fetches;
    const auto queueFetch = [&](int msgNumber) {
        const bool retrieval = options.fetch == Fetch::Retrieve;
        fetches << QueuedFetch{msgNumber, retrieval,
                               retrieval ? client.queueRetrieval(msgNumber)
                                         : client.queueCommand(topCommand(msgNumber, options.topLines))};
    };
    // Message m's own, where it is queued as the scan fetches it now (a TOP queued before the server
    // refused TOP is not; the RETR then goes out by itself, behind the refusals).
    const auto queuedFetch = [&](int msgNumber) -> std::optional<PopTicket> {
        while (!fetches.isEmpty() && fetches.first().msgNumber < msgNumber)
            fetches.removeFirst();
        if (fetches.isEmpty() || fetches.first().msgNumber != msgNumber ||
            fetches.first().retrieval != (options.fetch == Fetch::Retrieve))
            return std::nullopt;
        return fetches.takeFirst().ticket;
    };
    qint64 swept = 0;
    // The records waiting go to disk; then their messages count as swept and their DELEs are queued.
    const auto logPending = [&] {
        if (pending.isEmpty())
            return;
        const QList<int> batch = pending;
        if (const FileResult appended = writePending(); !appended) {
            status.statusD = QStringLiteral("Message: ") + formatNumber(batch.first(), kMsgNumberPattern) +
                             QStringLiteral(" NOT Logged, Run Stopped");
            throw WorkFailure(appended.error);
        }
        for (const int m : batch) {
            swept = m;
            ++status.tally.messages;
            if (sweepOptions.keep) {
                status.statusD =
                    QStringLiteral("Message: ") + formatNumber(m, kMsgNumberPattern) + QStringLiteral(" Kept");
                status.yield();
            } else {
                // Not connected: the answer says so.
                unanswered << client.queueDeletion(m);
            }
        }
    };
    qint64 topsQueued = 0; // the highest message whose TOP (or RETR) is queued
    // Half the window for the TOPs ahead, half for the DELEs behind them; only numbers the server
    // lists: a STAT count beyond them would fill the batch with refusals, which some servers count
    // towards closing the connection.
    const auto queueAhead = [&](qint64 m) {
        if (!client.pipelining())
            return;
        const qint64 last = std::min({count, m + std::max(1, client.window() / 2) - 1, qint64(client.highestListed())});
        for (topsQueued = std::max<qint64>(topsQueued, m - 1); topsQueued < last;)
            queueFetch(int(++topsQueued));
    };
    for (int m = 1; m <= count; ++m) {
        answerDue(false);
        BounceReader report;
        options.report = &report;
        options.beforeFetch = [&queueAhead, &queuedFetch, m] {
            queueAhead(m);
            return queuedFetch(m);
        };
        ScanMessage(m, client, display.message, status, &options);
        // Once TOP has worked, a refusal of a later one is a failure as it always was.
        if (options.fetch == Fetch::TopOrRetrieve)
            options.fetch = Fetch::Top;
        status.statusD = QStringLiteral("Deleting Message: ") + formatNumber(m, kStatusNumberPattern);
        display.mailboxBar = float(m) / float(count) * 100.0f;
        // The record and then its report rows are on disk before the deletion goes out, so a
        // failure at a later message, which ends the session with the log synced and QUIT, makes
        // final only deletions that have their records.
        pendingRecords += bounceRecord(display.message);
        pendingRows += reportRows(report.finish(), context, display.message);
        pending << m;
        const bool batching = client.pipelining() && !sweepOptions.keep;
        if (!batching || pending.size() >= kRecordsPerAppend || m == count || status.stopRequested())
            logPending();
        if (status.stopRequested())
            break;
    }
    // The records must be on disk before the frame's QUIT makes the deletions final. Once they
    // are, a server that pipelines gets the QUIT behind the last DELEs, whose answers come with it.
    if (const FileResult synced = log.close(); !synced) {
        status.statusD = QStringLiteral("Log Not Synced, Run Stopped");
        throw WorkFailure(synced.error);
    }
    if (client.pipelining())
        (void)client.queueCommand("QUIT");
    answerDue(true);
    status.statusD = (sweepOptions.keep ? QStringLiteral("Total Number Of Messages Scanned, None Deleted: ")
                                        : QStringLiteral("Total Number Of Messages Deleted: ")) +
                     formatNumber(swept, kMailboxCountPattern);
}

} // namespace skelby
