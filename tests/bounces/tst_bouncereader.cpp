// The reader of delivery reports: one small authored message per format, every row read whole,
// one byte at a time and line by line; then the hostile inputs, bounded in rows, memory and time.
#include "core/bounces/BounceReader.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace mailshell;

namespace {

// A message with LF line ends written as CR LF, as a server sends it.
// A reader made with a limit of two recipients, from limits that end with this call.
[[gnu::noinline]] std::unique_ptr<BounceReader> readerKeepingTwo()
{
    BounceLimits limits;
    limits.recipients = 2;
    return std::make_unique<BounceReader>(limits);
}

// Writes over the stack where the last call's locals were.
[[gnu::noinline]] void scribbleOnTheStack()
{
    volatile char bytes[2048];
    for (int i = 0; i < 2048; ++i)
        bytes[i] = char(0x7f);
    (void)bytes[0];
}

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// One row as "recipient|kind|reason|status|reply|action|found".
QByteArray rowText(const BounceRecipient& r)
{
    return r.recipient + '|' + kindWord(r.kind) + '|' + r.reason + '|' + r.status + '|' + r.reply + '|' + r.action +
           '|' + sourceWord(r.found);
}

QByteArray rowsText(const std::vector<BounceRecipient>& rows)
{
    QByteArrayList texts;
    for (const BounceRecipient& r : rows)
        texts << rowText(r);
    return texts.join(" ; ");
}

enum class Feed { Whole, ByteAtATime, LineByLine };

std::vector<BounceRecipient> readAs(const QByteArray& message, Feed how, const BounceLimits& limits = {})
{
    BounceReader reader(limits);
    switch (how) {
    case Feed::Whole: reader.feed(message); break;
    case Feed::ByteAtATime:
        for (qsizetype i = 0; i < message.size(); ++i)
            reader.feed(QByteArrayView(message).sliced(i, 1));
        break;
    case Feed::LineByLine:
        // As a sweep hands the component's lines over: CR LF dropped.
        for (QByteArray line : message.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            reader.takeLine(line);
        }
        break;
    }
    return reader.finish();
}

const QByteArray kDsnHead = "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\n"
                            "To: list-bounces@example.com\n"
                            "Subject: Undelivered Mail Returned to Sender\n"
                            "Content-Type: multipart/report; report-type=delivery-status;\n"
                            "\tboundary=\"BB\"\n"
                            "\n"
                            "--BB\n"
                            "Content-Type: text/plain\n"
                            "\n"
                            "I'm sorry to have to inform you that your message could not be delivered.\n"
                            "\n"
                            "--BB\n"
                            "Content-Type: message/delivery-status\n"
                            "\n"
                            "Reporting-MTA: dns; mx.example.net\n"
                            "\n";
const QByteArray kDsnTail = "\n--BB\n"
                            "Content-Type: message/rfc822\n"
                            "\n"
                            "From: list-bounces@example.com\n"
                            "To: kaja@example.org\n"
                            "Subject: News\n"
                            "\n"
                            "Contact us at help@example.com.\n"
                            "--BB--\n";

QByteArray dsn(const QByteArray& groups)
{
    return crlf(kDsnHead + groups + kDsnTail);
}

QByteArray textBounce(const QByteArray& headers, const QByteArray& body)
{
    return crlf("From: MAILER-DAEMON@mx.example.net\nTo: list-bounces@example.com\n" + headers + "\n" + body);
}

} // namespace

class TestBounceReader : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void codes_data();
    void codes();
    void limits();
    void hostile_data();
    void hostile();
};

void TestBounceReader::formats_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("rows");

    QTest::newRow("report, one recipient")
        << dsn("Final-Recipient: rfc822; kaja@example.org\n"
               "Original-Recipient: rfc822;kaja@example.org\n"
               "Action: failed\n"
               "Status: 5.1.1\n"
               "Remote-MTA: dns; mx.example.org\n"
               "Diagnostic-Code: smtp; 550 5.1.1 <kaja@example.org>: Recipient address rejected:\n"
               "    User unknown in local recipient table\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|550|failed|report");
    QTest::newRow("report, several recipients and their fates")
        << dsn("Final-Recipient: rfc822; tor@example.net\n"
               "Action: failed\n"
               "Status: 5.2.2\n"
               "Diagnostic-Code: smtp; 552 5.2.2 Mailbox full\n"
               "\n"
               "Final-Recipient: rfc822;<lin@example.org>\n"
               "Action: delayed\n"
               "Status: 4.4.1\n"
               "Diagnostic-Code: X-Postfix; connect to mx.example.org[192.0.2.7]:25: Connection timed out\n"
               "\n"
               "Final-Recipient: rfc822; ola@example.com\n"
               "Action: delivered\n"
               "Status: 2.0.0\n"
               "\n"
               "Final-Recipient: rfc822; per@example.se\n"
               "Action: failed\n"
               "Status: 5.7.1\n"
               "Diagnostic-Code: smtp; 554 5.7.1 Service unavailable; client host [192.0.2.9] blocked using "
               "zen.example.invalid\n")
        << QByteArray("tor@example.net|soft|mailbox-full|5.2.2|552|failed|report ; "
                      "lin@example.org|delayed|network-error|4.4.1||delayed|report ; "
                      "ola@example.com|delivered|delivered|2.0.0||delivered|report ; "
                      "per@example.se|refused|reputation|5.7.1|554|failed|report");
    QTest::newRow("report, sloppy: blank before colon, bare continuation, no blank between groups")
        << dsn("Final-Recipient : RFC822; a@example.org\n"
               "Action : FAILED\n"
               "Status : 5.1.1 (bad destination mailbox address)\n"
               "Diagnostic-Code: smtp; 550 no such\n"
               "user here\n"
               "Final-Recipient: rfc822; b@example.org\n"
               "Action: failed\n"
               "Status: 5.4.7\n")
        << QByteArray("a@example.org|hard|user-unknown|5.1.1|550|failed|report ; "
                      "b@example.org|soft|expired|5.4.7||failed|report");
    QTest::newRow("report, action and status before the recipient")
        << dsn("Action: failed\n"
               "Status: 5.0.0 (recipient reached disk quota)\n"
               "Original-recipient: rfc822;kaja@example.org\n"
               "Final-recipient: rfc822;kaja@mail.example.org\n")
        << QByteArray("kaja@mail.example.org|soft|mailbox-full|5.0.0||failed|report");
    QTest::newRow("report, X.400 final recipient: the original one's address")
        << dsn("Original-Recipient: rfc822; kaja@example.org\n"
               "Final-Recipient: x400; /S=kaja/ADMD= /C=WW/\n"
               "Action: failed\n"
               "Status: 5.1.1\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1||failed|report");
    QTest::newRow("report part in base64")
        << crlf("From: MAILER-DAEMON@mx.example.net\n"
                "Content-Type: multipart/report; report-type=delivery-status; boundary=BB\n"
                "\n"
                "--BB\n"
                "Content-Type: message/delivery-status\n"
                "Content-Transfer-Encoding: base64\n"
                "\n" +
                QByteArray("Reporting-MTA: dns; x\r\n\r\nFinal-Recipient: rfc822; kaja@example.org\r\n"
                           "Action: failed\r\nStatus: 5.1.2\r\n")
                    .toBase64() +
                "\n--BB--\n")
        << QByteArray("kaja@example.org|hard|domain-unknown|5.1.2||failed|report");
    QTest::newRow("UTF-8 report: RFC 6533 address with its escapes")
        << crlf("From: MAILER-DAEMON@mx.example.net\n"
                "Content-Type: multipart/report; report-type=global-delivery-status; boundary=BB\n"
                "\n"
                "--BB\n"
                "Content-Type: message/global-delivery-status\n"
                "\n"
                "Reporting-MTA: dns; x\n"
                "\n"
                "Final-Recipient: utf-8; j\\x{F6}rg@b\\x{FC}cher.example\n"
                "Action: failed\n"
                "Status: 5.1.1\n"
                "--BB--\n")
        << QByteArray("j\xc3\xb6rg@b\xc3\xbc"
                      "cher.example|hard|user-unknown|5.1.1||failed|report");
    QTest::newRow("regression: an escaped control character stays as written")
        << crlf("From: MAILER-DAEMON@mx.example.net\nContent-Type: message/global-delivery-status\n\n"
                "Final-Recipient: utf-8; a\\x{A}b@example.org\nAction: failed\nStatus: 5.1.1\n")
        << QByteArray("a\\x{A}b@example.org|hard|user-unknown|5.1.1||failed|report");
    QTest::newRow("report fields without their part's content type")
        << textBounce("Subject: Delivery failure\n", "Your message could not be delivered.\n"
                                                     "\n"
                                                     "Final-Recipient: rfc822; kaja@example.org\n"
                                                     "Action: failed\n"
                                                     "Status: 5.1.1\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1||failed|report");
    QTest::newRow("report forwarded inside a message of its own")
        << crlf("From: gateway@example.net\nContent-Type: multipart/mixed; boundary=OUT\n\n--OUT\n"
                "Content-Type: message/rfc822\n\n" +
                kDsnHead + "Final-Recipient: rfc822; kaja@example.org\nAction: failed\nStatus: 5.1.1\n" + kDsnTail +
                "--OUT--\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1||failed|report");
    QTest::newRow("feedback report")
        << crlf("From: fbl@isp.example\nSubject: complaint\n"
                "Content-Type: multipart/report; report-type=feedback-report; boundary=FB\n\n"
                "--FB\nContent-Type: text/plain\n\nThis is an abuse report.\n"
                "--FB\nContent-Type: message/feedback-report\n\n"
                "Feedback-Type: abuse\nUser-Agent: SomeGenerator/1.0\nVersion: 1\n"
                "Original-Rcpt-To: <kaja@example.org>\n"
                "--FB\nContent-Type: message/rfc822\n\nTo: someone@example.org\nSubject: News\n\nHello\n--FB--\n")
        << QByteArray("kaja@example.org|complaint|abuse||||feedback");
    QTest::newRow("feedback report without Original-Rcpt-To: the returned message's To")
        << crlf("From: fbl@isp.example\n"
                "Content-Type: multipart/report; report-type=feedback-report; boundary=FB\n\n"
                "--FB\nContent-Type: message/feedback-report\n\nFeedback-Type: fraud\nVersion: 1\n"
                "--FB\nContent-Type: text/rfc822-headers\n\nTo: Tor <tor@example.net>\nSubject: News\n\n--FB--\n")
        << QByteArray("tor@example.net|complaint|fraud||||feedback");
    QTest::newRow("automatic answer, vacation")
        << crlf("From: Kaja Lindqvist <kaja@example.org>\nTo: list@example.com\n"
                "Subject: Out of office: News\nAuto-Submitted: auto-replied\n\n"
                "I am on vacation until Monday. For urgent matters write to tor@example.org.\n")
        << QByteArray("kaja@example.org|auto-reply|vacation||||header");
    QTest::newRow("a failure notice marked auto-replied is no automatic answer")
        << textBounce("Subject: Mail delivery failed\nAuto-Submitted: auto-replied\n"
                      "X-Failed-Recipients: kaja@example.org\n",
                      "This message was created automatically by mail delivery software.\n"
                      "\n"
                      "A message that you sent could not be delivered to one or more of its\n"
                      "recipients. This is a permanent error. The following address(es) failed:\n"
                      "\n"
                      "  kaja@example.org\n"
                      "    host mx.example.org [192.0.2.1]\n"
                      "    SMTP error from remote mail server after RCPT TO:<kaja@example.org>:\n"
                      "    550 5.1.1 <kaja@example.org>: Recipient address rejected: User unknown\n"
                      "\n"
                      "------ This is a copy of the message, including all the headers. ------\n"
                      "To: tor@example.net\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|550||header");
    QTest::newRow("X-Failed-Recipients of several, one named in the words")
        << textBounce("Subject: Mail delivery failed\nX-Failed-Recipients: a@example.org,\n b@example.org\n",
                      "The following address(es) failed:\n"
                      "\n"
                      "  a@example.org\n"
                      "    Unrouteable address\n"
                      "  b@example.org\n"
                      "    retry timeout exceeded\n")
        << QByteArray("a@example.org|hard|domain-unknown||||header ; b@example.org|soft|expired||||header");
    QTest::newRow("qmail") << textBounce(
                                  "Subject: failure notice\n",
                                  "Hi. This is the qmail-send program at mx.example.net.\n"
                                  "I'm afraid I wasn't able to deliver your message to the following addresses.\n"
                                  "This is a permanent error; I've given up. Sorry it didn't work out.\n"
                                  "\n"
                                  "<kaja@example.org>:\n"
                                  "Sorry, no mailbox here by that name. (#5.1.1)\n"
                                  "\n"
                                  "--- Below this line is a copy of the message.\n"
                                  "\n"
                                  "To: tor@example.net\n")
                           << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|||text");
    QTest::newRow("qmail, the remote's answer")
        << textBounce("Subject: failure notice\n", "<kaja@example.org>:\n"
                                                   "192.0.2.1 does not like recipient.\n"
                                                   "Remote host said: 552 5.2.2 Mailbox quota exceeded\n"
                                                   "Giving up on 192.0.2.1.\n")
        << QByteArray("kaja@example.org|soft|mailbox-full|5.2.2|552||text");
    QTest::newRow("sendmail: fatal errors and the transcript")
        << textBounce("Subject: Returned mail: see transcript for details\n",
                      "The original message was received at Mon, 1 Jan 2024 10:00:00 +0100\n"
                      "\n"
                      "   ----- The following addresses had permanent fatal errors -----\n"
                      "<kaja@example.org>\n"
                      "    (reason: 550 5.1.1 <kaja@example.org>... User unknown)\n"
                      "\n"
                      "   ----- Transcript of session follows -----\n"
                      "... while talking to mx.example.org.:\n"
                      ">>> RCPT To:<kaja@example.org>\n"
                      "<<< 550 5.1.1 <kaja@example.org>... User unknown\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|550||text");
    QTest::newRow("large provider: address not found")
        << textBounce("Subject: Delivery Status Notification (Failure)\n",
                      "** Address not found **\n"
                      "\n"
                      "Your message wasn't delivered to kaja@example.org because the address couldn't be found, "
                      "or is unable to receive mail.\n"
                      "\n"
                      "The response from the remote server was:\n"
                      "550 5.1.1 The email account that you tried to reach does not exist.\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|550||text");
    QTest::newRow("gateway notice in quoted-printable, Exchange's #550")
        << crlf("From: postmaster@example.org\nTo: list-bounces@example.com\nSubject: Undeliverable: News\n"
                "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                "Delivery has failed to these recipients or groups:\n"
                "\n"
                "kaja@example.org\n"
                "The e-mail address you entered couldn't be found. Please check the recipient's e-mail addr=\n"
                "ess and try to resend the message.\n"
                "\n"
                "Diagnostic information for administrators:\n"
                "\n"
                "Generating server: mx.example.org\n"
                "\n"
                "kaja@example.org\n"
                "#550 5.1.1 RESOLVER.ADR.RecipNotFound; not found ##\n"
                "\n"
                "Original message headers:\n"
                "\n"
                "To: tor@example.net\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|550||text");
    QTest::newRow("directory server: not listed")
        << textBounce("Subject: DELIVERY FAILURE: User kaja (kaja@example.org) not listed in Domino Directory\n",
                      "Your message\n"
                      "\n"
                      "  Subject: News\n"
                      "\n"
                      "was not delivered to:\n"
                      "\n"
                      "  kaja@example.org\n"
                      "\n"
                      "because:\n"
                      "\n"
                      "  User kaja (kaja@example.org) not listed in Domino Directory\n")
        << QByteArray("kaja@example.org|hard|user-unknown||||text");
    QTest::newRow("a warning that delivery goes on")
        << textBounce("Subject: Warning: message has not yet been delivered\n",
                      "This is just a warning, you do not need to take any action.\n"
                      "Your message to kaja@example.org has not yet been delivered.\n"
                      "We will continue to attempt delivery of this message.\n")
        << QByteArray("kaja@example.org|delayed|queued||||text");
    QTest::newRow("bare CR line ends")
        << QByteArray("From: MAILER-DAEMON@x.example\rSubject: failure notice\r\r<kaja@example.org>:\r"
                      "Sorry, no mailbox here by that name. (#5.1.1)\r")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|||text");
    QTest::newRow("bare LF line ends")
        << QByteArray("From: MAILER-DAEMON@x.example\nSubject: failure notice\n\n<kaja@example.org>:\n"
                      "Sorry, no mailbox here by that name. (#5.1.1)\n")
        << QByteArray("kaja@example.org|hard|user-unknown|5.1.1|||text");
    QTest::newRow("a notice that names nobody still gives its row")
        << textBounce("Subject: Mail Error\n", "Your mail cannot be delivered: mail box space not enough.\n")
        << QByteArray("|soft|mailbox-full||||none");
    QTest::newRow("regression: a report group without an address names none")
        << dsn("Final-Recipient: rfc822;\nAction: failed\nStatus: 5.1.1\n")
        << QByteArray("|hard|user-unknown|5.1.1||failed|none");
    QTest::newRow("not a bounce at all")
        << crlf("From: tor@example.net\nTo: list@example.com\nSubject: Re: News\n\nThanks, see you.\n")
        << QByteArray("|unknown|||||none");
}

void TestBounceReader::formats()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, rows);
    for (Feed how : {Feed::Whole, Feed::ByteAtATime, Feed::LineByLine}) {
        const QByteArray got = rowsText(readAs(message, how));
        if (got != rows)
            qWarning() << "feed" << int(how);
        QCOMPARE(got, rows);
    }
}

void TestBounceReader::codes_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("diagnostic");
    QTest::addColumn<QByteArray>("row");

    // The rule where a reply code and a status disagree: the status decides, and a temporary side
    // never makes an address hard.
    QTest::newRow("550 beside 4.4.7: the status, soft")
        << QByteArray("4.4.7") << QByteArray("smtp; 550 Mailbox unavailable") << QByteArray("soft|expired|4.4.7|550");
    QTest::newRow("450 beside 5.1.1: not hard")
        << QByteArray("5.1.1") << QByteArray("smtp; 450 4.1.1 try later") << QByteArray("soft|user-unknown|5.1.1|450");
    QTest::newRow("a specific status over the words")
        << QByteArray("5.2.2") << QByteArray("smtp; 550 user unknown") << QByteArray("soft|mailbox-full|5.2.2|550");
    QTest::newRow("a general status: the words tell")
        << QByteArray("5.7.1") << QByteArray("smtp; 550 5.7.1 Message rejected as spam")
        << QByteArray("refused|spam|5.7.1|550");
    QTest::newRow("authentication, by its status")
        << QByteArray("5.7.26") << QByteArray("smtp; 550 5.7.26 Unauthenticated email")
        << QByteArray("refused|authentication|5.7.26|550");
    QTest::newRow("only the reply code, temporary")
        << QByteArray("") << QByteArray("smtp; 451 greylisted, come back") << QByteArray("soft|greylisted||451");
    QTest::newRow("a permanent failure that says nothing more")
        << QByteArray("5.0.0") << QByteArray("smtp; 550 Requested action not taken")
        << QByteArray("unknown|permanent|5.0.0|550");
    QTest::newRow("null MX: a domain that accepts no mail")
        << QByteArray("5.1.10") << QByteArray() << QByteArray("hard|domain-unknown|5.1.10|");
    QTest::newRow("an IP address is no status")
        << QByteArray("") << QByteArray("smtp; 554 rejected by 192.5.1.1 as policy")
        << QByteArray("refused|policy||554");
    QTest::newRow("a telephone number is no reply code")
        << QByteArray("") << QByteArray("x-unix; call 400-8899 for a full mailbox")
        << QByteArray("soft|mailbox-full||");
}

void TestBounceReader::codes()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, diagnostic);
    QFETCH(QByteArray, row);
    QByteArray group = "Final-Recipient: rfc822; kaja@example.org\nAction: failed\n";
    if (!status.isEmpty())
        group += "Status: " + status + "\n";
    if (!diagnostic.isEmpty())
        group += "Diagnostic-Code: " + diagnostic + "\n";
    const auto rows = readBounce(dsn(group));
    QCOMPARE(rows.size(), size_t(1));
    const BounceRecipient& r = rows.front();
    QCOMPARE(kindWord(r.kind) + '|' + r.reason + '|' + r.status + '|' + r.reply, row);
}

void TestBounceReader::limits()
{
    // The diagnostic is kept to its characters, invisible ones marked; a recipient's rows to the
    // limit.
    const QByteArray longWords = "smtp; 550 5.1.1 " + QByteArray(600, 'x') + "\xe2\x80\xae";
    auto rows = readBounce(dsn("Final-Recipient: rfc822; kaja@example.org\nAction: failed\nStatus: 5.1.1\n"
                               "Diagnostic-Code: " +
                               longWords + "\n"));
    QCOMPARE(rows.front().diagnostic.size(), 500);
    rows = readBounce(dsn("Final-Recipient: rfc822; k@example.org\nDiagnostic-Code: smtp; 550 a\xe2\x80\xae"
                          "b\n"));
    QCOMPARE(rows.front().diagnostic, QStringLiteral("550 a<U+202E>b"));

    BounceLimits small;
    small.recipients = 2;
    rows = readBounce(dsn("Final-Recipient: rfc822; a@example.org\n\nFinal-Recipient: rfc822; b@example.org\n\n"
                          "Final-Recipient: rfc822; c@example.org\n"),
                      small);
    QCOMPARE(rows.size(), size_t(2));

    // regression: the limits a reader was made with outlive the caller's (here gone with the
    // frame of the function that made it, its place on the stack written over since).
    const std::unique_ptr<BounceReader> reader = readerKeepingTwo();
    scribbleOnTheStack();
    for (const QByteArray& line : dsn("Final-Recipient: rfc822; a@example.org\n\nFinal-Recipient: rfc822; "
                                      "b@example.org\n\nFinal-Recipient: rfc822; c@example.org\n")
                                      .split('\n'))
        reader->takeLine(line);
    const std::vector<BounceRecipient> kept = reader->finish();
    QCOMPARE(kept.size(), size_t(2));
    QCOMPARE(kept[1].recipient, QByteArray("b@example.org"));
}

void TestBounceReader::hostile_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("first");

    QByteArray big = kDsnHead + "Final-Recipient: rfc822; kaja@example.org\nAction: failed\nStatus: 5.1.1\n";
    big += "Diagnostic-Code: smtp; 550 " + QByteArray(10 << 20, 'z') + "\n" + kDsnTail;
    QTest::newRow("a report part of 10 MB") << big << 1 << QByteArray("kaja@example.org");

    QByteArray many = kDsnHead;
    for (int i = 0; i < 100000; ++i)
        many += "Final-Recipient: rfc822; r" + QByteArray::number(i) + "@example.org\nAction: failed\n\n";
    QTest::newRow("100,000 recipients") << many + kDsnTail << 1000 << QByteArray("r0@example.org");

    QTest::newRow("a recipient line of 1 MB")
        << dsn("Final-Recipient: rfc822; " + QByteArray(1 << 20, 'a') + "@example.org\nAction: failed\n") << 1
        << QByteArray(512, 'a');

    QTest::newRow("broken base64")
        << crlf("From: MAILER-DAEMON@x.example\nContent-Type: multipart/report; boundary=BB\n\n--BB\n"
                "Content-Type: message/delivery-status\nContent-Transfer-Encoding: base64\n\n"
                "UmVwb3J0aW5n!!!LU1UQT*o\x01\xff===\n====\nRmluYWwtUmVjaXBpZW50OiByZmM4MjI7IGthamFAZXhhbXBsZS5vcmc\n"
                "--BB--\n")
        << 1 << QByteArray();

    QByteArray deep = "From: MAILER-DAEMON@x.example\nContent-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 1; i <= 1000; ++i)
        deep += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                QByteArray::number(i) + "\n\n";
    deep += "--b1000\nContent-Type: message/delivery-status\n\nFinal-Recipient: rfc822; deep@example.org\n";
    QTest::newRow("multiparts 1,000 deep") << deep << 1 << QByteArray();

    QByteArray nul = dsn("Final-Recipient: rfc822; kaNULja@example.org\nAction: faNULiled\nStatus: 5.1.1\n");
    nul.replace("NUL", QByteArray(1, '\0'));
    QTest::newRow("NUL bytes, read as blanks") << nul << 1 << QByteArray("ka ja@example.org");
}

void TestBounceReader::hostile()
{
    QFETCH(QByteArray, message);
    QFETCH(int, rows);
    QFETCH(QByteArray, first);
    QElapsedTimer timer;
    timer.start();
    const auto got = readBounce(message);
    // Generous: the reader takes well under a second for any of these on a shared machine.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(got.size()), rows);
    QCOMPARE(got.front().recipient, first);
    for (const BounceRecipient& r : got) {
        QVERIFY(r.recipient.size() <= 512);
        QVERIFY(r.diagnostic.size() <= 500);
    }
}

QTEST_APPLESS_MAIN(TestBounceReader)
#include "tst_bouncereader.moc"
