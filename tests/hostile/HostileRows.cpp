#include "HostileRows.h"

#include "core/ipc/Probe.h"

using namespace mstest;

namespace hostile {

namespace {

// A message as it goes over the wire after "+OK": CR LF line ends, dot-stuffed, the final ".".
QByteArray wire(const QByteArray& message)
{
    QList<QByteArray> lines = message.split('\n');
    lines.removeLast(); // behind the last line end
    QByteArray out;
    for (const QByteArray& line : lines)
        out += (line.startsWith('.') ? "." : "") + line + "\r\n";
    return out + ".\r\n";
}

QByteArray crlf(QByteArray message)
{
    return message.replace("\n", "\r\n");
}

Fault at(const QByteArray& verb, const Script& script, std::function<QByteArray()> retrieved = {})
{
    return {verb, script, std::move(retrieved)};
}
Fault atNth(const QByteArray& verb, int nth, const Script& script)
{
    return {verb, script, {}, nth};
}
// A reply dripped: its beginning at once (when given), then one byte of `pattern` after another,
// never a line end, each just inside the time limit.
Script dripped(const QByteArray& pattern, const QByteArray& first = {})
{
    Script script;
    if (!first.isEmpty())
        script << send(first);
    script << drip(pattern, dripIntervalMs());
    return script;
}
Fault refusedAt(const QByteArray& verb)
{
    return at(verb, {reply("-ERR [SYS/PERM] scripted refusal")});
}
Fault closedAt(const QByteArray& verb)
{
    return at(verb, {closeConnection()});
}
Fault silentAt(const QByteArray& verb)
{
    return at(verb, {silence()});
}
Fault statSays(const QByteArray& text)
{
    return at("STAT", {reply(text)});
}

// The 20 MiB message: its header, then 64-byte lines.
const QByteArray kBigHeader = "From: MAILER-DAEMON@mx.example.net\r\nSubject: Undelivered 1\r\n\r\n";
const QByteArray kBigLine = QByteArray(62, 'x') + "\r\n";
constexpr qint64 kBigBytes = 20LL << 20;
QByteArray bigMessage()
{
    QByteArray out = kBigHeader;
    out.reserve(kBigHeader.size() + kBigBytes);
    for (qint64 i = 0; i < kBigBytes / kBigLine.size(); ++i)
        out += kBigLine;
    return out;
}
QByteArray bigTop()
{
    QByteArray out = kBigHeader;
    for (int i = 0; i < 70; ++i)
        out += kBigLine;
    return out;
}

// Eight bounces: after the first message, Skelby's batch is DELE 1 and TOP 2 to 8, and the
// purgers', after their first deletion, DELE 2 to 8.
QList<QByteArray> eightBounces();

// A line of 1 MiB that never ends.
const QByteArray kEndlessStart = "Subject: Undelivered 1\r\n\r\n";
constexpr qint64 kMiB = 1LL << 20;

} // namespace

int dripIntervalMs()
{
    return qMax(1, int(0.9 * 30 * 1000 * mailshell::Probe::timeScale()));
}

QByteArray bounce(int n, const QByteArray& extraBody)
{
    const QByteArray id = QByteArray::number(n);
    return "From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.com\nDate: Tue, 1 Dec 2026 10:00:00 +0100\n"
           "Subject: Undelivered " +
           id + "\n\nSorry.\nTo: r" + id + "@example.org\nSubject: Hello " + id + "\nend\n" + extraBody;
}

namespace {
QList<QByteArray> eightBounces()
{
    QList<QByteArray> messages;
    for (int n = 1; n <= 8; ++n)
        messages << bounce(n);
    return messages;
}
} // namespace

const QList<Row>& rows()
{
    const QByteArray rich = "<b>bold</b> <img src=\"file:///etc/passwd\"> <a href=\"http://x.invalid\">link</a> "
                            "\x1b[31mred\x1b[0m \x1b]0;title\x07 \xe2\x80\xae"
                            "dibi";
    static const QList<Row> table = {
        // --- the greeting ---
        {"greeting -ERR",
         {},
         {reply("-ERR [SYS/TEMP] server busy")},
         {},
         {"connect 401", "H: Unable To Connect To: 127.0.0.1 Error: 401 | E: 401 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0"}},
        {"garbage greeting",
         {},
         {reply("HELLO? \x01\x02\xff")},
         {},
         {"connect 601", "H: Unable To Connect To: 127.0.0.1 Error: 601 | E: 601 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        {"600-byte greeting",
         {},
         {reply("+OK " + QByteArray(596, 'g'))},
         {},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"endless greeting line",
         {},
         {sendForever(QByteArray(1024, 'g'), 8 * kMiB)},
         {},
         {"connect 602", "H: Unable To Connect To: 127.0.0.1 Error: 602 | E: 602 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 602 | D:  | E: 602 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 602 | D:  | E: 602 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 602 | D:  | E: 602 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 602 | D:  | E: 602 | log 0"}},
        {"rich text and escapes in the greeting",
         {},
         {reply("+OK " + rich)},
         {},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"unsolicited data before the greeting",
         {},
         {send("* stray line\r\n"), reply("+OK ready")},
         {},
         {"connect 601", "H: Unable To Connect To: 127.0.0.1 Error: 601 | E: 601 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        {"silence instead of the greeting",
         {},
         {silence()},
         {},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"close instead of the greeting",
         {},
         {closeConnection()},
         {},
         {"connect 104", "H: Unable To Connect To: 127.0.0.1 Error: 104 | E: 104 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0"}},
        // --- refusals ---
        {"rich text and escapes in -ERR at PASS",
         {},
         {},
         {at("PASS", {reply("-ERR " + rich)})},
         {"connect 301", "H: Unable To Connect To: 127.0.0.1 Error: 301 | E: 301 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0"}},
        {"-ERR at USER",
         {},
         {},
         {refusedAt("USER")},
         {"connect 301", "H: Unable To Connect To: 127.0.0.1 Error: 301 | E: 301 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0"}},
        {"-ERR at PASS",
         {},
         {},
         {refusedAt("PASS")},
         {"connect 301", "H: Unable To Connect To: 127.0.0.1 Error: 301 | E: 301 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 301 | D:  | E: 301 | log 0"}},
        {"-ERR at STAT",
         {},
         {},
         {refusedAt("STAT")},
         {"connect 401", "H: Unable To Connect To: 127.0.0.1 Error: 401 | E: 401 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0"}},
        {"-ERR at LIST",
         {},
         {},
         {refusedAt("LIST")},
         {"connect 0, stat 2 352, size raised 401", "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 1 | E: 401 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 1 | E: 401 | "
          "files 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D:  | E: 401 | log 0"}},
        // A server that refuses TOP is swept with RETR, the first lines of each message kept.
        {"-ERR at TOP",
         {},
         {},
         {refusedAt("TOP")},
         {"connect 0, stat 2 352, size 176, top raised 401",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"-ERR at RETR",
         {},
         {},
         {refusedAt("RETR")},
         {"connect 0, stat 2 352, size 176, top 9, retr raised 401",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 1 | E: 401 | "
          "files 0",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"-ERR at DELE",
         {},
         {},
         {refusedAt("DELE")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 401, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 3",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"-ERR at QUIT",
         {},
         {},
         {refusedAt("QUIT")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 401",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 401 | E: 401 | figures 2 / 352",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 401 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 401 | "
          "log 2",
          // Every deletion the server accepted is told as not confirmed (Quorvel: 2 of the 3 numbers
          // tried). Dovrik: a QUIT that failed ends the run, so the message is not fetched again.
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 401 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 401 | "
          "files 1",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 401 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 401 | "
          "log 2",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 401 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 401 | "
          "log 3"}},
        // --- the connection closed ---
        {"close at USER",
         {},
         {},
         {closedAt("USER")},
         {"connect 104", "H: Unable To Connect To: 127.0.0.1 Error: 104 | E: 104 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0"}},
        {"close at PASS",
         {},
         {},
         {closedAt("PASS")},
         {"connect 104", "H: Unable To Connect To: 127.0.0.1 Error: 104 | E: 104 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0"}},
        {"close at STAT",
         {},
         {},
         {closedAt("STAT")},
         {"connect 104", "H: Unable To Connect To: 127.0.0.1 Error: 104 | E: 104 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0"}},
        {"close at LIST",
         {},
         {},
         {closedAt("LIST")},
         {"connect 0, stat 2 352, size raised 104", "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 1 | E: 104 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 1 | E: 104 | "
          "files 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D:  | E: 104 | log 0"}},
        {"close at TOP",
         {},
         {},
         {closedAt("TOP")},
         {"connect 0, stat 2 352, size 176, top raised 104",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 1 | E: 104 | log "
          "0",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"close at RETR",
         {},
         {},
         {closedAt("RETR")},
         {"connect 0, stat 2 352, size 176, top 9, retr raised 104",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 1 | E: 104 | "
          "files 0",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"close at DELE",
         {},
         {},
         {closedAt("DELE")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 104, quit 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          // Skelby: both TOPs went out together, so both messages are logged before the first DELE;
          // neither deletion is answered, and the total counts the messages swept.
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Total Number Of Messages Deleted: 2 | E: 104 | "
          "log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 3",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Total Number Of Messages Deleted: 0 | E: 104 | "
          "log 1",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Total Number Of Messages Deleted: 0 | E: 104 | "
          "log 1"}},
        {"close at QUIT",
         {},
         {},
         {closedAt("QUIT")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 104",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | E: 104 | figures 2 / 352",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 104 | "
          "log 2",
          // Every deletion the server accepted is told as not confirmed (Quorvel: 2 of the 3 numbers
          // tried). Dovrik: a QUIT that failed ends the run, so the message is not fetched again.
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 104 | "
          "files 1",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 104 | "
          "log 2",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 104 | "
          "log 3"}},
        // --- silence ---
        {"silence at CAPA",
         {},
         {},
         {silentAt("CAPA")},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"silence at USER",
         {},
         {},
         {silentAt("USER")},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"silence at PASS",
         {},
         {},
         {silentAt("PASS")},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"silence at STAT",
         {},
         {},
         {silentAt("STAT")},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"silence at LIST",
         {},
         {},
         {silentAt("LIST")},
         {"connect 0, stat 2 352, size raised 103", "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | "
          "files 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"}},
        {"silence at TOP",
         {},
         {},
         {silentAt("TOP")},
         {"connect 0, stat 2 352, size 176, top raised 103",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | log "
          "0",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"silence at RETR",
         {},
         {},
         {silentAt("RETR")},
         {"connect 0, stat 2 352, size 176, top 9, retr raised 103",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | "
          "files 0",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"silence at DELE",
         {},
         {},
         {silentAt("DELE")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 103, quit 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Total Number Of Messages Deleted: 2 | E: 103 | "
          "log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 3",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Total Number Of Messages Deleted: 0 | E: 103 | "
          "log 1",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Total Number Of Messages Deleted: 0 | E: 103 | "
          "log 1"}},
        {"silence at QUIT",
         {},
         {},
         {silentAt("QUIT")},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 103",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | E: 103 | figures 2 / 352",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 103 | "
          "log 2",
          // Every deletion the server accepted is told as not confirmed (Quorvel: 2 of the 3 numbers
          // tried). Dovrik: a QUIT that failed ends the run, so the message is not fetched again.
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 103 | "
          "files 1",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 103 | "
          "log 2",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Deletions Not Confirmed: 2 Messages Still On The "
          "Server | E: 103 | "
          "log 3"}},
        // --- STAT's numbers ---
        {"STAT with 32 768 messages",
         {},
         {},
         {statSays("+OK 32768 1000")},
         {"connect 0, stat 32768 1000, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 32 768 / 1 000",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 3 | E: 401 | log "
          "2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"STAT with 99 999 messages",
         {},
         {},
         {statSays("+OK 99999 1000")},
         {"connect 0, stat 99999 1000, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 99 999 / 1 000",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 3 | E: 401 | log "
          "2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"STAT with a size past 4 GiB",
         {},
         {},
         {statSays("+OK 2 5000000000")},
         {"connect 0, stat 2 5000000000, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 5 000 000 000",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"STAT with a negative count",
         {},
         {},
         {statSays("+OK -2 1000")},
         {"connect 601", "H: Unable To Connect To: 127.0.0.1 Error: 601 | E: 601 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        {"STAT with a count not a number",
         {},
         {},
         {statSays("+OK two 1000")},
         {"connect 601", "H: Unable To Connect To: 127.0.0.1 Error: 601 | E: 601 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        {"STAT without numbers",
         {},
         {},
         {statSays("+OK")},
         {"connect 601", "H: Unable To Connect To: 127.0.0.1 Error: 601 | E: 601 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        // --- replies cut or odd ---
        {"TOP and RETR cut before the final dot",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + crlf(bounce(1)).left(60)), closeConnection()}),
          at("RETR", {send("+OK\r\n" + crlf(bounce(1)).left(60)), closeConnection()})},
         {"connect 0, stat 2 352, size 176, top 1 cut, retr raised 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 2 | E: 104 | log "
          "1",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2 | partial 1",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"TOP and RETR answered by a lone dot",
         {},
         {},
         {at("TOP", {send("+OK\r\n.\r\n")}), at("RETR", {send("+OK\r\n.\r\n")}, [] { return QByteArray(); })},
         {"connect 0, stat 2 352, size 176, top 0, retr 0, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"dot-stuffed lines",
         {bounce(1, ".hidden\n..two\n.\n. \n"), bounce(2)},
         {},
         {},
         {"connect 0, stat 2 375, size 199, top 13, retr 199, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 375",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"lines of 1023, 1024 and 1025 characters",
         {bounce(1, QByteArray(1023, 'a') + "\n" + QByteArray(1024, 'b') + "\n" + QByteArray(1025, 'c') + "\n"),
          bounce(2)},
         {},
         {},
         {"connect 0, stat 2 3430, size 3254, top 12, retr 3254, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 3 430",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"a 1 MiB line with its CR LF",
         {bounce(1, QByteArray(kMiB, 'l') + "\n"), bounce(2)},
         {},
         {},
         {"connect 0, stat 2 1048930, size 1048754, top 10, retr 1048754, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 1 048 930",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         true},
        {"a 1 MiB line without CR LF, then a close",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), closeConnection()}),
          at("RETR", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), closeConnection()})},
         {"connect 0, stat 2 352, size 176, top 2 cut, retr raised 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 2 | E: 104 | log "
          "1",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2 | partial 1",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         true},
        {"a 1 MiB line without CR LF, then silence",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), silence()}),
          at("RETR", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), silence()})},
         {"connect 0, stat 2 352, size 176, top raised 103",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: DownLoading, Message: 1 ...... 1 048 576 "
          "/ 176 | E: 103 | files 0 | partial 1",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         true},
        {"NUL and character 26",
         {bounce(1, QByteArray("nul\0here\x1a"
                               "ctrl-z\n",
                               16)),
          bounce(2)},
         {},
         {},
         {"connect 0, stat 2 369, size 193, top 10, retr 193, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 369",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"bare LF line ends",
         {},
         {},
         {at("TOP", {send("+OK\n" + bounce(1) + ".\n")}),
          at("RETR", {send("+OK\n" + bounce(1) + ".\n")}, [] { return bounce(1); })},
         {"connect 0, stat 2 352, size 176, top 9, retr 167, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"a 20 MiB message",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + bigTop() + ".\r\n")}),
          at("RETR", {send("+OK\r\n" + kBigHeader), sendForever(kBigLine, kBigBytes), send(".\r\n")}, bigMessage)},
         {"connect 0, stat 2 352, size 176, top 73, retr 20971582, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         true},
        {"TOP answered by a whole 20 MiB message",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kBigHeader), sendForever(kBigLine, kBigBytes), send(".\r\n")})},
         {"connect 0, stat 2 352, size 176, top 200000 cut, retr raised 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 603 | D: Getting Info, Message: 2 | E: 603 | log "
          "1",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         true},
        // --- drips: a byte just inside every time limit, so that the limit alone never ends a wait ---
        {"greeting dripped",
         {},
         dripped("+OK slowly "),
         {},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"},
         false,
         true},
        {"STAT dripped",
         {},
         {},
         {at("STAT", dripped("+OK 2 352 "))},
         {"connect 103", "H: Unable To Connect To: 127.0.0.1 Error: 103 | E: 103 | figures 0 / 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | files 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Unable To Connect To: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"},
         false,
         true},
        {"LIST dripped",
         {},
         {},
         {at("LIST", dripped("1 176 ", "+OK\r\n"))},
         {"connect 0, stat 2 352, size raised 103", "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | "
          "files 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D:  | E: 103 | log 0"},
         false,
         true},
        {"TOP dripped",
         {},
         {},
         {at("TOP", dripped("x", "+OK\r\n"))},
         {"connect 0, stat 2 352, size 176, top raised 103",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: Getting Info, Message: 1 | E: 103 | log "
          "0",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         false,
         true},
        {"RETR dripped",
         {},
         {},
         {at("RETR", dripped("x", "+OK\r\n"))},
         {"connect 0, stat 2 352, size 176, top 9, retr raised 103",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 103 | D: DownLoading, Message: 1 | E: 103 | "
          "files 0 | partial 1",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"},
         false,
         true},
        // --- a session lost after deletions the server accepted: nothing of it is final ---
        {"close at the second DELE",
         {},
         {},
         {atNth("DELE", 2, {closeConnection()})},
         {"connect 0, stat 2 352, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 104 | log 2",
          // Dovrik: the second connection's deletion was never accepted; the message is fetched again.
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 3",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 104 | log 2",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 104 | log 2"}},
        // --- pipelined extras ---
        {"an extra line pipelined after the STAT reply",
         {},
         {},
         {statSays("+OK 2 500\r\n+OK injected")},
         {"connect 0, stat 2 500, size raised 601",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 601 | E: 601 | figures 2 / 500",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D: Getting Info, Message: 1 | E: 601 | log "
          "0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D: Getting Info, Message: 1 | E: 601 | "
          "files 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D:  | E: 601 | log 0"}},
        {"extra lines pipelined after the TOP and RETR replies",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + wire(bounce(1)) + "+OK injected\r\n.\r\n")}),
          at("RETR", {send("+OK\r\n" + wire(bounce(1)) + "+OK injected\r\n.\r\n")}, [] { return crlf(bounce(1)); })},
         {"connect 0, stat 2 352, size 176, top 9, retr raised 601",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D: Getting Info, Message: 2 | E: 601 | log "
          "1",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 3",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"a stray +OK before the TOP and RETR replies",
         {},
         {},
         {at("TOP", {send("+OK\r\n+OK\r\n" + wire(bounce(1)))}),
          at("RETR", {send("+OK\r\n+OK 176 octets\r\n" + wire(bounce(1)))}, [] { return crlf(bounce(1)); })},
         // The second status line is the reply's own: taken as the message's first line it would be
         // a header line of the record, or the start of the file. A protocol error instead.
         {"connect 0, stat 2 352, size 176, top 0 cut, retr raised 501",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 2 / 352",
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D: Getting Info, Message: 2 | E: 601 | log "
          "1",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 2 | partial 1",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 2 | E: - | log 2",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        // --- faults in the middle of a pipelined batch ---
        {"a close in a pipelined batch, after three of its replies",
         eightBounces(),
         {},
         {atNth("TOP", 4, {closeConnection()}), atNth("DELE", 5, {closeConnection()})},
         {"connect 0, stat 8 1408, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 8 / 1 408",
          // Skelby: the DELEs wait behind the TOPs in flight, so none had gone out before the close.
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 104 | D: Getting Info, Message: 4 | E: 104 | log "
          "3",
          // Dovrik: one connection a message; the fifth one's DELE is cut and the message fetched again.
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 9",
          // Quassel: DELE 2 to 8 were logged and sent; those after the close are not connected, and the
          // four the server had answered stay on it.
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 104 | D: Deletions Not Confirmed: 4 Messages Still On The "
          "Server | E: 104 | log 8",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"-ERR in the middle of a pipelined batch",
         eightBounces(),
         {},
         {atNth("TOP", 4, {reply("-ERR [SYS/TEMP] scripted refusal")}),
          atNth("DELE", 4, {reply("-ERR [SYS/TEMP] scripted refusal")})},
         {"connect 0, stat 8 1408, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 8 / 1 408",
          // The notice's QUIT, after the replies in flight, makes deletions 1 to 3 final.
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 401 | D: Getting Info, Message: 4 | E: 401 | log "
          "3",
          "H: Normally Disconnected From: 127.0.0.1 | D: No Message Left To Download | E: - | files 9",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 8 | E: - | log 8",
          "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 3 | E: - | log 3"}},
        {"a reply that answers a command not yet sent",
         eightBounces(),
         {},
         {atNth("TOP", 3, {send("+OK\r\n" + wire(bounce(3)) + "+OK\r\n")}),
          atNth("DELE", 3, {reply("+OK marked"), reply("+OK")})},
         {"connect 0, stat 8 1408, size 176, top 9, retr 176, dele 0, quit 0",
          "H: Normally Disconnected From: 127.0.0.1 | E: - | figures 8 / 1 408",
          // The extra line is taken for the next TOP's status line, whose own status line then stands
          // where its data begins: the sweep stops there, before any of its DELEs went out.
          "H: Run Stopped, Connection Dropped From: 127.0.0.1 Error: 601 | D: Getting Info, Message: 5 | E: 601 | log "
          "4",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 601 | D: Deletions Not Confirmed: 1 Message Still On The "
          "Server | E: 601 | files 3",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 601 | D: Deletions Not Confirmed: 8 Messages Still On The "
          "Server | E: 601 | log 8",
          "H: Abnormally Disconnected From: 127.0.0.1 Error: 601 | D: Deletions Not Confirmed: 3 Messages Still On The "
          "Server | E: 601 | log 3"}},
    };
    return table;
}

} // namespace hostile
