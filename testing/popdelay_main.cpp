// A delaying proxy for benchmarks: it listens on 127.0.0.1 and forwards every connection to a
// port on 127.0.0.1, holding the bytes of each direction for the same time, so that a session
// through it has a round trip of twice that time. Only loopback addresses are ever used.
//
//   popdelay TARGET_PORT ONE_WAY_MS [LISTEN_PORT] [KIB_PER_SECOND]
//
// Prints "listening PORT" once it listens, then runs until it is killed. Bytes are read as soon
// as they arrive, so the delay is pure latency; with KIB_PER_SECOND, each direction also passes
// no more than that many KiB a second (a slow line, for tests whose session must last).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

// One direction of one connection.
class Direction : public QObject {
public:
    Direction(QTcpSocket* from, QTcpSocket* to, qint64 delayNs, double bytesPerNs, const QElapsedTimer& clock,
              QObject* parent)
        : QObject(parent)
        , m_from(from)
        , m_to(to)
        , m_delayNs(delayNs)
        , m_bytesPerNs(bytesPerNs)
        , m_clock(clock)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Direction::release);
        connect(from, &QTcpSocket::readyRead, this, &Direction::take);
    }

    void take()
    {
        const QByteArray bytes = m_from->readAll();
        if (bytes.isEmpty())
            return;
        qint64 releaseNs = m_clock.nsecsElapsed() + m_delayNs;
        if (m_bytesPerNs > 0) {
            // A slow line: each piece waits for the one before to have passed.
            releaseNs = std::max(releaseNs, m_lineFreeNs);
            m_lineFreeNs = releaseNs + qint64(double(bytes.size()) / m_bytesPerNs);
        }
        m_held.push_back({releaseNs, bytes});
        schedule();
    }

    // The far end closed: once what it sent is through, close this direction's target too.
    void fromClosed()
    {
        take();
        m_closing = true;
        schedule();
    }

private:
    void schedule()
    {
        if (m_timer.isActive())
            return;
        if (m_held.empty()) {
            if (m_closing && m_to)
                m_to->disconnectFromHost();
            return;
        }
        const qint64 waitNs = m_held.front().first - m_clock.nsecsElapsed();
        m_timer.start(waitNs <= 0 ? 0 : int((waitNs + 999999) / 1000000));
    }

    void release()
    {
        const qint64 now = m_clock.nsecsElapsed();
        while (!m_held.empty() && m_held.front().first <= now + 200000) {
            if (m_to)
                m_to->write(m_held.front().second);
            m_held.pop_front();
        }
        if (m_to)
            m_to->flush();
        schedule();
    }

    QPointer<QTcpSocket> m_from, m_to;
    qint64 m_delayNs;
    double m_bytesPerNs = 0; // 0: no limit
    qint64 m_lineFreeNs = 0; // when the slow line has passed what it took so far
    const QElapsedTimer& m_clock;
    QTimer m_timer;
    std::deque<std::pair<qint64, QByteArray>> m_held;
    bool m_closing = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool okPort = false, okDelay = false;
    const quint16 target = args.value(1).toUShort(&okPort);
    const double oneWayMs = args.value(2).toDouble(&okDelay);
    const quint16 listenPort = args.value(3).toUShort();
    const double kibPerSecond = args.value(4).toDouble();
    if (!okPort || !okDelay || oneWayMs < 0 || kibPerSecond < 0) {
        std::fprintf(stderr, "usage: popdelay TARGET_PORT ONE_WAY_MS [LISTEN_PORT] [KIB_PER_SECOND]\n");
        return 2;
    }
    const double bytesPerNs = kibPerSecond * 1024 / 1e9;
    QElapsedTimer clock;
    clock.start();
    const qint64 delayNs = qint64(oneWayMs * 1e6);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(client);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto* up = new Direction(client, upstream, delayNs, bytesPerNs, clock, client);
            auto* down = new Direction(upstream, client, delayNs, bytesPerNs, clock, client);
            QObject::connect(upstream, &QTcpSocket::connected, up, [upstream, up] {
                upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                up->take(); // what the client sent before the target answered the connect
            });
            QObject::connect(client, &QTcpSocket::disconnected, up, &Direction::fromClosed);
            QObject::connect(upstream, &QTcpSocket::disconnected, down, &Direction::fromClosed);
            // A target that closes after its last bytes (QUIT) only ends the direction once they
            // are through; one that never answered the connect ends the client's at once.
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
                if (upstream->error() != QAbstractSocket::RemoteHostClosedError)
                    client->disconnectFromHost();
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater, Qt::QueuedConnection);
            upstream->connectToHost(QHostAddress::LocalHost, target);
        }
    });
    if (!server.listen(QHostAddress::LocalHost, listenPort)) {
        std::fprintf(stderr, "popdelay: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
