// Where the replies of pipelined commands end, and bytes that answer no command, on a table of
// small streams; every row runs whole and one byte at a time. Then the queue of commands ahead, and
// the window that sizes it.
#include "core/pop/CommandQueue.h"
#include "core/pop/PipeWindow.h"
#include "core/pop/ReplyFraming.h"

#include <QTest>

using namespace mailshell;

class TstPipelining : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void multiLineCommands_data();
    void multiLineCommands();
    void queueWithinBounds();
    void queueOneAtATime();
    void queueTakesAndForgets();
    void window_data();
    void window();
};

void TstPipelining::framing_data()
{
    QTest::addColumn<QByteArray>("shapes"); // one letter a line sent: m multi-line, s single
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QByteArray>("surplus"); // the first line of the surplus, "-" for none
    QTest::newRow("status lines") << QByteArray("ss") << QByteArray("+OK a\r\n-ERR b\r\n") << 0 << QByteArray("-");
    QTest::newRow("data lines, dot-stuffed, up to the dot")
        << QByteArray("ms") << QByteArray("+OK\r\nFrom: a\r\n..\r\n.x\r\n. \r\n\r\n.\r\n+OK\r\n") << 0
        << QByteArray("-");
    QTest::newRow("-ERR to a multi-line command is one line")
        << QByteArray("ms") << QByteArray("-ERR no such message\r\n+OK\r\n") << 0 << QByteArray("-");
    QTest::newRow("bare LF line ends") << QByteArray("mm") << QByteArray("+OK\nx\n.\n+OK\n.\n") << 0 << QByteArray("-");
    QTest::newRow("dot and CR without LF is a line, not the end")
        << QByteArray("m") << QByteArray("+OK\r\n.\rx\r\n.\r\n") << 0 << QByteArray("-");
    QTest::newRow("a reply cut short") << QByteArray("smm") << QByteArray("+OK\r\n+OK\r\nline\r\n") << 2
                                       << QByteArray("-");
    QTest::newRow("an extra status line after the last reply")
        << QByteArray("sm") << QByteArray("+OK 2 500\r\n+OK\r\nx\r\n.\r\n+OK injected\r\n.\r\n") << 0
        << QByteArray("+OK injected");
    QTest::newRow("three replies for two lines")
        << QByteArray("ss") << QByteArray("+OK 1\r\n+OK 2\r\n+OK 3\r\n") << 0 << QByteArray("+OK 3");
    QTest::newRow("a long surplus line is cut")
        << QByteArray("s") << QByteArray("+OK\r\n" + QByteArray(300, 'z') + "\r\n") << 0 << QByteArray(200, 'z');
    QTest::newRow("bytes before any line was sent")
        << QByteArray() << QByteArray("* stray\r\n") << 0 << QByteArray("* stray");
}

void TstPipelining::framing()
{
    QFETCH(QByteArray, shapes);
    QFETCH(QByteArray, bytes);
    QFETCH(int, pending);
    QFETCH(QByteArray, surplus);
    for (const bool byteAtATime : {false, true}) {
        ReplyFraming framing;
        for (char shape : shapes)
            framing.expect(shape == 'm');
        if (byteAtATime) {
            for (char c : bytes)
                framing.see(QByteArrayView(&c, 1));
        } else {
            framing.see(bytes);
        }
        const char* how = byteAtATime ? "one byte at a time" : "whole";
        QVERIFY2(framing.pending() == pending, how);
        QVERIFY2(framing.surplus() == (surplus != "-"), how);
        if (surplus != "-")
            QCOMPARE(framing.surplusLine(), surplus);
        framing.reset();
        QVERIFY(!framing.surplus() && framing.pending() == 0);
    }
}

void TstPipelining::multiLineCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("TOP") << QByteArray("TOP 5 70") << true;
    QTest::newRow("RETR, lower case") << QByteArray("retr 1") << true;
    QTest::newRow("CAPA") << QByteArray("CAPA") << true;
    QTest::newRow("LIST of all") << QByteArray("LIST") << true;
    QTest::newRow("LIST of one") << QByteArray("LIST 3") << false;
    QTest::newRow("UIDL of one") << QByteArray("UIDL 3") << false;
    QTest::newRow("DELE") << QByteArray("DELE 1") << false;
    QTest::newRow("a SASL line") << QByteArray("AUTH PLAIN AGJvYgBzZWNyZXQ=") << false;
    QTest::newRow("an empty line") << QByteArray() << false;
}

void TstPipelining::multiLineCommands()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, multiLine);
    QCOMPARE(isMultiLineCommand(command), multiLine);
}

void TstPipelining::queueWithinBounds()
{
    CommandQueue queue;
    for (int n = 1; n <= 6; ++n)
        queue.push("DELE " + QByteArray::number(n), false); // 8 bytes each with CR LF
    const InFlightBounds bounds{4, 30};
    // Commands and bytes both bound what is in flight: three lines of 8 bytes, not a fourth.
    QCOMPARE(queue.takeSendable(true, bounds), (QList<QByteArray>{"DELE 1", "DELE 2", "DELE 3"}));
    QCOMPARE(queue.inFlight(), 3);
    QCOMPARE(queue.bytesInFlight(), 24);
    QVERIFY(queue.takeSendable(true, bounds).isEmpty());
    QCOMPARE(queue.takeHead().line, QByteArray("DELE 1"));
    QCOMPARE(queue.takeSendable(true, bounds), QList<QByteArray>{"DELE 4"});
    // The commands bound: three in flight of three allowed, though the bytes would allow more.
    QCOMPARE(queue.takeSendable(true, InFlightBounds{3, 1000}), QList<QByteArray>{});
    // With nothing in flight the next line goes out even when it alone passes the bytes bound.
    CommandQueue big;
    big.push(QByteArray(100, 'x'), false);
    big.push("NOOP", false);
    QCOMPARE(big.takeSendable(true, InFlightBounds{64, 50}).size(), 1);
}

void TstPipelining::queueOneAtATime()
{
    CommandQueue queue;
    queue.push("TOP 1 70", true);
    queue.push("TOP 2 70", true);
    const InFlightBounds bounds;
    QCOMPARE(queue.takeSendable(false, bounds), QList<QByteArray>{"TOP 1 70"});
    QVERIFY(queue.takeSendable(false, bounds).isEmpty()); // not while the first is unanswered
    QVERIFY(queue.head().sent && queue.head().multiLine);
    queue.takeHead();
    QCOMPARE(queue.takeSendable(false, bounds), QList<QByteArray>{"TOP 2 70"});
}

void TstPipelining::queueTakesAndForgets()
{
    CommandQueue queue;
    const quint64 top = queue.push("TOP 1 70", true);
    const quint64 first = queue.push("DELE 1", false);
    const quint64 second = queue.push("DELE 1", false);
    // Two copies of one line are two entries, each found by its number.
    QCOMPARE(queue.indexOf(first), 1);
    QCOMPARE(queue.indexOf(second), 2);
    QCOMPARE(queue.indexOf(second + 1), -1);
    (void)queue.takeSendable(true, InFlightBounds{1, 1000});
    queue.takeHead();
    QCOMPARE(queue.indexOf(top), -1);
    QCOMPARE(queue.indexOf(second), 1);
    // A line never sent leaves the figures in flight as they are.
    QCOMPARE(queue.inFlight(), 0);
    const CommandQueue::Entry unsent = queue.takeHead();
    QVERIFY(!unsent.sent);
    QCOMPARE(queue.inFlight(), 0);
    QCOMPARE(queue.bytesInFlight(), 0);
    (void)queue.takeSendable(true, InFlightBounds{});
    queue.clear();
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.inFlight(), 0);
    QCOMPARE(queue.bytesInFlight(), 0);
    // A queue that forgot its entries never hands out their numbers again.
    const quint64 later = queue.push("DELE 1", false);
    QVERIFY(later > second);
    QCOMPARE(queue.indexOf(second), -1);
    QCOMPARE(queue.indexOf(later), 0);
}

QTEST_GUILESS_MAIN(TstPipelining)
void TstPipelining::window_data()
{
    // What the session reports, in order: "rN" a lone exchange's round trip of N microseconds,
    // "w" a reply the caller waited for after its command had gone out, "t" one already there,
    // "b" a socket still holding lines; "*K" repeats a step K times.
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<int>("commands");
    QTest::newRow("nothing measured: the smallest") << QByteArray("") << 128;
    QTest::newRow("the login's round trip sets the start") << QByteArray("r10000") << 1000;
    QTest::newRow("the shortest round trip counts") << QByteArray("r50000 r10000 r20000") << 1000;
    QTest::newRow("a server next door: the smallest") << QByteArray("r150") << 128;
    QTest::newRow("a distant server: the largest") << QByteArray("r100000") << 4096;
    QTest::newRow("round trips after a pipelined reply set nothing") << QByteArray("r10000 t r1000") << 1000;
    QTest::newRow("a pipe run dry widens it by one a reply") << QByteArray("r10000 w*3") << 1003;
    QTest::newRow("waits all along: doubled over a window's worth") << QByteArray("r2000 w*200") << 400;
    QTest::newRow("replies at hand leave it") << QByteArray("r10000 t*500") << 1000;
    QTest::newRow("widening stops at the largest") << QByteArray("r100000 w*10") << 4096;
    QTest::newRow("a socket that holds lines halves it") << QByteArray("r10000 b") << 500;
    QTest::newRow("halved once for a window's worth of replies") << QByteArray("r10000 b t*499 b") << 500;
    QTest::newRow("and again after it") << QByteArray("r10000 b t*500 b") << 250;
    QTest::newRow("never below the smallest") << QByteArray("r2000 b") << 128;
    QTest::newRow("a slow start, then a full socket") << QByteArray("r150 w*128 b t*256 b") << 128;
}

void TstPipelining::window()
{
    QFETCH(QByteArray, events);
    QFETCH(int, commands);
    PipeWindow window;
    for (const QByteArray& step : events.split(' ')) {
        if (step.isEmpty())
            continue;
        const QList<QByteArray> parts = step.split('*');
        const int times = parts.size() > 1 ? parts[1].toInt() : 1;
        for (int i = 0; i < times; ++i) {
            switch (parts[0][0]) {
            case 'r': window.roundTrip(parts[0].mid(1).toLongLong()); break;
            case 'w': window.taken(true); break;
            case 't': window.taken(false); break;
            case 'b': window.backedUp(); break;
            default: QFAIL(step.constData());
            }
        }
    }
    QCOMPARE(window.commands(), commands);
}

#include "tst_pipelining.moc"
