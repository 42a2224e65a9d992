// The GO frame with a bare status: the yields, both answers to LastError, a failure raised by the
// work. The window's side is tested through Pindle.
#include "PopTestServer.h"
#include "pop/PopClient.h"
#include "run/RunFrame.h"
#include "run/RunStatus.h"

#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

struct CountingStatus : RunStatus {
    int yields = 0;
    void yield() override { ++yields; }
};

HostTexts account(const PopTestServer& server) { return {"127.0.0.1", "bob", "secret", server.portText()}; }

void fillMailbox(PopTestServer& server)
{
    server.setAccount("bob", "secret");
    server.setMessages({"Subject: 1\n\na\n", "Subject: 2\n\nb\n", "Subject: 3\n\nc\n"});
}

void refuseDeletionOf2(PopTestServer& server)
{
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 2")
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
    refuseDeletionOf2(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::DisconnectFirst);
    QStringList order;
    frame.setBeforeNoticeDisconnect([&] { order << (client.isConnected() ? "sync while connected" : "sync too late"); });
    QObject::connect(&client, &PopClient::LastError, [&] { order << "notice"; });
    frame.run(account(server), 30, {}, [&] {
        QCOMPARE(client.DeleteMessage(1), 0);
        QCOMPARE(client.DeleteMessage(2), int(PopServerRefused));
        order << (client.isConnected() ? "still connected" : "disconnected");
        // The work goes on; the component now answers "not connected".
        QCOMPARE(client.DeleteMessage(3), int(PopNotConnected));
    });
    QCOMPARE(order, (QStringList{"sync while connected", "notice", "disconnected"}));
    QVERIFY(status.errorText.contains("locked by policy"));
    QVERIFY(status.errorText.endsWith(QString(" (%1)").arg(int(PopServerRefused))));
    // The final disconnect step reports what Disconnect returns after the notice's own.
    QCOMPARE(status.statusH, QString("Abnormally Disconnected From: 127.0.0.1 Error: %1").arg(int(PopNotConnected)));
    QVERIFY(status.errorVisible);
    QTRY_COMPARE(server.messages().size(), 2); // the notice's QUIT made deletion 1 final
}

void TstRunFrame::noticeTextOnly()
{
    PopTestServer server;
    QVERIFY(server.listen());
    fillMailbox(server);
    refuseDeletionOf2(server);
    PopClient client;
    CountingStatus status;
    RunFrame frame(client, status, NoticeAnswer::TextOnly);
    frame.run(account(server), 30, {}, [&] {
        QCOMPARE(client.DeleteMessage(2), int(PopServerRefused));
        QVERIFY(client.isConnected());
        QVERIFY(!status.errorVisible); // the notice sets the text only; the steps decide visibility
    });
    QCOMPARE(status.statusH, QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!status.errorVisible);
    QVERIFY(status.errorText.contains("locked by policy"));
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
    QCOMPARE(status.statusH, QString("Run Stopped, Connection Dropped From: 127.0.0.1 Error: %1").arg(int(PopServerRefused)));
    QVERIFY(status.errorText.contains("no TOP today"));
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3); // the deletion marked in the run was not made final
    QCOMPARE(status.yields, 1);
}

QTEST_GUILESS_MAIN(TstRunFrame)
#include "tst_runframe.moc"
