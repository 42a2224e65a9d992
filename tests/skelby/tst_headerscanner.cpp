// The header scanner: the state machine on a table of small replies, then ScanMessage through the
// real component (the TOP command, the reads, the retry rule).
#include "HeaderScanner.h"
#include "PopTestServer.h"
#include "core/pop/PopClient.h"
#include "core/run/RunStatus.h"

#include <QTest>

using namespace mailshell;
using namespace mstest;
using skelby::HeaderScan;
using skelby::MessageDisplay;

namespace {

struct CountingStatus : RunStatus {
    int yields = 0;
    void yield() override { ++yields; }
};

// The six text boxes and the body-line count, in the log's order.
QList<QByteArray> boxes(const MessageDisplay& d)
{
    return {d.subject, d.date, d.from, d.to, d.toIn, d.subIn, d.bodyLines.toLatin1()};
}

QByteArray bodyOf(int lines, const QByteArray& line)
{
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += line + '\n';
    return body;
}

QByteArray loginScript(int count)
{
    return "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: STAT\nS: +OK " +
           QByteArray::number(count) + " 9999\n";
}

} // namespace

class TstHeaderScanner : public QObject {
    Q_OBJECT
private slots:
    void scan_data();
    void scan();
    void scanMessage();
    void retryRule_data();
    void retryRule();
};

void TstHeaderScanner::scan_data()
{
    // The reply's lines without their CR LF, joined by LF here.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QByteArray>>("expected"); // Sub, Dat, Fro, To, To_In, Sub_In, LL
    QTest::addColumn<char>("state");
    QTest::addColumn<bool>("continuation");
    QTest::addColumn<int>("bar");

    QTest::newRow("bounce: header fields, inner fields, then C")
        << QByteArray("From: Mail System <daemon@example.net>\nTo: bounces@example.com\nDate: Tue, 1 Dec 2026\n"
                      "Subject: Undelivered\nX-Other: x\n\nSorry.\n\nTo: jane@example.org\nSubject: Hello\n"
                      "Text after the inner fields\nSubject: not taken\n")
        << QList<QByteArray>{"Undelivered",
                             "Tue, 1 Dec 2026",
                             "Mail System <daemon@example.net>",
                             "bounces@example.com",
                             "jane@example.org",
                             "Hello",
                             "5"}
        << 'C' << false << 7;
    QTest::newRow("no empty line: stays in H")
        << QByteArray("From: a\nSubject: s\nTo: t\nSubject: again\nTo: u\nSubject: x")
        << QList<QByteArray>{"x", "", "a", "u", "", "", "0"} << 'H' << false << 0;
    QTest::newRow("other case and no blank after the colon are not recognised")
        << QByteArray("subject: lower\nTo:nobody\nFROM: upper\nDate:  two blanks\n\nto: x\nSUBJECT: y\n")
        << QList<QByteArray>{"", " two blanks", "", "", "", "", "2"} << 'B' << false << 3;
    QTest::newRow("two Subjects in the header: the second")
        << QByteArray("Subject: first\nSubject: second\n\n") << QList<QByteArray>{"second", "", "", "", "", "", "0"}
        << 'B' << false << 0;
    QTest::newRow("two Subjects in the body before C: the second")
        << QByteArray("\nSubject: first\nSubject: second\nTo: r\nend\n")
        << QList<QByteArray>{"", "", "", "", "r", "second", "4"} << 'C' << false << 6;
    QTest::newRow("a folded header gives its first line only")
        << QByteArray("Subject: Undeliverable: the quarterly\n figures, draft 3\n\n")
        << QList<QByteArray>{"Undeliverable: the quarterly", "", "", "", "", "", "0"} << 'B' << false << 0;
    QTest::newRow("continuation: a line of two blanks, then an address")
        << QByteArray("\nTo: a@example.org,\n  \n  b@example.org  \nSubject: s\nnext\n")
        << QList<QByteArray>{"", "", "", "", "a@example.org,b@example.org", "s", "5"} << 'C' << false << 7;
    QTest::newRow("continuation over several lines, trailing blanks after the comma")
        << QByteArray("\nTo: One <1@example.org>, \n   Two <2@example.org>,\n\t3@example.org\nSubject: s\nnext\n")
        << QList<QByteArray>{"", "", "", "", "One <1@example.org>, Two <2@example.org>,\t3@example.org", "s", "5"}
        << 'C' << false << 7;
    QTest::newRow("a To line without a comma leaves the switch on")
        << QByteArray("\nTo: a,\nTo: b\nc\nd\n") << QList<QByteArray>{"", "", "", "", "bc", "", "4"} << 'B' << false
        << 6;
    QTest::newRow("the switch left on to the end")
        << QByteArray("\nTo: a,\nSubject: s\nDate: d,\nMore text,")
        << QList<QByteArray>{"", "", "", "", "a,Date: d,More text,", "s", "4"} << 'B' << true << 6;
    QTest::newRow("a tab is not a blank: no continuation")
        << QByteArray("\nTo: a,\t\nb\nSubject: s\nc\n") << QList<QByteArray>{"", "", "", "", "a,\t", "s", "4"} << 'C'
        << false << 6;
    QTest::newRow("the rest keeps the blanks beyond the prefix's own")
        << QByteArray("From:   spaced\n\nSubject:  inner\n")
        << QList<QByteArray>{"", "", "  spaced", "", "", " inner", "1"} << 'B' << false << 1;
    QTest::newRow("full body with a Subject but no To: counted to 70")
        << QByteArray("Subject: s\n\nSubject: inner\n" + bodyOf(69, "line"))
        << QList<QByteArray>{"s", "", "", "", "", "inner", "70"} << 'B' << false << 100;
    QTest::newRow("more lines than the limit: the bar stays at 100")
        << QByteArray("\n" + bodyOf(75, "x")) << QList<QByteArray>{"", "", "", "", "", "", "75"} << 'B' << false << 100;
    QTest::newRow("double quotes are dropped, header and body")
        << QByteArray("From: \"Jane Doe\" <j@example.org>\nSubject: \"quoted\"\n\nTo: \"Bob\" <b@example.org>,\n"
                      "  \"Ann\" <a@example.org>\nSubject: Re: \"x\"\nend\n")
        << QList<QByteArray>{"quoted", "", "Jane Doe <j@example.org>", "", "Bob <b@example.org>,Ann <a@example.org>",
                             "Re: x",  "4"}
        << 'C' << false << 6;
    QTest::newRow("characters 0, 26 and a bare CR become blanks")
        << QByteArrayLiteral("Subject: a\x1a"
                             "b\nFrom: c\0d\nTo: e\rf\n\0\n\nTo: g\x1ah\nSubject: i\0j\n")
        << QList<QByteArray>{"a b", "", "c d", "e f", "g h", "i j", "2"} << 'B' << false << 3;
    QTest::newRow("a header line of character 26 alone is not empty")
        << QByteArray("Subject: s\n\x1a\nTo: t\n") << QList<QByteArray>{"s", "", "", "t", "", "", "0"} << 'H' << false
        << 0;
}

void TstHeaderScanner::scan()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(char, state);
    QFETCH(bool, continuation);
    QFETCH(int, bar);
    MessageDisplay display;
    skelby::ClearDisplay(display);
    HeaderScan scan(display);
    QCOMPARE(char(scan.state()), 'H');
    if (reply.endsWith('\n'))
        reply.chop(1);
    for (const QByteArray& line : reply.split('\n'))
        scan.takeLine(line);
    QCOMPARE(boxes(display), expected);
    QCOMPARE(char(scan.state()), state);
    QCOMPARE(scan.continuation(), continuation);
    QCOMPARE(qRound(display.bar), bar);
    QCOMPARE(display.lineLimit, QString("70"));
}

void TstHeaderScanner::scanMessage()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginScript(5) +
                     "C: LIST\nS: +OK\nS: 1 10\nS: 5 845\nS: .\n"
                     "C: TOP 5 70\nS: +OK\nS: Subject: fifth\nS: \nS: ..dot-stuffed\nS: To: r@example.org\n"
                     "S: Subject: inner\nS: after\nS: .\n"
                     "C: QUIT\nS: +OK\n");
    PopClient client;
    client.setServerName("127.0.0.1");
    client.setServerPort(server.portText());
    client.setLoginName("bob");
    client.setLoginPassword("secret");
    QCOMPARE(client.Connect(), 0);
    MessageDisplay display;
    display.subIn = "left from the scan before";
    display.bar = 55;
    CountingStatus status;
    skelby::ScanMessage(5, client, display, status);
    QCOMPARE(display.number, QString(" 5"));
    QCOMPARE(display.size, QString("  845"));
    QCOMPARE(status.statusD, QString("Getting Info, Message:  5"));
    QCOMPARE(boxes(display), (QList<QByteArray>{"fifth", "", "", "", "r@example.org", "inner", "4"}));
    QCOMPARE(display.bar, 100.0f);
    QCOMPARE(status.yields, 1);
    QVERIFY(!client.LineMode());
    QVERIFY(client.ReplyTerminated());
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join('\n')));
}

void TstHeaderScanner::retryRule_data()
{
    QTest::addColumn<int>("pauses"); // reads of the reply that time out, one after another line
    QTest::addColumn<bool>("completes");
    QTest::newRow("two time-outs: the scan completes") << 2 << true;
    QTest::newRow("a third time-out is passed on") << 3 << false;
}

void TstHeaderScanner::retryRule()
{
    QFETCH(int, pauses);
    QFETCH(bool, completes);
    // The component waits TimeLimit 30 scaled by MAILSHELL_TIME_SCALE (0.02 here): 0.6 s, so each
    // pause makes one read time out.
    QByteArray reply = "S: +OK\nS: Subject: slow\n";
    for (int i = 0; i < pauses; ++i)
        reply += "!pause 900\nS: Header-" + QByteArray::number(i) + ": x\n";
    reply += "S: \nS: To: r@example.org\nS: Subject: inner\nS: end\nS: .\n";
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(loginScript(1) + "C: LIST\nS: +OK\nS: 1 100\nS: .\nC: TOP 1 70\n" + reply + "!silence\n");
    PopClient client;
    client.setServerName("127.0.0.1");
    client.setServerPort(server.portText());
    client.setLoginName("bob");
    client.setLoginPassword("secret");
    client.setTimeLimit(30);
    QCOMPARE(client.Connect(), 0);
    int notices = 0;
    connect(&client, &PopClient::LastError, this, [&] { ++notices; });
    MessageDisplay display;
    CountingStatus status;
    int passedOn = 0;
    QString text = "none";
    try {
        skelby::ScanMessage(1, client, display, status);
    } catch (const PopFailure& failure) {
        passedOn = failure.number();
        text = failure.text();
    }
    if (completes) {
        QCOMPARE(passedOn, 0);
        QCOMPARE(boxes(display), (QList<QByteArray>{"slow", "", "", "", "r@example.org", "inner", "3"}));
        QCOMPARE(status.yields, 2 + 1); // one before each retry, one at the end of the scan
    } else {
        QCOMPARE(passedOn, int(PopTimedOut));
        QCOMPARE(text, QString());
        QCOMPARE(display.subject, QByteArray("slow")); // the display as far as it was filled
        QCOMPARE(status.yields, 2);
        QVERIFY(client.isConnected()); // a time-out leaves the connection open
    }
    QCOMPARE(notices, 0);
    client.Abort();
}

QTEST_GUILESS_MAIN(TstHeaderScanner)
#include "tst_headerscanner.moc"
