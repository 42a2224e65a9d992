#include "HeaderScanner.h"

#include "core/bounces/BounceReader.h"
#include "core/pop/PopClient.h"
#include "core/run/RetryRule.h"
#include "core/run/RunStatus.h"
#include "core/text/NumberPattern.h"
#include "core/text/TextTools.h"

namespace skelby {

using namespace mailshell;

namespace {

constexpr int kReadLength = 1024;

// What a box may keep of a line: the characters 0 and 26 as blanks, and CR and LF too, since a
// line break inside a field would split its record when the log is read.
bool needsCleaning(QByteArrayView line)
{
    for (char c : line)
        if (c == '\0' || c == '\x1a' || c == '\r' || c == '\n')
            return true;
    return false;
}

QByteArray cleanLine(QByteArrayView line)
{
    QByteArray text = blankNulAndCtrlZ(line.toByteArray());
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

// Blanks are the space character only; a tab is not one.
QByteArrayView withoutTrailingBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && text.back() == ' ')
        text.chop(1);
    return text;
}

QByteArrayView withoutBlanksAround(QByteArrayView text)
{
    while (!text.isEmpty() && text.front() == ' ')
        text = text.sliced(1);
    return withoutTrailingBlanks(text);
}

bool endsWithComma(QByteArrayView text)
{
    return withoutTrailingBlanks(text).endsWith(',');
}

// The rest of the line behind `prefix` when the line starts with it exactly.
bool takeRest(QByteArrayView line, QByteArrayView prefix, QByteArray* rest)
{
    if (!line.startsWith(prefix))
        return false;
    *rest = NO_QUOTE(line.sliced(prefix.size()).toByteArray());
    return true;
}

} // namespace

void ClearDisplay(MessageDisplay& display)
{
    display.number = QStringLiteral("0");
    display.size = QStringLiteral("0");
    display.bodyLines = QStringLiteral("0");
    for (QByteArray* box : {&display.subject, &display.date, &display.from, &display.to, &display.toIn, &display.subIn})
        box->clear();
}

HeaderScan::HeaderScan(MessageDisplay& display)
    : m_display(display)
    , m_lineLimit(int(readPatternNumber(display.lineLimit).value_or(0)))
{
}

void HeaderScan::takeLine(QByteArrayView line)
{
    if (m_state == State::Complete)
        return;
    // Most lines hold nothing to clean and are read where they lie.
    QByteArray cleaned;
    if (needsCleaning(line)) {
        cleaned = cleanLine(line);
        line = cleaned;
    }
    if (m_state == State::Header)
        takeHeaderLine(line);
    else
        takeBodyLine(line);
}

void HeaderScan::takeHeaderLine(QByteArrayView line)
{
    // The first test that holds decides; a later line with the same name overwrites.
    if (takeRest(line, "From: ", &m_display.from) || takeRest(line, "Subject: ", &m_display.subject) ||
        takeRest(line, "Date: ", &m_display.date) || takeRest(line, "To: ", &m_display.to))
        return;
    if (line.isEmpty())
        m_state = State::Body;
}

void HeaderScan::takeBodyLine(QByteArrayView line)
{
    ++m_bodyLines;
    m_display.bodyLines = formatNumber(m_bodyLines, kBodyLinesPattern);
    if (m_lineLimit > 0)
        m_display.bar = qMin(100.0f, float(m_bodyLines) / float(m_lineLimit) * 100.0f);

    if (takeRest(line, "Subject: ", &m_display.subIn))
        return;
    if (takeRest(line, "To: ", &m_display.toIn)) {
        if (endsWithComma(m_display.toIn))
            m_continuation = true;
        return;
    }
    if (m_continuation) {
        m_display.toIn += NO_QUOTE(withoutBlanksAround(line).toByteArray());
        if (!endsWithComma(m_display.toIn))
            m_continuation = false;
        return;
    }
    if (!m_display.subIn.isEmpty() && !m_display.toIn.isEmpty())
        m_state = State::Complete;
}

QByteArray topCommand(int msgNumber, const MessageDisplay& display)
{
    const qint64 lineLimit = readPatternNumber(display.lineLimit).value_or(0);
    return "TOP " + QByteArray::number(msgNumber) + ' ' + QByteArray::number(lineLimit);
}

QByteArray topCommand(int msgNumber, int lines)
{
    return "TOP " + QByteArray::number(msgNumber) + ' ' + QByteArray::number(lines);
}

namespace {

// Where a scan's lines go: the record's scan, which takes the body lines of its line limit as TOP
// with that limit gives them, and the report's reader up to the body lines asked.
class LineSink {
public:
    // `fetched`: how the lines come. A TOP reply for more lines than the limit holds at most
    // `bodyLines` body lines when the server keeps to the count, and then the scan stops at its
    // limit; one that holds more came from a server that ignores the count, which would have
    // sent them all for the limit too, so the scan gets every line as it always did. A retrieval
    // gives the whole message, of which the scan takes its limit.
    LineSink(HeaderScan& scan, BounceReader* report, int bodyLines, Fetch fetched)
        : m_scan(scan)
        , m_report(report)
        , m_bodyLines(bodyLines)
        , m_fetched(fetched)
        , m_capped(scan.lineLimit() < bodyLines || fetched == Fetch::Retrieve)
    {
    }

    void take(QByteArrayView line)
    {
        if (m_inBody)
            ++m_taken;
        const bool beyondLimit = m_capped && m_inBody && m_taken > m_scan.lineLimit();
        if (!beyondLimit) {
            m_scan.takeLine(line);
        } else if (m_fetched != Fetch::Retrieve) {
            if (m_taken <= m_bodyLines) {
                m_held.append(line.toByteArray());
            } else {
                m_capped = false;
                for (const QByteArray& held : std::as_const(m_held))
                    m_scan.takeLine(held);
                m_held.clear();
                m_scan.takeLine(line);
            }
        }
        if (!m_inBody && line.isEmpty())
            m_inBody = true;
        if (m_report && m_taken <= m_bodyLines)
            m_report->takeLine(line);
    }
    // Whether every line wanted was taken: the rest of a retrieval is passed over.
    bool done() const { return m_inBody && m_taken >= m_bodyLines && m_taken >= m_scan.lineLimit(); }

private:
    HeaderScan& m_scan;
    BounceReader* m_report;
    int m_bodyLines;
    Fetch m_fetched;
    bool m_capped;
    QList<QByteArray> m_held; // the body lines past the scan's limit, until the reply ends
    int m_taken = 0;
    bool m_inBody = false;
};

// Reads a retrieval in blocks and hands its lines on, CR LF dropped, each at most as long as a
// line read gives it; once the sink has its lines, the rest is read and passed over.
void readRetrieval(PopClient& client, RetryRule& retry, LineSink& sink)
{
    constexpr int kBlockLength = 16 * 1024;
    const qsizetype keep = client.limits().keepLineBytes;
    QByteArray line;
    bool lineTooLong = false;
    for (;;) {
        const QByteArray block = retry.run([&] {
            client.setReadLength(kBlockLength);
            return client.ReadText();
        });
        for (qsizetype at = 0; at < block.size() && !sink.done();) {
            const qsizetype end = block.indexOf('\n', at);
            const qsizetype stop = end < 0 ? block.size() : end;
            if (!lineTooLong) {
                line.append(block.constData() + at, std::min(stop - at, keep + 1 - line.size()));
                lineTooLong = line.size() > keep;
            }
            if (end < 0)
                break;
            if (line.endsWith('\r'))
                line.chop(1);
            sink.take(line.left(keep));
            line.clear();
            lineTooLong = false;
            at = end + 1;
        }
        if (client.ReadLength() < kBlockLength || !client.MoreToRead())
            break;
    }
    if (!line.isEmpty() && !sink.done())
        sink.take(line.left(keep));
}

} // namespace

void ScanMessage(int msgNumber, PopClient& client, MessageDisplay& display, RunStatus& status, ScanOptions* options)
{
    ClearDisplay(display);
    display.number = formatNumber(msgNumber, kMsgNumberPattern);
    status.statusD = QStringLiteral("Getting Info, Message: ") + formatNumber(msgNumber, kStatusNumberPattern);
    display.bar = 0;
    client.setMessageNumber(msgNumber);
    display.size = formatNumber(client.MessageSize(), kMsgSizePattern);
    const int topLines =
        options && options->topLines > 0 ? options->topLines : int(readPatternNumber(display.lineLimit).value_or(0));
    const QByteArray top = topCommand(msgNumber, topLines);
    Fetch fetch = options ? options->fetch : Fetch::Top;
    const bool retrievalQueued = fetch == Fetch::Retrieve;
    std::optional<PopTicket> queued;
    if (options && options->beforeFetch)
        queued = options->beforeFetch();
    client.setCommandMode(true);
    if (fetch == Fetch::TopOrRetrieve) {
        // A server without TOP refuses it with the session intact: the message is retrieved instead,
        // and so is every later one.
        if ((queued ? client.tryCommandText(*queued) : client.tryCommandText(top)) == PopServerRefused)
            fetch = options->fetch = Fetch::Retrieve;
    } else if (fetch == Fetch::Top) {
        if (queued)
            client.setCommandText(*queued);
        else
            client.setCommandText(top);
    }
    HeaderScan scan(display);
    LineSink sink(scan, options ? options->report : nullptr, topLines, fetch);

    RetryRule retry(status);
    if (fetch == Fetch::Retrieve) {
        client.setCommandMode(false);
        client.setLineMode(false);
        // A RETR after a refused TOP was not queued.
        if (queued && retrievalQueued)
            client.RetrieveMessage(*queued);
        else
            client.RetrieveMessage(msgNumber);
        readRetrieval(client, retry, sink);
    } else {
        client.setLineMode(true);
        for (;;) {
            QByteArray line = retry.run([&] {
                client.setReadLength(kReadLength);
                return client.ReadText();
            });
            if (client.ReadLength() == 0 || !client.MoreToRead())
                break;
            line.chop(2); // its CR LF
            sink.take(line);
        }
    }
    status.yield();
    client.setLineMode(false);
    display.bar = 100;
}

} // namespace skelby
