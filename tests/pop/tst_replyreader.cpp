// The POP3 reply reader: every case runs with the reply arriving whole and one byte at a time.
#include "core/pop/ReplyReader.h"

#include <QTest>

using namespace mailshell;
using Result = ReplyReader::Result;

namespace {

enum class Mode { StatusThenLines, Lines, Blocks };

// Plays `input` through a reader and writes what it delivers as tokens: "S:" status line, "L:" data
// line, "D:" all block data, then "END", "OVERFLOW", "STATUS" (a status line began the data) or
// "MORE" (input ran out first).
QList<QByteArray> play(const QByteArray& input, Mode mode, qsizetype keep, qsizetype hardMax, bool oneByteAtATime)
{
    ReplyReader reader;
    QList<QByteArray> tokens;
    qsizetype fed = 0;
    auto feed = [&] {
        if (fed == input.size())
            return false;
        const qsizetype n = oneByteAtATime ? 1 : input.size() - fed;
        reader.append(QByteArrayView(input.constData() + fed, n));
        fed += n;
        return true;
    };
    if (!oneByteAtATime)
        feed();
    if (mode == Mode::StatusThenLines) {
        QByteArray line;
        for (;;) {
            const Result r = reader.takeStatusLine(line, hardMax);
            if (r == Result::Ready)
                break;
            if (r == Result::Overflow)
                return tokens << "OVERFLOW";
            if (!feed())
                return tokens << "MORE";
        }
        tokens << "S:" + line;
    }
    reader.startBody();
    QByteArray data;
    for (;;) {
        QByteArray line;
        const Result r = mode == Mode::Blocks ? reader.takeBlock(data, 7) : reader.takeDataLine(line, keep, hardMax);
        if (r == Result::Ready) {
            if (mode != Mode::Blocks)
                tokens << "L:" + line;
            continue;
        }
        if (mode == Mode::Blocks && (r != Result::NeedMore || fed == input.size()))
            tokens << "D:" + data;
        if (r == Result::End)
            return tokens << "END";
        if (r == Result::Overflow)
            return tokens << "OVERFLOW";
        if (r == Result::Status)
            return tokens << "STATUS";
        if (!feed())
            return tokens << "MORE";
    }
}

} // namespace

class TstReplyReader : public QObject {
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void terminatorLookAhead();
};

void TstReplyReader::reader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("hardMax");
    QTest::addColumn<QList<QByteArray>>("expected");
    using L = QList<QByteArray>;
    const int S = int(Mode::StatusThenLines), Li = int(Mode::Lines), B = int(Mode::Blocks);

    QTest::newRow("status then lines") << QByteArray("+OK 2 lines\r\nab\r\ncd\r\n.\r\n") << S << 100 << 100
                                       << L{"S:+OK 2 lines", "L:ab\r\n", "L:cd\r\n", "END"};
    QTest::newRow("status with bare LF") << QByteArray("-ERR no\n.\n") << S << 100 << 100 << L{"S:-ERR no", "END"};
    QTest::newRow("status line too long") << QByteArray(50, 'x') + "\r\n" << S << 100 << 20 << L{"OVERFLOW"};
    QTest::newRow("status line without end") << QByteArray(50, 'x') << S << 100 << 20 << L{"OVERFLOW"};
    QTest::newRow("status cut off") << QByteArray("+OK hel") << S << 100 << 100 << L{"MORE"};
    QTest::newRow("dot-stuffing undone") << QByteArray("..x\r\n...\r\n.\r\n") << Li << 100 << 100
                                         << L{"L:.x\r\n", "L:..\r\n", "END"};
    QTest::newRow("dot then text") << QByteArray(".x\r\n.\r\n") << Li << 100 << 100 << L{"L:x\r\n", "END"};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n.\r\n") << Li << 100 << 100 << L{"L:\r\n", "L:\r\n", "END"};
    QTest::newRow("bare LF lines end with CR LF")
        << QByteArray("a\nb\r\n.\n") << Li << 100 << 100 << L{"L:a\r\n", "L:b\r\n", "END"};
    QTest::newRow("CR inside a line stays")
        << QByteArray("a\rb\r\n.\r\n") << Li << 100 << 100 << L{"L:a\rb\r\n", "END"};
    QTest::newRow("line of exactly the kept length")
        << QByteArray("abcde\r\n.\r\n") << Li << 5 << 100 << L{"L:abcde\r\n", "END"};
    QTest::newRow("line one over the kept length")
        << QByteArray("abcdef\r\n.\r\n") << Li << 5 << 100 << L{"L:abcde\r\n", "END"};
    QTest::newRow("rest of a long line dropped")
        << QByteArray("abcdefghij\r\nk\r\n.\r\n") << Li << 5 << 100 << L{"L:abcde\r\n", "L:k\r\n", "END"};
    QTest::newRow("line past the hard limit") << QByteArray(30, 'x') + "\r\n.\r\n" << Li << 5 << 20 << L{"OVERFLOW"};
    QTest::newRow("endless line") << QByteArray(30, 'x') << Li << 5 << 20 << L{"OVERFLOW"};
    // The line end's CR is no part of the text that the hard limit counts.
    QTest::newRow("line of exactly the hard limit") << QByteArray(20, 'x') + "\r\n.\r\n"
                                                    << Li << 5 << 20 << L{"L:xxxxx\r\n", "END"};
    QTest::newRow("hard limit and a CR inside the line") << QByteArray(20, 'x') + "\ry\r\n.\r\n"
                                                         << Li << 5 << 20 << L{"OVERFLOW"};
    QTest::newRow("reply cut before its end") << QByteArray("ab\r\ncd") << Li << 100 << 100 << L{"L:ab\r\n", "MORE"};
    QTest::newRow("lone dot with CR only is text")
        << QByteArray(".\rx\r\n.\r\n") << Li << 100 << 100 << L{"L:\rx\r\n", "END"};
    QTest::newRow("bytes after the end are left")
        << QByteArray("a\r\n.\r\n+OK next\r\n") << Li << 100 << 100 << L{"L:a\r\n", "END"};
    QTest::newRow("blocks: message as sent")
        << QByteArray("ab\r\n..c\r\nd\ne\r\n.\r\n") << B << 0 << 0 << L{"D:ab\r\n.c\r\nd\ne\r\n", "END"};
    QTest::newRow("blocks: empty message") << QByteArray(".\r\n") << B << 0 << 0 << L{"D:", "END"};
    QTest::newRow("blocks: cut short") << QByteArray("abc\r\nde") << B << 0 << 0 << L{"D:abc\r\nde", "MORE"};
    // A status line where the data begins: a stray "+OK" was taken for the reply's status.
    QTest::newRow("status line first: lines")
        << QByteArray("+OK 2 octets\r\nab\r\n.\r\n") << Li << 100 << 100 << L{"STATUS"};
    QTest::newRow("status line first: bare +OK") << QByteArray("+OK\nab\n.\n") << Li << 100 << 100 << L{"STATUS"};
    QTest::newRow("status line first: -ERR")
        << QByteArray("-ERR no such message\r\n") << Li << 100 << 100 << L{"STATUS"};
    QTest::newRow("status line first: blocks") << QByteArray("+OK\r\nab\r\n.\r\n") << B << 0 << 0 << L{"D:", "STATUS"};
    QTest::newRow("only the first line is looked at")
        << QByteArray("a\r\n+OK\r\n.\r\n") << Li << 100 << 100 << L{"L:a\r\n", "L:+OK\r\n", "END"};
    QTest::newRow("a first line that only begins like one")
        << QByteArray("+OKAY\r\n-ERRx\r\n.\r\n") << Li << 100 << 100 << L{"L:+OKAY\r\n", "L:-ERRx\r\n", "END"};
    QTest::newRow("a first line cut inside +OK waits") << QByteArray("+O") << Li << 100 << 100 << L{"MORE"};
    QTest::newRow("blocks: no line end before the terminator")
        << QByteArray("abc.\r\n.\r\n") << B << 0 << 0 << L{"D:abc.\r\n", "END"};
}

void TstReplyReader::reader()
{
    QFETCH(QByteArray, input);
    QFETCH(int, mode);
    QFETCH(int, keep);
    QFETCH(int, hardMax);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(play(input, Mode(mode), keep, hardMax, false), expected);
    QCOMPARE(play(input, Mode(mode), keep, hardMax, true), expected);
}

void TstReplyReader::terminatorLookAhead()
{
    // A block read that ends right before the terminator can tell that it was the last one.
    ReplyReader reader;
    reader.startBody();
    reader.append("abcd\r\n.\r\n+OK");
    QByteArray block;
    QCOMPARE(reader.takeBlock(block, 6), Result::Ready);
    QCOMPARE(block, QByteArray("abcd\r\n"));
    QVERIFY(reader.takeTerminatorIfNext());
    QVERIFY(reader.bodyEnded());
    QCOMPARE(reader.buffered(), 3);

    // Mid-line, or with only part of the terminator there, nothing is taken.
    ReplyReader partial;
    partial.startBody();
    partial.append("ab\r\n.");
    block.clear();
    QCOMPARE(partial.takeBlock(block, 4), Result::Ready);
    QVERIFY(!partial.takeTerminatorIfNext());
    QCOMPARE(partial.buffered(), 1);
}

QTEST_APPLESS_MAIN(TstReplyReader)
#include "tst_replyreader.moc"
