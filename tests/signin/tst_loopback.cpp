// The sign-in's loopback listener on a real socket: its start address sends the browser on to the
// authorization request once, and only the request with the sign-in's state ends the wait; every
// other request is refused and the wait goes on.
#include "signin/LoopbackListener.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using mailshell::LoopbackListener;

namespace {

const QByteArray kState = "st-0123456789abcdef";
const QByteArray kAuthorization = "https://id.example.org/authorize?state=st-0123456789abcdef&code_challenge=c1";

QByteArray get(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

struct Answer {
    int status = 0;
    QByteArray location;
};

// One request on a connection of its own, answered by the listener in this thread's event loop.
Answer ask(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    bool written = false;
    while (clock.elapsed() < 5000) {
        if (!written && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            written = true;
        }
        QTest::qWait(5);
        got += socket.readAll();
        // Answered and closed, or refused (a port closed): nothing more comes.
        if (socket.state() == QAbstractSocket::UnconnectedState &&
            (written || socket.error() != QAbstractSocket::UnknownSocketError))
            break;
    }
    Answer answer;
    const QList<QByteArray> head = got.left(got.indexOf("\r\n\r\n")).split('\n');
    answer.status = head.first().split(' ').value(1).toInt();
    for (const QByteArray& line : head)
        if (line.startsWith("Location: "))
            answer.location = line.mid(10).trimmed();
    return answer;
}

} // namespace

class TstLoopback : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
};

void TstLoopback::requests_data()
{
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("outcome"); // "waiting", "code:CODE" or "error:ERROR"
    const QByteArray callback = "/callback?state=" + kState;
    QTest::newRow("the start address sends the browser on, once")
        << QList<QByteArray>{get("/signin"), get("/signin")} << QList<int>{302, 400} << "waiting";
    QTest::newRow("the sign-in's state: the code, and the wait ends")
        << QList<QByteArray>{get("/signin"), get(callback + "&code=c-41")} << QList<int>{302, 200} << "code:c-41";
    QTest::newRow("another state, none, then the sign-in's")
        << QList<QByteArray>{get("/callback?state=st-other&code=c-1"), get("/callback?code=c-2"),
                             get(callback + "&code=c-3")}
        << QList<int>{400, 400, 200} << "code:c-3";
    QTest::newRow("the provider's refusal ends the wait")
        << QList<QByteArray>{get(callback + "&error=access_denied")} << QList<int>{200} << "error:access_denied";
    QTest::newRow("another path, a POST, not HTTP, too long")
        << QList<QByteArray>{get("/other?state=" + kState + "&code=c-5"),
                             "POST " + callback + "&code=c-6 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "hello\r\n\r\n",
                             get("/" + QByteArray(9000, 'x'))}
        << QList<int>{404, 400, 400, 400} << "waiting";
}

void TstLoopback::requests()
{
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, outcome);
    LoopbackListener listener;
    QString why;
    QVERIFY2(listener.listen(&why), qPrintable(why));
    QCOMPARE(listener.startUri(), QStringLiteral("http://127.0.0.1:%1/signin").arg(listener.port()));
    QSignalSpy finished(&listener, &LoopbackListener::finished);
    listener.await(kState, kAuthorization, 20000);
    QList<int> got;
    for (const QByteArray& request : requests) {
        const Answer answer = ask(listener.port(), request);
        got << answer.status;
        if (answer.status == 302)
            QCOMPARE(answer.location, kAuthorization);
        else
            QVERIFY(answer.location.isEmpty());
    }
    QCOMPARE(got, statuses);
    QCOMPARE(listener.refusedRequests(), int(std::count_if(got.begin(), got.end(), [](int s) { return s >= 400; })));
    if (outcome == u"waiting") {
        QTest::qWait(50);
        QVERIFY(listener.waiting());
        QCOMPARE(finished.size(), 0);
        return;
    }
    QTRY_COMPARE(finished.size(), 1);
    const auto ended = finished.first().first().value<LoopbackListener::Outcome>();
    if (outcome.startsWith(u"code:")) {
        QCOMPARE(int(ended.kind), int(LoopbackListener::Outcome::Kind::Code));
        QCOMPARE(ended.code, outcome.mid(5).toLatin1());
    } else {
        QCOMPARE(int(ended.kind), int(LoopbackListener::Outcome::Kind::ProviderError));
        QCOMPARE(ended.error, outcome.mid(6));
    }
    // The port is closed once the wait is over.
    QVERIFY(!listener.waiting());
    QCOMPARE(ask(listener.port(), get("/signin")).status, 0);
}

QTEST_MAIN(TstLoopback)
#include "tst_loopback.moc"
