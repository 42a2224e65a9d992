// The GO frame with a bare status: the yields, both answers to LastError, a failure raised by the
// work, a file that is not safe ending the run without QUIT, and the retry rule of the reading
// loops. The window's side is tested through Pindle and Skelby.
#include "PopTestServer.h"
#include "pop/PopClient.h"
#include "run/RetryRule.h"
#include "run/RunFrame.h"
#include "run/RunStatus.h"
#include "run/WorkFailure.h"

#include <QTest>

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

QTEST_GUILESS_MAIN(TstRunFrame)
#include "tst_runframe.moc"
