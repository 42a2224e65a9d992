#include "Purge.h"

#include "core/pop/PopClient.h"
#include "core/run/MessageDisplay.h"
#include "core/run/RunLog.h"
#include "core/run/RunStatus.h"
#include "core/run/RunSteps.h"
#include "core/run/WorkFailure.h"
#include "core/text/NumberPattern.h"
#include "core/text/QuotedRecord.h"

#include <algorithm>

#include <deque>

namespace purgers {

using namespace mailshell;

void resetPurge(PurgeDisplay& display)
{
    display.mailboxSize = formatNumber(0, kMailboxSizePattern);
    display.mailboxCount = formatNumber(0, kMailboxSizePattern);
    display.msgNumber = QStringLiteral("0");
    display.msgSize = QStringLiteral("0");
    display.bar = 0;
}

Maximum readMaximum(QStringView text)
{
    const QString range = QStringLiteral("type a whole number from 0 to 32 767");
    const PatternReading reading = readPatternText(text);
    switch (reading.outcome) {
    case PatternReading::Outcome::Empty: return {std::nullopt, QStringLiteral("No Maximum Given: ") + range};
    case PatternReading::Outcome::NotANumber:
        return {std::nullopt, QStringLiteral("Maximum Not A Whole Number: ") + range};
    case PatternReading::Outcome::Beyond64Bits: break;
    case PatternReading::Outcome::Number:
        if (reading.value >= 0 && reading.value <= kLargestMaximum)
            return {int(reading.value), {}};
        break;
    }
    return {std::nullopt, QStringLiteral("Maximum Out Of Range: ") + range};
}

QByteArray purgeLogLine(const PurgeDisplay& display)
{
    return purgeLogLine(display.msgNumber, display.msgSize);
}

QByteArray purgeLogLine(const QString& msgNumber, const QString& msgSize)
{
    return formatRecord({msgNumber.toLatin1(), msgSize.toLatin1()});
}

namespace {

// Lines that wait for one another before they go to disk together, while the server pipelines.
constexpr qint64 kLinesPerAppend = 8;

// The size text of message m, as txt_Msg_Sz shows it; MessageNumber selects m on the way.
QString sizeText(PopClient& client, qint64 m)
{
    client.setMessageNumber(int(m));
    return formatNumber(client.MessageSize(), kMsgSizePattern);
}

} // namespace

void purge(PopClient& client, PurgeDisplay& display, RunStatus& status, RunLog& log, std::optional<int> maximum)
{
    display.mailboxSize = formatNumber(client.MailboxSize(), kMailboxSizePattern);
    display.mailboxCount = formatNumber(client.MessageCount(), kPurgeCountPattern);
    // A run that a failure ends (a stop included) keeps what it logged: the log is synced and let go.
    const OpenedRunLog opened(log, status, QStringLiteral("Log Not Opened, Nothing Deleted"));
    // Counted as a whole number: a mailbox beyond 32 767 messages is purged to its end.
    const qint64 highest = maximum ? *maximum : readPatternNumber(display.mailboxCount).value_or(0);
    qint64 answered = 0;             // the numbers whose DELE the server answered, deleted or refused
    qint64 logged = 0;               // the highest number whose line is in the log, its DELE queued behind it
    std::deque<PopTicket> deletions; // the DELEs queued and not answered yet, oldest first
    for (qint64 m = 1; m <= highest; ++m) {
        display.msgSize = sizeText(client, m);
        const QString number = formatNumber(m, kMsgNumberPattern);
        status.statusD = QStringLiteral("Deleting Message: ") + number;
        display.msgNumber = number;
        display.bar = double(m) * 100.0 / double(highest);
        // With a server that pipelines, the numbers after the one shown are logged and their DELEs
        // sent while its answer comes, as far ahead as the session's window. Ahead only after the
        // first deletion of the session was answered (a server that deletes nothing, or drops the
        // connection at a DELE, says so before a batch is logged), and only within the server's
        // listing, where the count's own rule below has no say.
        qint64 last = m;
        if (m > 1 && client.pipelining())
            last = std::max(m, std::min({highest, m + client.window() - 1, qint64(client.highestListed())}));
        // The lines go to disk a few at a time, in one append (the DELEs would wait for more lines
        // anyway while the replies are at hand), and m's own before its answer is taken.
        if (last > logged && (logged < m || last - logged >= kLinesPerAppend || last == highest)) {
            QByteArray lines;
            for (qint64 n = logged + 1; n <= last; ++n)
                lines +=
                    purgeLogLine(formatNumber(n, kMsgNumberPattern), n == m ? display.msgSize : sizeText(client, n));
            // The lines are in the log before the DELEs they record go out.
            if (const FileResult appended = log.appendLine(lines); !appended) {
                status.statusD = QStringLiteral("Message: ") + formatNumber(logged + 1, kMsgNumberPattern) +
                                 QStringLiteral(" NOT Logged, Run Stopped");
                throw WorkFailure(appended.error);
            }
            for (; logged < last;)
                deletions.push_back(client.queueDeletion(int(++logged))); // not connected: the answer says so
            // Every number logged: once the lines are on disk, a server that pipelines gets the
            // frame's QUIT behind the last DELEs, whose answers come with it.
            if (logged == highest && client.pipelining()) {
                if (const FileResult synced = log.sync(); !synced) {
                    status.statusD = QStringLiteral("Log Not Synced, Run Stopped");
                    throw WorkFailure(synced.error);
                }
                (void)client.queueCommand("QUIT");
            }
        }
        client.setMessageNumber(int(m));
        // m's line is logged by now, so its DELE is queued: the oldest one.
        const PopTicket deletion = deletions.front();
        deletions.pop_front();
        const int r = qint16(client.DeleteMessage(deletion));
        showDeletion(status, QStringLiteral("Message: ") + number, r, client);
        status.yield();
        // A DELE that no answer reached (the connection lost first) deleted nothing and counts not.
        if (r == 0 || r == PopServerRefused) {
            ++answered;
            ++status.tally.messages;
        }
        // Every number logged was tried: its answer is shown before the loop may end.
        if (m < logged)
            continue;
        // A count that the server gave ends where its listing ends: a STAT count beyond it (a wrong
        // or hostile server) would otherwise be tried number by number, a log line each.
        if (!maximum && r == PopServerRefused && m > client.highestListed())
            break;
        // Once the connection is gone, every further number would only fail the same way.
        if (!client.isConnected() || status.stopRequested())
            break;
    }
    status.statusD = QStringLiteral("Total Number Of Messages Deleted: ") + formatNumber(answered, kMsgNumberPattern);
    // The lines must be on disk before the frame's QUIT makes the deletions final.
    if (const FileResult synced = log.close(); !synced) {
        status.statusD = QStringLiteral("Log Not Synced, Run Stopped");
        throw WorkFailure(synced.error);
    }
}

} // namespace purgers
