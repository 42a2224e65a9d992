#include "Download.h"

#include "DropFolder.h"
#include "core/files/DurableFile.h"
#include "core/pop/PopClient.h"
#include "core/run/RetryRule.h"
#include "core/run/RunStatus.h"
#include "core/run/RunSteps.h"
#include "core/run/WorkFailure.h"
#include "core/text/NumberPattern.h"
#include "core/text/TextTools.h"

#include <QDir>

namespace dovrik {

using namespace mailshell;

namespace {

QString messageText(int counter)
{
    return QStringLiteral("Message: ") + formatNumber(counter, kMsgNumberPattern);
}

[[noreturn]] void notSaved(RunStatus& status, int counter, const FileResult& result)
{
    status.statusD = messageText(counter) + QStringLiteral(" NOT Saved, Run Stopped");
    throw WorkFailure(result.error);
}

} // namespace

void resetDownload(MailboxDisplay& display)
{
    display.mailboxSize = formatNumber(0, kMailboxSizePattern);
    display.mailboxCount = formatNumber(0, kMailboxCountPattern);
    display.message.number = QStringLiteral("0");
    display.message.size = QStringLiteral("0");
    display.mailboxBar = 0;
    display.message.bar = 0;
}

Downloaded downloadMessage(PopClient& client, MailboxDisplay& display, const Counters& counters, RunStatus& status,
                           const DropPlace& place)
{
    MessageDisplay& m = display.message;
    const int counter = counters.messageCounter;
    const QString counterText = formatNumber(counter, kStatusNumberPattern);
    m.number = QStringLiteral("0");
    m.size = QStringLiteral("0");
    m.number = formatNumber(counter, kMsgNumberPattern);
    status.statusD = QStringLiteral("Getting Info, Message: ") + counterText;
    m.bar = 0;
    client.setMessageNumber(1);
    m.size = formatNumber(client.MessageSize(), kMsgSizePattern);
    // The name first: with none free, or a close during the wait for one, nothing is retrieved.
    const FreeName free = freeMessagePath(place.folder, place.clock, [&](const QString& name, int secondsAhead) {
        status.statusD = QStringLiteral("Waiting For A Free File Name, Message: %1 ...... %2 In %3 s")
                             .arg(counterText, name)
                             .arg(secondsAhead);
        return status.whileWaiting();
    });
    if (free.noneFree)
        notSaved(status, counter,
                 FileResult::failed(QStringLiteral("No free file name in %1: every name of a day, 00_00_00.MLX to "
                                                   "23_59_59.MLX, is taken; move messages out of the folder")
                                        .arg(QDir::toNativeSeparators(place.folder))));
    if (free.stopped)
        throw WorkFailure(QStringLiteral("Stopped while waiting for a free file name: the window is closing"));
    const QString path = free.path;
    client.setCommandMode(false);
    client.setLineMode(false);
    client.RetrieveMessage(1);
    StagedFile file;
    if (const FileResult created = file.create(path + QString::fromLatin1(kPartialSuffix)); !created)
        notSaved(status, counter, created);
    status.statusD = QStringLiteral("DownLoading, Message: ") + counterText;

    const qint64 size = readPatternNumber(m.size).value_or(0);
    // The fixed parts of the progress text, made once: the text is written after every block.
    const QString progressStart = QStringLiteral("DownLoading, Message: ") + counterText + QStringLiteral(" ...... ");
    const QString progressEnd = QStringLiteral(" /") + m.size;
    RetryRule retry(status);
    qint64 received = 0;
    for (;;) {
        const QByteArray block = blankNulAndCtrlZ(retry.run([&] {
            client.setReadLength(kBlockLength);
            return client.ReadText();
        }));
        if (!block.isEmpty())
            if (const FileResult written = file.write(block); !written)
                notSaved(status, counter, written);
        received += client.ReadLength();
        const float share = size > 0 ? float(received) / float(size) * 100.0f : 100.0f;
        m.bar = 100.0f > share ? share : 100.0f;
        status.statusD = progressStart + formatNumber(received, kMsgSizePattern) + progressEnd;
        status.yield();
        if (client.ReadLength() < kBlockLength || !client.MoreToRead())
            break;
    }

    // Only a retrieval that ended with its terminating line is the whole message; anything else
    // keeps its partial name, and its message stays on the server.
    Downloaded result{file.path(), false};
    if (client.ReplyTerminated()) {
        if (const FileResult committed = file.commit(path); !committed)
            notSaved(status, counter, committed);
        result = {path, true};
    } else {
        (void)file.close(); // nothing depends on a partial file
    }
    status.yield();
    m.bar = 100;
    return result;
}

bool downloadRound(PopClient& client, MailboxDisplay& display, Counters& counters, RunStatus& status,
                   const DropPlace& place)
{
    display.mailboxSize = formatNumber(client.MailboxSize(), kMailboxSizePattern);
    display.mailboxCount = formatNumber(client.MessageCount(), kMailboxCountPattern);
    const int shown = int(readPatternNumber(display.mailboxCount).value_or(0));
    if (counters.firstTotal == 0)
        counters.firstTotal = shown;
    if (shown < 1) {
        // Nothing left: the run ends with this connection's normal disconnect.
        status.statusD = QStringLiteral("No Message Left To Download");
        return false;
    }

    const Downloaded downloaded = downloadMessage(client, display, counters, status, place);
    const int counter = counters.messageCounter;
    display.mailboxBar = qMin(100.0f, float(counter) * 100.0f / float(counters.firstTotal));
    if (!downloaded.whole) {
        // The notice that cut the retrieval short stands in the error line.
        status.statusD = messageText(counter) + QStringLiteral(" NOT Deleted, Download Cut Short");
        status.errorVisible = true;
        ++status.tally.errors;
    } else {
        ++status.tally.messages;
        status.statusD = QStringLiteral("Deleting Message: ") + formatNumber(counter, kStatusNumberPattern);
        // The file is on disk: a server that pipelines gets the frame's QUIT right behind the DELE,
        // which every round's end sends, whatever the DELE's answer.
        const int r = [&client] {
            if (!client.pipelining())
                return qint16(client.DeleteMessage(1));
            const PopTicket deletion = client.queueDeletion(1);
            (void)client.queueCommand("QUIT");
            return qint16(client.DeleteMessage(deletion));
        }();
        showDeletion(status, messageText(counter), r, client);
        if (r == 0)
            counters.roundsKept = -1;
    }
    ++counters.roundsKept;
    status.yield();
    if (counters.roundsKept >= kMaxRoundsKept) {
        status.statusD = messageText(counter) +
                         QStringLiteral(" Stays On The Server After %1 Tries, Run Stopped").arg(kMaxRoundsKept);
        return false;
    }
    status.statusD = QStringLiteral("Total Number Of Messages Deleted: ") + formatNumber(counter, kMailboxCountPattern);
    return true;
}

} // namespace dovrik
