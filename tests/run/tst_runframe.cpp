// The GO frame with a bare status: the yields, both answers to LastError, a failure raised by the
// work, a file that is not safe ending the run without QUIT, and the retry rule of the reading
// loops. The window's side is tested through Pindle and Skelby.
#include "PopTestServer.h"
#include "core/pop/PopClient.h"
#include "core/run/RetryRule.h"
#include "core/run/RunFrame.h"
#include "core/run/RunStatus.h"
#include "core/run/ServerWaits.h"
#include "core/run/WorkFailure.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace mailshell;
using namespace mstest;

namespace {

struct CountingStatus : RunStatus {
    int yields = 0;
    void yield() override { ++yields; }
};

HostTexts account(const PopTestServer& server)
{
    return {"127.0.0.1", "bob", "secret", server.portText()};
}

void fillMailbox(PopTestServer& server)
{
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: 1\n\na\n", "Subject: 2\n\nb\n", "Subject: 3\n\nc\n"});
}

void refuseTopOf2(PopTestServer& server)
{
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "TOP 2 70")
            return Script{reply("-ERR locked by policy")};
        return std::nullopt;
    });
}

} // namespace

class TstRunFrame : public QObject {
    Q_OBJECT
private slots:
    void yieldsOfARun();
    void noticeDisconnectsFirst();
    void noticeTextOnly();
    void raisedFailureEndsTheRunWithoutQuit();
    void failedQuitEndsTheRounds();
    void fileNotSafeMeansNoQuit_data();
    void fileNotSafeMeansNoQuit();
    void retryRule_data();
    void retryRule();
    void talliesRounds();
    void serverWaits_data();
    void serverWaits();
    void stopDuringServerWait();
};

void TstRunFrame::yieldsOfARun()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    bool worked = false;
    frame.run(account(server), 30, {}, [&] {
        worked = true;
        QVERIFY(!status.goEnabled()); // GO stays disabled while the connection is open
        QCOMPARE(status.yields, 1);
    });
    QVERIFY(worked);
    QCOMPARE(status.yields, 2);
    QCOMPARE(status.statusH, QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(status.goEnabled());

    // A failed connect yields once and does no work.
    status.yields = 0;
    worked = false;
    frame.run({"127.0.0.1", "bob", "wrong", server.portText()}, 30, {}, [&] { worked = true; });
    QVERIFY(!worked);
    QCOMPARE(status.yields, 1);
    QCOMPARE(status.statusH, QString("Unable To Connect To: 127.0.0.1 Error: %1").arg(int(PopLoginRefused)));
    QVERIFY(status.errorVisible);
    QVERIFY(status.errorText.endsWith(QString(" (%1)").arg(int(PopLoginRefused))));
}

void TstRunFrame::noticeDisconnectsFirst()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    refuseTopOf2(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::DisconnectFirst);
    QStringList order;
    frame.setBeforeNoticeDisconnect([&] {
        order << (client.isConnected() ? "sync while connected" : "sync too late");
        return true;
    });
    QObject::connect(&client, &PopClient::LastError, [&] { order << "notice"; });
    frame.run(account(server), 30, {}, [&] {
        QCOMPARE(client.DeleteMessage(1), 0);
        client.setCommandText("TOP 2 70");
    });
    QCOMPARE(order, (QStringList{"sync while connected", "notice"}));
    QVERIFY(!client.isConnected());
    QVERIFY(status.errorText.contains("locked by policy"));
    QVERIFY(status.errorText.endsWith(QString(" (%1)").arg(int(PopServerRefused))));
    QVERIFY(status.errorVisible);
    QVERIFY(status.goEnabled());
    QTRY_COMPARE(server.messages().size(), 2); // the notice's QUIT made deletion 1 final
}

void TstRunFrame::noticeTextOnly()
{
    // A reply cut by the server: the notice sets the text only, the work goes on and the steps
    // decide what the error line shows. The status line names the loss the error line explains,
    // not the "not connected" that the QUIT then meets.
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "TOP 2 70")
            return Script{send("+OK\r\nSubject: 2\r\n"), closeConnection()};
        return std::nullopt;
    });
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    bool workedOn = false;
    frame.run(account(server), 30, {}, [&] {
        client.setCommandText("TOP 2 70");
        client.setLineMode(true);
        while (client.MoreToRead())
            client.ReadText();
        QVERIFY(!status.errorVisible);
        workedOn = true;
    });
    QVERIFY(workedOn);
    QVERIFY(status.errorText.contains(QString("(%1)").arg(int(PopConnectionLost))));
    QCOMPARE(status.statusH, QString("Abnormally Disconnected From: 127.0.0.1 Error: %1").arg(int(PopConnectionLost)));
    QVERIFY(status.errorVisible);
}

void TstRunFrame::raisedFailureEndsTheRunWithoutQuit()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line.startsWith("TOP"))
            return Script{reply("-ERR no TOP today")};
        return std::nullopt;
    });
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    bool after = false;
    frame.run(account(server), 30, {}, [&] {
        QCOMPARE(client.DeleteMessage(1), 0);
        client.setCommandText("TOP 2 70");
        after = true;
    });
    QVERIFY(!after);
    QVERIFY(status.goEnabled());
    QVERIFY(status.errorVisible);
    QCOMPARE(status.statusH,
             QString("Run Stopped, Connection Dropped From: 127.0.0.1 Error: %1").arg(int(PopServerRefused)));
    QVERIFY(status.errorText.contains("no TOP today"));
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3); // the deletion marked in the run was not made final
    QCOMPARE(status.yields, 1);
    QCOMPARE(status.tally.notConfirmed, 1);
    QCOMPARE(status.tally.deleted, 0);
    QVERIFY(status.tally.failed);
    QCOMPARE(status.tally.errors, 1);
}

// regression: a round whose QUIT failed was followed by the next one, whose report replaced the
// failure's, and which fetched the message again (found by the kill-point harness).
void TstRunFrame::failedQuitEndsTheRounds()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "QUIT")
            return Script{reply("-ERR cannot commit"), closeConnection()};
        return std::nullopt;
    });
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    int rounds = 0;
    bool deleted = true;
    frame.runRounds(account(server), 30, {}, {}, [&] {
        deleted &= client.DeleteMessage(1) == 0;
        return ++rounds < 3;
    });
    QVERIFY(deleted);
    QCOMPARE(rounds, 1);
    QVERIFY(status.goEnabled());
    QVERIFY(status.errorVisible);
    QVERIFY2(status.statusH.startsWith("Abnormally Disconnected From: 127.0.0.1"), qPrintable(status.statusH));
    QVERIFY(status.errorText.contains("cannot commit"));
}

void TstRunFrame::fileNotSafeMeansNoQuit_data()
{
    QTest::addColumn<bool>("inNotice");
    QTest::newRow("the work cannot write its file") << false;
    QTest::newRow("the file cannot be synced inside the notice") << true;
}

void TstRunFrame::fileNotSafeMeansNoQuit()
{
    QFETCH(bool, inNotice);
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    refuseTopOf2(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::DisconnectFirst);
    frame.setBeforeNoticeDisconnect([] { return false; });
    frame.run(account(server), 30, {}, [&] {
        QCOMPARE(client.DeleteMessage(1), 0);
        if (inNotice) {
            try {
                client.setCommandText("TOP 2 70");
            } catch (const PopFailure&) {
                QVERIFY(!client.isConnected()); // dropped inside the notice, without QUIT
                throw;
            }
        } else {
            throw WorkFailure("Cannot write /x/Skelby.log: No space left on device");
        }
    });
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3); // the marked deletion was not made final
    QVERIFY(status.goEnabled());
    QVERIFY(status.errorVisible);
    if (inNotice) {
        QVERIFY(status.errorText.contains("locked by policy"));
    } else {
        QCOMPARE(status.statusH, QString("Run Stopped, Connection Dropped From: 127.0.0.1"));
        QCOMPARE(status.errorText, QString("Cannot write /x/Skelby.log: No space left on device"));
        QCOMPARE(status.yields, 1);
    }
}

void TstRunFrame::retryRule_data()
{
    // One letter per attempt, steps separated by blanks: T a read that timed out (the failure with
    // an empty text), E a failure with a text, O success.
    QTest::addColumn<QString>("attempts");
    QTest::addColumn<int>("passedOn"); // number of the failure passed on, 0 for none
    QTest::addColumn<int>("yields");
    QTest::newRow("success at once") << "O" << 0 << 0;
    QTest::newRow("one time-out retried") << "TO" << 0 << 1;
    QTest::newRow("two time-outs retried") << "TTO" << 0 << 2;
    QTest::newRow("third time-out passed on") << "TTT" << int(PopTimedOut) << 2;
    QTest::newRow("a failure with a text passed on at once") << "E" << int(PopServerRefused) << 0;
    QTest::newRow("a failure with a text after a retry") << "TE" << int(PopServerRefused) << 1;
    QTest::newRow("two retries in all, not per step") << "TO TO T" << int(PopTimedOut) << 2;
}

void TstRunFrame::retryRule()
{
    QFETCH(QString, attempts);
    QFETCH(int, passedOn);
    QFETCH(int, yields);
    CountingStatus status;
    RetryRule rule(status);
    qsizetype next = 0;
    int failure = 0;
    try {
        for (const QString& step : attempts.split(u' ')) {
            qsizetype used = 0;
            const int value = rule.run([&]() -> int {
                if (used >= step.size())
                    throw PopFailure(-1, "the rule ran a step once too often");
                const QChar outcome = step.at(used++);
                ++next;
                if (outcome == u'T')
                    throw PopFailure(PopTimedOut, QString());
                if (outcome == u'E')
                    throw PopFailure(PopServerRefused, "TOP 1 70 refused: no such message");
                return 7;
            });
            QCOMPARE(value, 7);
            QCOMPARE(used, step.size());
        }
    } catch (const PopFailure& f) {
        failure = f.number();
    }
    QCOMPARE(failure, passedOn);
    QCOMPARE(next, attempts.size() - attempts.count(u' ')); // every attempt was made, no more
    QCOMPARE(status.yields, yields);
    QCOMPARE(rule.retries(), yields);
}

// Each session's QUIT counts what it made final; a failed deletion is the work's to count.
void TstRunFrame::talliesRounds()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    frame.runRounds(account(server), 30, {}, {},
                    [&] { return client.DeleteMessage(1) == 0 && client.MessageCount() > 1; });
    QCOMPARE(status.tally.sessions, 3);
    QCOMPARE(status.tally.deleted, 3);
    QCOMPARE(status.tally.notConfirmed, 0);
    QCOMPARE(status.tally.errors, 0);
    QVERIFY(!status.tally.failed);
    QVERIFY(server.messages().isEmpty());
    // The next run starts from nothing; a refused login fails it.
    frame.run({"127.0.0.1", "bob", "wrong", server.portText()}, 30, {}, {});
    QCOMPARE(status.tally.sessions, 0);
    QCOMPARE(status.tally.deleted, 0);
    QVERIFY(status.tally.failed);
    QCOMPARE(status.tally.errors, 1);
}

// The waits a server asks for, at the test's time scale (0.05: a server's 20 s are 1 s here).
void TstRunFrame::serverWaits_data()
{
    QTest::addColumn<QString>("server"); // "in use for a while", "in use", "delay", "delay after a login"
    QTest::addColumn<int>("bound");      // -1: the frame honours no waits
    QTest::addColumn<int>("rounds");     // rounds the work asks for
    QTest::addColumn<bool>("failed");
    QTest::addColumn<double>("waited");  // the server's seconds
    QTest::addColumn<QString>("detail"); // the detail line at the end, where the run says why
    QTest::newRow("[IN-USE] waited out") << "in use for a while" << 900 << 1 << false << 30.0 << "";
    QTest::newRow("[IN-USE] without waits") << "in use" << -1 << 1 << true << 0.0 << "";
    QTest::newRow("[IN-USE] beyond the bound") << "in use" << 10 << 1 << true << 0.0 << waitBeyondBoundText(30, 10);
    QTest::newRow("[IN-USE] until the bound") << "in use" << 60 << 1 << true << 60.0 << waitBeyondBoundText(30, 0);
    QTest::newRow("[LOGIN-DELAY] refusal waited out") << "delay after a login" << 900 << 1 << false << 20.0 << "";
    QTest::newRow("CAPA's delay between rounds") << "delay" << 900 << 2 << false << 20.0 << "";
    QTest::newRow("CAPA's delay beyond the bound: no wait, the refusal ends the run")
        << "delay" << 10 << 2 << true << 0.0 << waitBeyondBoundText(20, 10);
}

void TstRunFrame::serverWaits()
{
    QFETCH(QString, server);
    QFETCH(int, bound);
    QFETCH(int, rounds);
    QFETCH(bool, failed);
    QFETCH(double, waited);
    QFETCH(QString, detail);
    const double scale = PopClient::timeScale();
    PopTestServer pop;
    QVERIFY(pop.listen());
    fillMailbox(pop);
    if (server.startsWith("in use"))
        pop.setMailboxInUse(true);
    if (server == "in use for a while")
        QTimer::singleShot(int(10000 * scale), &pop, [&] { pop.setMailboxInUse(false); });
    if (server.startsWith("delay"))
        pop.setLoginDelay(20, scale);
    if (server == "delay after a login")
        pop.noteLoginNow();
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    if (bound >= 0)
        frame.setServerWaits(bound);
    int worked = 0;
    QElapsedTimer timer;
    timer.start();
    frame.runRounds(account(pop), 30, {}, {}, [&] { return ++worked < rounds; });
    QCOMPARE(status.tally.failed, failed);
    // A wait between logins is what is left of the delay once the round's own time has passed.
    QVERIFY2(status.tally.waitedSeconds >= waited - 5 && status.tally.waitedSeconds <= waited + 0.5,
             qPrintable(QString::number(status.tally.waitedSeconds)));
    QVERIFY2(timer.elapsed() >= qint64((waited - 5) * 1000 * scale) - 100,
             qPrintable(QString::number(timer.elapsed())));
    if (!detail.isEmpty())
        QCOMPARE(status.statusD, detail);
    QCOMPARE(worked, failed ? rounds - 1 : rounds);
    if (server == "in use" && bound < 0)
        QCOMPARE(status.statusH, QString("Unable To Connect To: 127.0.0.1 Error: %1").arg(int(PopMailboxInUse)));
    if (server == "delay" && !failed)
        QCOMPARE(pop.loginsDelayed(), 0); // the run waited before it tried
    QVERIFY(status.goEnabled());
}

// A stop during a wait ends it within a second (here: the wait asks 30 s of the server's, 1.5 s at
// this scale, so the scale is raised for it).
void TstRunFrame::stopDuringServerWait()
{
    const double scale = PopClient::timeScale();
    PopClient::setTimeScale(1);
    PopTestServer pop;
    QVERIFY(pop.listen());
    fillMailbox(pop);
    pop.setMailboxInUse(true);
    struct StoppingStatus : RunStatus {
        QElapsedTimer since;
        qint64 stopAtMs = 300;
        bool whileWaiting() override { return since.elapsed() >= stopAtMs; }
        bool stopRequested() const override { return since.elapsed() >= stopAtMs; }
    } status;
    PopClient client;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    frame.setServerWaits(900);
    status.since.start();
    frame.run(account(pop), 30, {}, {});
    const qint64 elapsed = status.since.elapsed();
    PopClient::setTimeScale(scale);
    QVERIFY2(elapsed < 1300, qPrintable(QString::number(elapsed)));
    QVERIFY(status.tally.failed);
    QCOMPARE(status.statusD, inUseWaitText(30)); // the count-down stands where it stopped
    QVERIFY(status.goEnabled());
}

QTEST_GUILESS_MAIN(TstRunFrame)
#include "tst_runframe.moc"
