#include "HostileRows.h"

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

// A line of 1 MiB that never ends.
const QByteArray kEndlessStart = "Subject: Undelivered 1\r\n\r\n";
constexpr qint64 kMiB = 1LL << 20;

} // namespace

QByteArray bounce(int n, const QByteArray& extraBody)
{
    const QByteArray id = QByteArray::number(n);
    return "From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.com\nDate: Tue, 1 Dec 2026 10:00:00 +0100\n"
           "Subject: Undelivered " +
           id + "\n\nSorry.\nTo: r" + id + "@example.org\nSubject: Hello " + id + "\nend\n" + extraBody;
}

const QList<Row>& rows()
{
    const QByteArray rich = "<b>bold</b> <img src=\"file:///etc/passwd\"> <a href=\"http://x.invalid\">link</a> "
                            "\x1b[31mred\x1b[0m \x1b]0;title\x07 \xe2\x80\xae"
                            "dibi";
    static const QList<Row> table = {
        // --- the greeting ---
        {"greeting -ERR", {}, {reply("-ERR [SYS/TEMP] server busy")}, {}, {}},
        {"garbage greeting", {}, {reply("HELLO? \x01\x02\xff")}, {}, {}},
        {"600-byte greeting", {}, {reply("+OK " + QByteArray(596, 'g'))}, {}, {}},
        {"endless greeting line", {}, {sendForever(QByteArray(1024, 'g'), 8 * kMiB)}, {}, {}},
        {"rich text and escapes in the greeting", {}, {reply("+OK " + rich)}, {}, {}},
        {"unsolicited data before the greeting", {}, {send("* stray line\r\n"), reply("+OK ready")}, {}, {}},
        {"silence instead of the greeting", {}, {silence()}, {}, {}},
        {"close instead of the greeting", {}, {closeConnection()}, {}, {}},
        // --- refusals ---
        {"rich text and escapes in -ERR at PASS", {}, {}, {at("PASS", {reply("-ERR " + rich)})}, {}},
        {"-ERR at USER", {}, {}, {refusedAt("USER")}, {}},
        {"-ERR at PASS", {}, {}, {refusedAt("PASS")}, {}},
        {"-ERR at STAT", {}, {}, {refusedAt("STAT")}, {}},
        {"-ERR at LIST", {}, {}, {refusedAt("LIST")}, {}},
        {"-ERR at TOP", {}, {}, {refusedAt("TOP")}, {}},
        {"-ERR at RETR", {}, {}, {refusedAt("RETR")}, {}},
        {"-ERR at DELE", {}, {}, {refusedAt("DELE")}, {}},
        {"-ERR at QUIT", {}, {}, {refusedAt("QUIT")}, {}},
        // --- the connection closed ---
        {"close at USER", {}, {}, {closedAt("USER")}, {}},
        {"close at PASS", {}, {}, {closedAt("PASS")}, {}},
        {"close at STAT", {}, {}, {closedAt("STAT")}, {}},
        {"close at LIST", {}, {}, {closedAt("LIST")}, {}},
        {"close at TOP", {}, {}, {closedAt("TOP")}, {}},
        {"close at RETR", {}, {}, {closedAt("RETR")}, {}},
        {"close at DELE", {}, {}, {closedAt("DELE")}, {}},
        {"close at QUIT", {}, {}, {closedAt("QUIT")}, {}},
        // --- silence ---
        {"silence at CAPA", {}, {}, {silentAt("CAPA")}, {}},
        {"silence at USER", {}, {}, {silentAt("USER")}, {}},
        {"silence at PASS", {}, {}, {silentAt("PASS")}, {}},
        {"silence at STAT", {}, {}, {silentAt("STAT")}, {}},
        {"silence at LIST", {}, {}, {silentAt("LIST")}, {}},
        {"silence at TOP", {}, {}, {silentAt("TOP")}, {}},
        {"silence at RETR", {}, {}, {silentAt("RETR")}, {}},
        {"silence at DELE", {}, {}, {silentAt("DELE")}, {}},
        {"silence at QUIT", {}, {}, {silentAt("QUIT")}, {}},
        // --- STAT's numbers ---
        {"STAT with 32 768 messages", {}, {}, {statSays("+OK 32768 1000")}, {}},
        {"STAT with 99 999 messages", {}, {}, {statSays("+OK 99999 1000")}, {}},
        {"STAT with a size past 4 GiB", {}, {}, {statSays("+OK 2 5000000000")}, {}},
        {"STAT with a negative count", {}, {}, {statSays("+OK -2 1000")}, {}},
        {"STAT with a count not a number", {}, {}, {statSays("+OK two 1000")}, {}},
        {"STAT without numbers", {}, {}, {statSays("+OK")}, {}},
        // --- replies cut or odd ---
        {"TOP and RETR cut before the final dot",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + crlf(bounce(1)).left(60)), closeConnection()}),
          at("RETR", {send("+OK\r\n" + crlf(bounce(1)).left(60)), closeConnection()})},
         {}},
        {"TOP and RETR answered by a lone dot",
         {},
         {},
         {at("TOP", {send("+OK\r\n.\r\n")}), at("RETR", {send("+OK\r\n.\r\n")}, [] { return QByteArray(); })},
         {}},
        {"dot-stuffed lines", {bounce(1, ".hidden\n..two\n.\n. \n"), bounce(2)}, {}, {}, {}},
        {"lines of 1023, 1024 and 1025 characters",
         {bounce(1, QByteArray(1023, 'a') + "\n" + QByteArray(1024, 'b') + "\n" + QByteArray(1025, 'c') + "\n"),
          bounce(2)},
         {},
         {},
         {}},
        {"a 1 MiB line with its CR LF", {bounce(1, QByteArray(kMiB, 'l') + "\n"), bounce(2)}, {}, {}, {}, true},
        {"a 1 MiB line without CR LF, then a close",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), closeConnection()}),
          at("RETR", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), closeConnection()})},
         {},
         true},
        {"a 1 MiB line without CR LF, then silence",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), silence()}),
          at("RETR", {send("+OK\r\n" + kEndlessStart), sendForever("z", kMiB), silence()})},
         {},
         true},
        {"NUL and character 26",
         {bounce(1, QByteArray("nul\0here\x1a"
                               "ctrl-z\n",
                               16)),
          bounce(2)},
         {},
         {},
         {}},
        {"bare LF line ends",
         {},
         {},
         {at("TOP", {send("+OK\n" + bounce(1) + ".\n")}),
          at("RETR", {send("+OK\n" + bounce(1) + ".\n")}, [] { return bounce(1); })},
         {}},
        {"a 20 MiB message",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + bigTop() + ".\r\n")}),
          at("RETR", {send("+OK\r\n" + kBigHeader), sendForever(kBigLine, kBigBytes), send(".\r\n")}, bigMessage)},
         {},
         true},
        {"TOP answered by a whole 20 MiB message",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + kBigHeader), sendForever(kBigLine, kBigBytes), send(".\r\n")})},
         {},
         true},
        // --- pipelined extras ---
        {"an extra line pipelined after the STAT reply", {}, {}, {statSays("+OK 2 500\r\n+OK injected")}, {}},
        {"extra lines pipelined after the TOP and RETR replies",
         {},
         {},
         {at("TOP", {send("+OK\r\n" + wire(bounce(1)) + "+OK injected\r\n.\r\n")}),
          at("RETR", {send("+OK\r\n" + wire(bounce(1)) + "+OK injected\r\n.\r\n")}, [] { return crlf(bounce(1)); })},
         {}},
    };
    return table;
}

} // namespace hostile
