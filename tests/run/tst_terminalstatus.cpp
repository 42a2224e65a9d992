// The console's status sink: which lines a run's changes print, and when; the progress line; and
// SIGINT and SIGTERM taken as a close (the first asks the runs to stop, a second ends the program).
#include "PopTestServer.h"
#include "core/pop/PopClient.h"
#include "core/run/RunFrame.h"
#include "core/run/StopSignals.h"
#include "core/run/TerminalStatus.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace mailshell;
using namespace mstest;

class TstTerminalStatus : public QObject {
    Q_OBJECT
private slots:
    void linesOfARun();
    void linesSettleBeforeTheNextStage();
    void serverTextsShownAsMarks();
    void progressLines_data();
    void progressLines();
    void firstSignalAsksToStop();
    void secondSignalEndsAtOnce();
};

// A whole run against the suite's server: the window's texts, one line each as it settles.
void TstTerminalStatus::linesOfARun()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: 1\n\na\n", "Subject: 2\n\nb\n"});
    QStringList lines;
    TerminalStatus status([&](const QString& line) { lines << line; }, [] { return false; });
    PopClient client;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    frame.run({"127.0.0.1", "bob", "secret", server.portText()}, 30, {}, [&] {
        for (int m = 1; m <= 2; ++m) {
            status.statusD = QString("Deleting Message: %1").arg(m);
            status.yield();
            (void)client.DeleteMessage(m);
            status.statusD = QString("Message: %1 Deleted").arg(m);
            status.yield();
        }
        status.statusD = "Total Number Of Messages Deleted: 2";
    });
    status.settle();
    QCOMPARE(lines,
             (QStringList{"Connecting To: 127.0.0.1", "Connected To 127.0.0.1", "Total Number Of Messages Deleted: 2",
                          "Disconnecting From: 127.0.0.1", "Normally Disconnected From: 127.0.0.1"}));

    // A failed login: its status line, then the error line's text.
    lines.clear();
    frame.run({"127.0.0.1", "bob", "wrong", server.portText()}, 30, {}, {});
    status.settle();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QString("Unable To Connect To: 127.0.0.1 Error: %1").arg(int(PopLoginRefused)));
    QVERIFY2(lines[2].startsWith("Login refused: ") && lines[2].endsWith("(301)"), qPrintable(lines[2]));
}

// The rule on its own: a detail line prints before a wait (show) and before the next stage, never at
// a yield by itself; an error line prints once per text, only while it shows.
void TstTerminalStatus::linesSettleBeforeTheNextStage()
{
    QStringList lines;
    TerminalStatus status([&](const QString& line) { lines << line; }, [] { return false; });
    status.statusH = "Connected To x";
    status.yield();
    status.statusD = "Message: 1 Deleted";
    status.yield();
    status.statusD = "Message: 2 Deleted";
    status.yield();
    QCOMPARE(lines, QStringList{"Connected To x"});
    status.statusD = "Waiting";
    status.show();
    status.errorText = "hidden";
    status.yield();
    status.errorVisible = true;
    status.yield();
    status.yield();
    status.statusH = "Disconnecting From: x";
    status.statusD = "Total: 2";
    QVERIFY(!status.whileWaiting());
    status.settle();
    QCOMPARE(lines, (QStringList{"Connected To x", "Waiting", "hidden", "Total: 2", "Disconnecting From: x"}));
}

void TstTerminalStatus::serverTextsShownAsMarks()
{
    QStringList lines;
    TerminalStatus status([&](const QString& line) { lines << line; }, [] { return false; });
    status.statusH = "Unable";
    status.errorText = QString("\x1b[31mred\u202e (401)");
    status.errorVisible = true;
    status.settle();
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[1].contains(QChar(0x1b)) && !lines[1].contains(QChar(0x202e)));
    QVERIFY2(lines[1].contains("red"), qPrintable(lines[1]));
}

void TstTerminalStatus::progressLines_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    QTest::newRow("half, with a bar") << 5LL << 10LL << 2500LL << 2.0 << 80
                                      << "[###############...............] 5 of 10 messages, 2.5 kB, 3 messages/s";
    QTest::newRow("narrow: no bar") << 5LL << 10LL << 2500LL << 2.0 << 40 << "5 of 10 messages, 2.5 kB, 3 messages/s";
    QTest::newRow("total unknown") << 3LL << 0LL << 999LL << 0.0 << 80 << "3 messages, 999 B";
    QTest::newRow("all done") << 2000LL << 2000LL << 84211000LL << 4.0 << 90
                              << "[##############################] 2000 of 2000 messages, 84.2 MB, 500 messages/s";
    QTest::newRow("cut to the width") << 1LL << 2LL << 1LL << 1.0 << 10 << "1 of 2 mes";
}

void TstTerminalStatus::progressLines()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, bytes);
    QFETCH(double, seconds);
    QFETCH(int, width);
    QFETCH(QString, line);
    QCOMPARE(progressLine({done, total, bytes, seconds}, width), line);
}

void TstTerminalStatus::firstSignalAsksToStop()
{
    StopSignals signals_;
    QSignalSpy spy(&signals_, &StopSignals::stopRequested);
    QVERIFY(!StopSignals::stopAsked());
    QCOMPARE(::raise(SIGTERM), 0);
    QVERIFY(StopSignals::stopAsked());
    QCOMPARE(StopSignals::stopSignal(), SIGTERM);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.first().first().toInt(), SIGTERM);
}

// In a child process of its own, which a second signal must end by that signal.
void TstTerminalStatus::secondSignalEndsAtOnce()
{
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        StopSignals signals_;
        ::raise(SIGINT);
        if (!StopSignals::stopAsked())
            _exit(3);
        ::raise(SIGINT);
        _exit(4); // not reached: the second signal ends the process
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), SIGINT);
}

QTEST_GUILESS_MAIN(TstTerminalStatus)
#include "tst_terminalstatus.moc"
