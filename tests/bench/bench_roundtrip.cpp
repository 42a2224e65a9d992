// The sweep and the purge at a distance: a private Dovecot on 127.0.0.1 behind the delaying proxy
// (testing/popdelay, which holds the bytes of each direction for half the round trip), swept of
// its bounces by Skelby's window (offscreen), by the component's bare loop (pipelined as the sweep
// is, no log, no window), by the component one command at a time (as before pipelining), by
// Python's poplib and by a minimal pipelined client (pop_floor, the floor), and purged by
// Quassel's window; Debian's mpop, where installed, downloads and deletes the same messages as a
// reference. Prints each median and the ratios of each round, then a table. Not a test:
// scripts/bench-roundtrip.sh builds and runs it.
//
//   bench_roundtrip [messages] [rounds] [round trips in ms, plain] [round trips in ms, TLS]
//                   (2000, 3, "0,10,50,100" and "0" when not given)
//
// The clients that wait a round trip for every command (poplib, the component one command at a
// time) sweep only the first 100 messages at round trips above 0, and their figure is that
// time scaled to the whole mailbox (marked "~").
#include "BenchSweeps.h"
#include "DovecotFixture.h"
#include "PurgerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

using namespace mailshell;
using namespace mstest;

namespace {

constexpr int kSlowCount = 100;

QString programFolderOf(const char* name)
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& dir : {here, here + QStringLiteral("/../bin"), here + QStringLiteral("/../testing")})
        if (QFileInfo(dir + u'/' + QLatin1String(name)).isExecutable())
            return QDir(dir).absoluteFilePath(QLatin1String(name));
    return {};
}

BenchFigure skelbyWindow(const BenchTarget& target, int count, int)
{
    return benchSkelbyWindow(target, count);
}

// The console program's sweep, the real executable in a program folder of its own, timed from its
// start to its end (its start, its final session that finds the mailbox empty, and its summary
// included); with `words` added ("--max-rounds 1": one session only).
BenchFigure consoleRun(const BenchTarget& target, int count, const QStringList& words)
{
    static const QString program = programFolderOf("mailtool");
    QTemporaryDir folder;
    if (!QFile::copy(program, folder.filePath(QStringLiteral("mailtool"))))
        return {-1, 0, QStringLiteral("mailtool not copied")};
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    tool.start(folder.filePath(QStringLiteral("mailtool")),
               QStringList{QStringLiteral("sweep"), QStringLiteral("--server"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--user"), kBenchUser, QStringLiteral("--port"), target.portText(),
                           QStringLiteral("--password-stdin"), QStringLiteral("--json")} +
                   words);
    tool.write(kBenchPassword.toUtf8() + '\n');
    tool.closeWriteChannel();
    if (!tool.waitForFinished(900000) || tool.exitCode() != 0)
        return {-1, 0, QStringLiteral("mailtool failed: ") + QString::fromLocal8Bit(tool.readAllStandardError())};
    BenchFigure figure{timer.nsecsElapsed() / 1e9, 0, {}};
    const QJsonObject summary = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    figure.swept = summary.value(QStringLiteral("deleted")).toInt();
    if (figure.swept != count)
        figure.problem = QStringLiteral("mailtool swept %1 of %2 messages").arg(figure.swept).arg(count);
    return figure;
}

BenchFigure consoleSweep(const BenchTarget& target, int count, int)
{
    return consoleRun(target, count, {});
}

BenchFigure consoleOneSession(const BenchTarget& target, int count, int)
{
    return consoleRun(target, count, {QStringLiteral("--max-rounds"), QStringLiteral("1")});
}

BenchFigure quasselWindow(const BenchTarget& target, int count, int)
{
    QTemporaryDir folder;
    setProgramPlace(folder.path(), QStringLiteral("Quassel"));
    purgers::PurgerWindow w(purgers::kQuassel);
    const BenchFigure figure = benchWindowRun(w, w.lbl_StatusD, target, count);
    setProgramPlace({}, {});
    return figure;
}

// The component as the sweep drives it, without log and window: TOPs queued ahead within the
// listing, each DELE queued once its TOP was read, the deletions' answers taken when due.
BenchFigure barePipelined(const BenchTarget& target, int count, int)
{
    PopClient client;
    benchSetUp(client, target);
    QElapsedTimer timer;
    timer.start();
    if (int rc = client.Connect())
        return {-1, 0, QStringLiteral("connect failed: %1 %2").arg(rc).arg(client.lastFailureText())};
    const int n = client.MessageCount();
    client.setMessageNumber(1);
    client.MessageSize(); // the one LIST, before anything is queued
    const int ahead = client.limits().inFlight.commands / 4;
    QList<int> unanswered;
    int queuedTop = 0;
    qint64 lines = 0;
    auto answer = [&](bool all) {
        while (!unanswered.isEmpty() && (all || client.nextQueued().isEmpty() ||
                                         client.nextQueued() == "DELE " + QByteArray::number(unanswered.first())))
            if (client.DeleteMessage(unanswered.takeFirst()) != 0)
                return false;
        return true;
    };
    for (int m = 1; m <= n; ++m) {
        if (!answer(false))
            return {-1, 0, QStringLiteral("a DELE failed")};
        lines += benchTop(client, m);
        (void)client.queueCommand("DELE " + QByteArray::number(m));
        unanswered << m;
        if (client.pipelining())
            for (queuedTop = std::max(queuedTop, m); queuedTop < std::min(n, m + ahead);)
                (void)client.queueCommand("TOP " + QByteArray::number(++queuedTop) + " 70");
    }
    if (!answer(true))
        return {-1, 0, QStringLiteral("a DELE failed")};
    if (int rc = client.Disconnect())
        return {-1, 0, QStringLiteral("QUIT failed: %1").arg(rc)};
    BenchFigure figure{timer.nsecsElapsed() / 1e9, n, {}};
    if (n != count || lines == 0)
        figure.problem = QStringLiteral("swept %1 of %2 messages").arg(n).arg(count);
    return figure;
}

BenchFigure floorClient(const BenchTarget& target, int count, int)
{
    static const QString program = programFolderOf("pop_floor");
    QStringList args{QStringLiteral("127.0.0.1"), QString::number(target.port), kBenchUser, kBenchPassword};
    if (target.tls)
        args << QStringLiteral("--tls") << target.caFile;
    QProcess floor;
    floor.start(program, args);
    if (!floor.waitForFinished(900000) || floor.exitCode() != 0)
        return {-1, 0, QStringLiteral("pop_floor failed: ") + QString::fromLocal8Bit(floor.readAllStandardError())};
    const QList<QByteArray> words = floor.readAllStandardOutput().trimmed().split(' ');
    BenchFigure figure{words.value(1).toDouble(), words.value(0).toInt(), {}};
    if (figure.swept != count)
        figure.problem = QStringLiteral("pop_floor swept %1 of %2 messages").arg(figure.swept).arg(count);
    return figure;
}

// mpop downloads every message whole (RETR) into an mbox file and deletes it; timed from its
// start to its end.
BenchFigure mpop(const BenchTarget& target, int count, int)
{
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("mpop"));
    QTemporaryDir folder;
    QStringList args{QStringLiteral("--host=127.0.0.1"),
                     QStringLiteral("--port=%1").arg(target.port),
                     QStringLiteral("--auth=user"),
                     QStringLiteral("--user=") + kBenchUser,
                     QStringLiteral("--passwordeval=echo ") + kBenchPassword,
                     QStringLiteral("--only-new=off"),
                     QStringLiteral("--keep=off"),
                     QStringLiteral("--received-header=off"),
                     QStringLiteral("--timeout=60"),
                     QStringLiteral("--uidls-file=") + folder.filePath(QStringLiteral("uidls")),
                     QStringLiteral("--delivery=mbox,") + folder.filePath(QStringLiteral("mbox")),
                     QStringLiteral("-q")};
    if (target.tls)
        args << QStringLiteral("--tls=on") << QStringLiteral("--tls-starttls=off")
             << QStringLiteral("--tls-trust-file=") + target.caFile;
    else
        args << QStringLiteral("--tls=off");
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(900000) || process.exitCode() != 0)
        return {-1, 0,
                QStringLiteral("mpop failed: ") +
                    QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())};
    return {timer.nsecsElapsed() / 1e9, count, {}};
}

// The delaying proxy in front of Dovecot's port, for one round trip.
class Proxy {
public:
    Proxy(quint16 targetPort, double roundTripMs)
    {
        m_process.start(programFolderOf("popdelay"), {QString::number(targetPort), QString::number(roundTripMs / 2)});
        if (m_process.waitForReadyRead(10000))
            m_port = QByteArray(m_process.readLine()).trimmed().split(' ').value(1).toUShort();
    }
    ~Proxy()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

struct Client {
    const char* key;
    const char* name;
    BenchFigure (*run)(const BenchTarget&, int, int);
    bool slow; // waits a round trip a command: swept in part at a distance
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    auto trips = [](const char* text) {
        QList<double> list;
        for (const QByteArray& word : QByteArray(text).split(','))
            if (!word.trimmed().isEmpty())
                list << word.trimmed().toDouble();
        return list;
    };
    const QList<double> plainTrips = trips(argc > 3 ? argv[3] : "0,10,50,100");
    const QList<double> tlsTrips = trips(argc > 4 ? argv[4] : "0");
    if (!DovecotFixture::available()) {
        std::fprintf(stderr, "Dovecot is not installed (scripts/install-deps.sh test installs it)\n");
        return 2;
    }
    if (programFolderOf("popdelay").isEmpty() || programFolderOf("pop_floor").isEmpty()) {
        std::fprintf(stderr, "popdelay or pop_floor not built (scripts/bench-roundtrip.sh builds them)\n");
        return 2;
    }
    DovecotFixture server;
    if (!server.start({{kBenchUser, kBenchPassword, {}}}, DovecotFixture::Cert::Valid, true)) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(server.errorText()));
        return 2;
    }
    const QList<QByteArray> messages = benchMailbox(count);
    QList<Client> clients = {
        {"window", "Skelby's window", skelbyWindow, false},
        {"console", "mailtool sweep (a process)", consoleSweep, false},
        {"console1", "mailtool, one session", consoleOneSession, false},
        {"bare", "component, pipelined", barePipelined, false},
        {"floor", "minimal pipelined client", floorClient, false},
        {"quassel", "Quassel's window (purge)", quasselWindow, false},
        {"poplib", "Python poplib", benchPoplib, true},
        {"single", "component, one at a time", benchOneAtATime, true},
    };
    const bool haveMpop = !QStandardPaths::findExecutable(QStringLiteral("mpop")).isEmpty();
    if (haveMpop)
        clients << Client{"mpop", "mpop (RETR + DELE)", mpop, false};
    // BENCH_ONLY=window,floor: only those clients (for a quick look; the table needs them all).
    if (const QStringList only = qEnvironmentVariable("BENCH_ONLY").split(u',', Qt::SkipEmptyParts); !only.isEmpty())
        clients.removeIf([&](const Client& c) { return !only.contains(QLatin1String(c.key)); });
    std::printf("%d bounces of %lld bytes on average, a private Dovecot on 127.0.0.1, %d rounds each, medians%s\n",
                count, qlonglong(messages.join().size() / messages.size()), rounds,
                haveMpop ? "" : "; mpop not installed");

    struct Row {
        QString label;
        double measuredTripMs = 0;
        std::map<QString, double> seconds; // by client key
        std::map<QString, bool> scaled;
        std::map<QString, double> ratios; // medians of the rounds' ratios
    };
    QList<Row> table;
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(server.caFile()));
    for (const bool tls : {false, true}) {
        for (const double trip : tls ? tlsTrips : plainTrips) {
            const quint16 dovecotPort = tls ? server.pop3sPort() : server.pop3Port();
            std::unique_ptr<Proxy> proxy;
            BenchTarget target{dovecotPort, tls, server.caFile()};
            if (trip > 0) {
                proxy = std::make_unique<Proxy>(dovecotPort, trip);
                if (!proxy->port()) {
                    std::fprintf(stderr, "the proxy did not start\n");
                    return 1;
                }
                target.port = proxy->port();
            }
            Row row;
            row.label = QStringLiteral("%1, %2 ms").arg(tls ? "TLS" : "plain").arg(trip);
            {
                // The round trip the proxy really gives: the floor client's NOOPs.
                QStringList args{QStringLiteral("127.0.0.1"), QString::number(target.port), kBenchUser, kBenchPassword};
                if (tls)
                    args << QStringLiteral("--tls") << server.caFile();
                QProcess probe;
                probe.start(programFolderOf("pop_floor"), args << QStringLiteral("--probe"));
                probe.waitForFinished(60000);
                row.measuredTripMs = probe.readAllStandardOutput().trimmed().toDouble();
            }
            const int limit = trip > 0 ? std::min(count, kSlowCount) : count;
            std::map<QString, QList<double>> times;
            for (int round = 0; round < rounds; ++round) {
                // Each round starts with another client, so that none always runs first.
                for (int k = 0; k < clients.size(); ++k) {
                    const Client& client = clients[(round + k) % clients.size()];
                    server.setMessages(kBenchUser, messages);
                    const BenchFigure figure = client.run(target, count, limit);
                    if (figure.seconds < 0 || !figure.problem.isEmpty()) {
                        std::fprintf(stderr, "%s, %s: %s\n", qPrintable(row.label), client.name,
                                     qPrintable(figure.problem));
                        return 1;
                    }
                    const bool partial = figure.swept < count;
                    times[QLatin1String(client.key)] << figure.seconds * count / std::max(1, figure.swept);
                    row.scaled[QLatin1String(client.key)] = partial;
                    if (!partial && !server.messages(kBenchUser).isEmpty()) {
                        std::fprintf(stderr, "%s, %s: the mailbox was not emptied\n", qPrintable(row.label),
                                     client.name);
                        return 1;
                    }
                }
            }
            for (const auto& [key, list] : times)
                row.seconds[key] = benchMedian(list);
            // Ratios within each round, where the clients shared the machine's load of that moment.
            auto ratio = [&](const QString& name, const QString& a, const QString& b) {
                QList<double> list;
                for (int round = 0; round < rounds; ++round)
                    if (times.count(a) && times.count(b))
                        list << times[a][round] / times[b][round];
                if (!list.isEmpty())
                    row.ratios[name] = benchMedian(list);
            };
            ratio(QStringLiteral("window/floor"), QStringLiteral("window"), QStringLiteral("floor"));
            ratio(QStringLiteral("poplib/window"), QStringLiteral("poplib"), QStringLiteral("window"));
            ratio(QStringLiteral("window/bare"), QStringLiteral("window"), QStringLiteral("bare"));
            ratio(QStringLiteral("console/window"), QStringLiteral("console"), QStringLiteral("window"));
            if (haveMpop)
                ratio(QStringLiteral("window/mpop"), QStringLiteral("window"), QStringLiteral("mpop"));
            std::printf("%s (measured round trip %.1f ms):\n", qPrintable(row.label), row.measuredTripMs);
            for (const Client& client : std::as_const(clients)) {
                const double s = row.seconds[QLatin1String(client.key)];
                std::printf("  %-28s %9.3f s %s %8.0f messages/s\n", client.name, s,
                            row.scaled[QLatin1String(client.key)] ? "~" : " ", count / s);
            }
            for (const auto& [name, value] : row.ratios)
                std::printf("  %-28s %9.2f\n", qPrintable(name), value);
            std::fflush(stdout);
            table << row;
        }
    }

    std::printf("\n| round trip | Skelby | mailtool | component | floor | Quassel | poplib | one at a time |%s "
                "window/floor | poplib/window | mailtool/window |%s\n",
                haveMpop ? " mpop |" : "", haveMpop ? " window/mpop |" : "");
    std::printf("|---|---|---|---|---|---|---|---|%s---|---|---|%s\n", haveMpop ? "---|" : "", haveMpop ? "---|" : "");
    for (const Row& row : std::as_const(table)) {
        auto ratioOf = [&](const char* name) {
            const auto it = row.ratios.find(QLatin1String(name));
            return it == row.ratios.end() ? -1.0 : it->second;
        };
        auto cell = [&](const char* key) {
            if (!row.seconds.count(QLatin1String(key)))
                return QStringLiteral("-");
            const double s = row.seconds.at(QLatin1String(key));
            return QStringLiteral("%1%2 s")
                .arg(row.scaled.at(QLatin1String(key)) ? "~" : "")
                .arg(s, 0, 'f', s < 10 ? 2 : 1);
        };
        std::printf("| %s (%.1f) | %s | %s | %s | %s | %s | %s | %s |%s %.2f | %.2f | %.2f |%s\n",
                    qPrintable(row.label), row.measuredTripMs, qPrintable(cell("window")), qPrintable(cell("console")),
                    qPrintable(cell("bare")), qPrintable(cell("floor")), qPrintable(cell("quassel")),
                    qPrintable(cell("poplib")), qPrintable(cell("single")),
                    haveMpop ? qPrintable(QStringLiteral(" %1 |").arg(cell("mpop"))) : "", ratioOf("window/floor"),
                    ratioOf("poplib/window"), ratioOf("console/window"),
                    haveMpop ? qPrintable(QStringLiteral(" %1 |").arg(ratioOf("window/mpop"), 0, 'f', 2)) : "");
    }
    std::printf(
        "\nTargets: at 50 ms Skelby at most 10 s and Quassel at most 3 s; at every round trip Skelby no slower "
        "than mpop (window/mpop at most 1); on loopback poplib/window at least 2 and window/floor at most 2.\n");
    return 0;
}
