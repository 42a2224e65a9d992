// The overall bound of a reply and the grace of a stop request, as pure rules: what a reply is
// allowed, and servers of every pace played against it on a clock of the test's own (a real large
// message is never cut, a drip is, and a silence is told apart from both).
#include "core/pop/ReplyDeadline.h"

#include <QTest>

using namespace mailshell;

namespace {

// A server that sends `chunkBytes` after every `gapMs` until `totalBytes` are sent, waited for by
// the component under `deadline`: the milliseconds after which the bound ended the reply, or -1
// when the reply came whole.
qint64 play(ReplyDeadline& deadline, qint64 totalBytes, qint64 chunkBytes, double gapMs)
{
    qint64 sent = 0;
    double due = 0; // waiting owed to the server, in fractions of a millisecond
    qint64 elapsed = 0;
    while (sent < totalBytes) {
        due += gapMs;
        const qint64 wait = qint64(due);
        due -= double(wait);
        if (wait >= deadline.remainingMs()) {
            elapsed += deadline.remainingMs();
            deadline.waited(deadline.remainingMs());
            return elapsed;
        }
        deadline.waited(wait);
        elapsed += wait;
        const qint64 chunk = std::min(chunkBytes, totalBytes - sent);
        deadline.received(chunk);
        sent += chunk;
    }
    return -1;
}

} // namespace

class TstReplyDeadline : public QObject {
    Q_OBJECT
private slots:
    void allowance_data();
    void allowance();
    void servers_data();
    void servers();
    void restartAfterSilence();
    void stopGrace();
};

void TstReplyDeadline::allowance_data()
{
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("receivedBytes");
    QTest::addColumn<qint64>("allowedMs");
    QTest::newRow("nothing received: two time limits") << 30 << 1.0 << qint64(0) << qint64(60000);
    QTest::newRow("1 KiB: one second more") << 30 << 1.0 << qint64(1024) << qint64(61000);
    QTest::newRow("Dovrik's limit") << 360 << 1.0 << qint64(0) << qint64(720000);
    QTest::newRow("scaled: the head start only") << 30 << 0.01 << qint64(0) << qint64(600);
    QTest::newRow("scaled, 20 MiB: the pace is not scaled") << 30 << 0.01 << qint64(20 << 20) << qint64(600 + 20480000);
    QTest::newRow("never nothing at all") << 1 << 0.00001 << qint64(0) << qint64(1);
}

void TstReplyDeadline::allowance()
{
    QFETCH(int, limitSeconds);
    QFETCH(double, scale);
    QFETCH(qint64, receivedBytes);
    QFETCH(qint64, allowedMs);
    ReplyDeadline deadline;
    deadline.start(limitSeconds, scale);
    deadline.received(receivedBytes);
    QCOMPARE(deadline.allowedMs(), allowedMs);
    QCOMPARE(deadline.remainingMs(), allowedMs);
    deadline.waited(allowedMs - 1);
    QVERIFY(!deadline.over());
    deadline.waited(1);
    QVERIFY(deadline.over());
    QCOMPARE(deadline.remainingMs(), 0);
}

// Servers of every pace at the programs' time limits: `cutAfterMs` is when the bound ends the reply
// (-1: it comes whole), within `toleranceMs`.
void TstReplyDeadline::servers_data()
{
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("chunkBytes");
    QTest::addColumn<double>("gapMs");
    QTest::addColumn<qint64>("cutAfterMs");
    constexpr qint64 MB = 1000 * 1000;
    // Loopback: 64 KiB every 0.05 ms, about 1.3 GB a second.
    QTest::newRow("100 MB at loopback speed") << 360 << 100 * MB << qint64(64 << 10) << 0.05 << qint64(-1);
    QTest::newRow("20 MB at 1 MB a second") << 360 << 20 * MB << qint64(64 << 10) << 65.536 << qint64(-1);
    QTest::newRow("20 MB at 1 MB a second, Skelby's limit")
        << 30 << 20 * MB << qint64(64 << 10) << 65.536 << qint64(-1);
    QTest::newRow("a message at the slowest pace allowed") << 30 << 4 * MB << qint64(1024) << 1000.0 << qint64(-1);
    QTest::newRow("a TOP reply over a slow link, 70 lines in 20 s")
        << 30 << qint64(70 * 80) << qint64(80) << 285.0 << qint64(-1);
    // The drips of the issue: one byte every 28 s under a limit of 30 s, which the time limit alone
    // never ends; the bound does, after two limits (and 1 ms per byte).
    QTest::newRow("a byte every 28 s, limit 30 s") << 30 << qint64(1 << 20) << qint64(1) << 28000.0 << qint64(60002);
    QTest::newRow("a byte every 335 s, Dovrik's limit")
        << 360 << qint64(1 << 20) << qint64(1) << 335000.0 << qint64(720002);
    QTest::newRow("100 bytes a second, limit 30 s") << 30 << qint64(1 << 20) << qint64(100) << 1000.0 << qint64(66000);
}

void TstReplyDeadline::servers()
{
    QFETCH(int, limitSeconds);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, chunkBytes);
    QFETCH(double, gapMs);
    QFETCH(qint64, cutAfterMs);
    ReplyDeadline deadline;
    deadline.start(limitSeconds, 1.0);
    const qint64 cut = play(deadline, totalBytes, chunkBytes, gapMs);
    if (cutAfterMs < 0) {
        QCOMPARE(cut, qint64(-1));
        QVERIFY(!deadline.over());
    } else {
        QVERIFY2(cut >= 0, "never cut");
        // The cut lands on the bound, which grows with each chunk received before it.
        QVERIFY2(qAbs(cut - cutAfterMs) <= qint64(gapMs) / 1000 + 2000,
                 qPrintable(QStringLiteral("cut after %1 ms").arg(cut)));
        QVERIFY(deadline.over());
    }
}

// A read that the reading loops try again after a silent time limit is allowed anew; a new
// exchange starts from nothing.
void TstReplyDeadline::restartAfterSilence()
{
    ReplyDeadline deadline;
    deadline.start(30, 1.0);
    deadline.received(512);
    deadline.waited(60000);
    QCOMPARE(deadline.remainingMs(), 500);
    deadline.restart();
    QCOMPARE(deadline.receivedBytes(), 0);
    QCOMPARE(deadline.waitedMs(), 0);
    QCOMPARE(deadline.remainingMs(), 60000);
    deadline.waited(70000);
    deadline.start(30, 0.5);
    QCOMPARE(deadline.remainingMs(), 30000);
}

void TstReplyDeadline::stopGrace()
{
    StopGrace grace;
    QCOMPARE(grace.remainingMs(1000), -1); // no request: no bound
    grace.look(false, 1000);
    QCOMPARE(grace.remainingMs(1000), -1);
    grace.look(true, 2000);
    QVERIFY(grace.requested());
    QCOMPARE(grace.remainingMs(2000), StopGrace::kGraceMs);
    grace.look(true, 2300); // later looks do not move the start of the grace
    QCOMPARE(grace.remainingMs(2300), StopGrace::kGraceMs - 300);
    QCOMPARE(grace.remainingMs(2000 + StopGrace::kGraceMs), 0);
    QCOMPARE(grace.remainingMs(9000), 0);
    grace.look(false, 9100); // the request withdrawn: forgotten
    QVERIFY(!grace.requested());
    QCOMPARE(grace.remainingMs(9100), -1);
}

QTEST_MAIN(TstReplyDeadline)
#include "tst_replydeadline.moc"
