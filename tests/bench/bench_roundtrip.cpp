// The sweep and the purge at a distance: private Dovecots on 127.0.0.1 (one plain POP3 without TLS,
// one implicit TLS) behind the delaying proxy (testing/popdelay, which holds the bytes of each
// direction for half the round trip), swept of their bounces by Skelby's window (offscreen), by the
// component's bare loop (pipelined as the sweep is, no log, no window), by the component one
// command at a time (as before pipelining), by Python's poplib and by a minimal client that sends
// every command at once (pop_floor, the floor), and purged by Quassel's window; Debian's mpop,
// where installed, downloads and deletes the same messages as a reference. Prints each median, the
// ratios of each round and the least time the round trips and bytes allow, then a table, then the
// peak memory of Skelby's and Quassel's processes. Not a test: scripts/bench-roundtrip.sh builds and
// runs it.
//
//   bench_roundtrip [messages] [rounds] [round trips in ms, plain] [round trips in ms, TLS]
//                   (2000, 3, "0,10,50,100" and "0,10,50,100" when not given)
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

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

// The component as the sweep drives it, without log and window: TOPs queued ahead for half the
// session's window, each DELE queued once its TOP was read, the deletions' answers taken when due.
BenchFigure barePipelined(const BenchTarget& target, int count, int)
{
    PopClient client;
    benchSetUp(client, target);
    client.setListAhead(true);
    QElapsedTimer timer;
    timer.start();
    if (int rc = client.Connect())
        return {-1, 0, QStringLiteral("connect failed: %1 %2").arg(rc).arg(client.lastFailureText())};
    const int n = client.MessageCount();
    client.setMessageNumber(1);
    client.MessageSize(); // the one LIST, before anything is queued
    QList<PopTicket> unanswered;
    std::deque<PopTicket> tops; // the TOPs queued ahead, of the messages after the last one read
    int queuedTop = 0;
    qint64 lines = 0;
    auto answer = [&](bool all) {
        while (!unanswered.isEmpty() && (all || client.queuedCommands() == 0 || client.replyDue(unanswered.first())))
            if (client.DeleteMessage(unanswered.takeFirst()) != 0)
                return false;
        return true;
    };
    for (int m = 1; m <= n; ++m) {
        if (!answer(false))
            return {-1, 0, QStringLiteral("a DELE failed")};
        if (client.pipelining())
            for (queuedTop = std::max(queuedTop, m - 1); queuedTop < std::min(n, m + client.window() / 2 - 1);)
                tops.push_back(client.queueCommand(benchTopCommand(++queuedTop)));
        std::optional<PopTicket> top;
        if (!tops.empty()) {
            top = tops.front();
            tops.pop_front();
        }
        lines += benchTop(client, m, top);
        unanswered << client.queueDeletion(m);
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
    QStringList args{QStringLiteral("127.0.0.1"),
                     QString::number(target.port),
                     kBenchUser,
                     kBenchPassword,
                     QStringLiteral("--lines"),
                     QString::number(skelby::kReportLineBudget)};
    if (target.tls)
        args << QStringLiteral("--tls") << target.caFile;
    QProcess floor;
    floor.start(program, args);
    if (!floor.waitForFinished(900000) || floor.exitCode() != 0)
        return {-1, 0, QStringLiteral("pop_floor failed: ") + QString::fromLocal8Bit(floor.readAllStandardError())};
    const QList<QByteArray> words = floor.readAllStandardOutput().trimmed().split(' ');
    BenchFigure figure{words.value(1).toDouble(), words.value(0).toInt(), {}};
    figure.bytes = words.value(2).toLongLong() + words.value(3).toLongLong();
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

// The delaying proxy in front of a port on 127.0.0.1, for one round trip.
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

// The rate at which the proxy passes bytes on (bytes a second): 32 MiB sent through it to a sink on
// 127.0.0.1, timed from the first byte received to the last, so that its delay does not count.
double proxyRate()
{
    constexpr qint64 kBytes = 32LL << 20;
    QTcpServer sink;
    if (!sink.listen(QHostAddress::LocalHost))
        return 0;
    Proxy proxy(sink.serverPort(), 0);
    if (!proxy.port())
        return 0;
    QElapsedTimer clock;
    qint64 received = 0, firstNs = -1, lastNs = 0;
    QEventLoop loop;
    QObject::connect(&sink, &QTcpServer::newConnection, &loop, [&] {
        QTcpSocket* in = sink.nextPendingConnection();
        QObject::connect(in, &QTcpSocket::readyRead, &loop, [&, in] {
            if (firstNs < 0)
                firstNs = clock.nsecsElapsed();
            received += in->readAll().size();
            lastNs = clock.nsecsElapsed();
            if (received >= kBytes)
                loop.quit();
        });
    });
    QTcpSocket out;
    clock.start();
    out.connectToHost(QHostAddress::LocalHost, proxy.port());
    if (!out.waitForConnected(5000))
        return 0;
    out.write(QByteArray(kBytes, 'x'));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return received >= kBytes && lastNs > firstNs ? double(received) * 1e9 / double(lastNs - firstNs) : 0;
}

// A mail tool's executable swept or purged the mailbox in a process of its own (copied into a
// temporary program folder, GO pressed by MAILSHELL_PROBE_TRIGGER): its peak resident memory in KiB
// (VmHWM), or the problem.
struct ProcessFigure {
    long peakKb = -1;
    QString problem;
};

ProcessFigure runProgram(const QString& name, const BenchTarget& target)
{
    const QString program = programFolderOf(name.toLatin1().constData());
    QTemporaryDir folder;
    const QString copy = folder.filePath(name);
    if (program.isEmpty() || !QFile::copy(program, copy))
        return {-1, name + QStringLiteral(" not found beside the benchmark")};
    QDir(folder.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString probe = folder.filePath(QStringLiteral("probe"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("MAILSHELL_PROBE_FILE"), probe);
    env.insert(QStringLiteral("MAILSHELL_PROBE_TRIGGER"), QStringLiteral("cmd_GO,close"));
    // Plain POP3: no CA file of the user's own, whose system store a program would read ahead.
    env.remove(QStringLiteral("MAILSHELL_CA_FILE"));
    const QList<QByteArray> argBytes = {QFile::encodeName(copy), "127.0.0.1", kBenchUser.toUtf8(),
                                        kBenchPassword.toUtf8(), target.portText().toUtf8()};
    std::vector<char*> argv;
    for (const QByteArray& a : argBytes)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    QList<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes << e.toLocal8Bit();
    std::vector<char*> envp;
    for (const QByteArray& e : envBytes)
        envp.push_back(const_cast<char*>(e.constData()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return {-1, QStringLiteral("cannot start ") + name};
    // The kernel's high-water mark of the process's resident memory, looked at until it ends (it
    // only grows, so the last look is the peak): the spawn's own usage would count the memory of the
    // benchmark it was spawned from.
    long peakKb = -1;
    int status = 0;
    for (;;) {
        QFile statusFile(QStringLiteral("/proc/%1/status").arg(pid));
        if (statusFile.open(QIODevice::ReadOnly))
            for (const QByteArray& line : statusFile.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakKb = std::max(peakKb, line.mid(6).trimmed().split(' ').constFirst().toLong());
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            return {-1, name + QStringLiteral(" was lost")};
        QThread::msleep(2);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, name + QStringLiteral(" did not end normally")};
    QFile file(probe);
    (void)file.open(QIODevice::ReadOnly);
    const QByteArray report = file.readAll();
    if (!report.contains("Normally Disconnected From"))
        return {-1, name + QStringLiteral(" did not end its run normally: ") + QString::fromUtf8(report.right(300))};
    return {peakKb, {}};
}

struct Client {
    const char* key;
    const char* name;
    BenchFigure (*run)(const BenchTarget&, int, int);
    bool slow; // waits a round trip a command: swept in part at a distance
};

// The round trips a session needs at the least: the greeting's half, the login with STAT, the
// TOPs, the DELEs with QUIT; over TLS the handshake's one and a half before the greeting (TLS 1.3,
// the server greeting once the client's Finished is in).
double leastRoundTrips(bool tls)
{
    return tls ? 5.0 : 3.5;
}

// A fresh process's first TLS connection against its second, both logged in and out over implicit
// TLS to 127.0.0.1:PORT with MAILSHELL_CA_FILE named (as a user with a CA of their own has it): the
// component made at the start, the first Connect `delayMs` later (0: at once, as a script's; 300: as
// an operator's click). Prints the two times in milliseconds.
int tlsFirstChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PopClient client;
    client.setTimeLimit(60);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(QString::fromLatin1(argv[2]) + QStringLiteral("/tls"));
    client.setLoginName(kBenchUser);
    client.setLoginPassword(kBenchPassword);
    QThread::msleep(std::strtoul(argv[3], nullptr, 10));
    double ms[2] = {};
    for (double& each : ms) {
        QElapsedTimer timer;
        timer.start();
        if (client.Connect() != 0 || client.Disconnect() != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(client.lastFailureText()));
            return 1;
        }
        each = timer.nsecsElapsed() / 1e6;
    }
    std::printf("%.2f %.2f\n", ms[0], ms[1]);
    return 0;
}

// What the first TLS connection of a process costs beyond the next one's, the medians of `rounds`
// processes for each delay before it.
void measureFirstTls(quint16 tlsPort, const QString& caFile, int rounds)
{
    for (const int delayMs : {0, 300}) {
        QList<double> firsts, seconds, extras;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MAILSHELL_CA_FILE"), caFile);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--tls-first-child"), QString::number(tlsPort), QString::number(delayMs)});
            if (!child.waitForFinished(60000) || child.exitCode() != 0) {
                std::fprintf(stderr, "the first-connection child failed: %s\n",
                             child.readAllStandardError().constData());
                return;
            }
            const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
            firsts << words.value(0).toDouble();
            seconds << words.value(1).toDouble();
            extras << words.value(0).toDouble() - words.value(1).toDouble();
        }
        std::printf("First TLS connection (login and QUIT, CA file named), the first Connect %d ms after the start: "
                    "%.1f ms, the next %.1f ms: %.1f ms more (medians of %d processes)\n",
                    delayMs, benchMedian(firsts), benchMedian(seconds), benchMedian(extras), rounds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--tls-first-child"))
        return tlsFirstChild(argc, argv);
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
    const QList<double> tlsTrips = trips(argc > 4 ? argv[4] : "0,10,50,100");
    if (!DovecotFixture::available()) {
        std::fprintf(stderr, "Dovecot is not installed (scripts/install-deps.sh test installs it)\n");
        return 2;
    }
    if (programFolderOf("popdelay").isEmpty() || programFolderOf("pop_floor").isEmpty()) {
        std::fprintf(stderr, "popdelay or pop_floor not built (scripts/bench-roundtrip.sh builds them)\n");
        return 2;
    }
    // Plain POP3 on a server without TLS (a bare port would otherwise take STLS), implicit TLS on
    // another. Both offer PLAIN alone, which logs in with one round trip as the floor's USER and
    // PASS do; SCRAM's challenges would add two.
    DovecotFixture plainServer, tlsServer;
    plainServer.setMechanisms(QStringLiteral("plain"));
    tlsServer.setMechanisms(QStringLiteral("plain"));
    if (!plainServer.start({{kBenchUser, kBenchPassword, {}}}, DovecotFixture::Cert::Valid, false) ||
        !tlsServer.start({{kBenchUser, kBenchPassword, {}}}, DovecotFixture::Cert::Valid, true)) {
        std::fprintf(stderr, "Dovecot did not start: %s %s\n", qPrintable(plainServer.errorText()),
                     qPrintable(tlsServer.errorText()));
        return 2;
    }
    const QList<QByteArray> messages = benchMailbox(count);
    QList<Client> clients = {
        {"window", "Skelby's window", skelbyWindow, false},
        {"console", "mailtool sweep (a process)", consoleSweep, false},
        {"console1", "mailtool, one session", consoleOneSession, false},
        {"bare", "component, pipelined", barePipelined, false},
        {"floor", "floor (every command at once)", floorClient, false},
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
    const double rate = proxyRate();
    std::printf("%d bounces of %lld bytes on average, TOP n %d; a private Dovecot on 127.0.0.1 (login with PLAIN); "
                "%d rounds each, interleaved, medians; the proxy passes %.0f MB/s%s\n",
                count, qlonglong(messages.join().size() / messages.size()), skelby::kReportLineBudget, rounds,
                rate / 1e6, haveMpop ? "" : "; mpop not installed");

    struct Row {
        QString label;
        bool tls = false;
        double measuredTripMs = 0;
        double limitSeconds = 0;
        std::map<QString, double> seconds; // by client key
        std::map<QString, bool> scaled;
        std::map<QString, double> ratios; // medians of the rounds' ratios
    };
    QList<Row> table;
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(tlsServer.caFile()));
    for (const bool tls : {false, true}) {
        DovecotFixture& server = tls ? tlsServer : plainServer;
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
            row.tls = tls;
            row.label = QStringLiteral("%1 ms, %2").arg(trip).arg(tls ? "TLS" : "plain");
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
            QList<qint64> floorBytes;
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
                    if (figure.bytes > 0)
                        floorBytes << figure.bytes;
                    if (!partial && !server.messages(kBenchUser).isEmpty()) {
                        std::fprintf(stderr, "%s, %s: the mailbox was not emptied\n", qPrintable(row.label),
                                     client.name);
                        return 1;
                    }
                }
            }
            for (const auto& [key, list] : times)
                row.seconds[key] = benchMedian(list);
            const double bytes = floorBytes.isEmpty() ? 0 : double(floorBytes.first());
            row.limitSeconds = leastRoundTrips(tls) * row.measuredTripMs / 1000 + (rate > 0 ? bytes / rate : 0);
            // Ratios within each round, where the clients shared the machine's load of that moment.
            auto ratio = [&](const QString& name, const QString& a, const QString& b) {
                QList<double> list;
                for (int round = 0; round < rounds; ++round)
                    if (times.count(a) && times.count(b))
                        list << times[a][round] / times[b][round];
                if (!list.isEmpty())
                    row.ratios[name] = benchMedian(list);
            };
            ratio(QStringLiteral("Skelby/floor"), QStringLiteral("window"), QStringLiteral("floor"));
            ratio(QStringLiteral("Quassel/floor"), QStringLiteral("quassel"), QStringLiteral("floor"));
            ratio(QStringLiteral("poplib/Skelby"), QStringLiteral("poplib"), QStringLiteral("window"));
            ratio(QStringLiteral("Skelby/component"), QStringLiteral("window"), QStringLiteral("bare"));
            ratio(QStringLiteral("mailtool/Skelby"), QStringLiteral("console"), QStringLiteral("window"));
            if (haveMpop)
                ratio(QStringLiteral("Skelby/mpop"), QStringLiteral("window"), QStringLiteral("mpop"));
            std::printf("%s (measured round trip %.1f ms, least time %.3f s):\n", qPrintable(row.label),
                        row.measuredTripMs, row.limitSeconds);
            for (const Client& client : std::as_const(clients)) {
                const double s = row.seconds[QLatin1String(client.key)];
                std::printf("  %-30s %9.3f s %s %8.0f messages/s\n", client.name, s,
                            row.scaled[QLatin1String(client.key)] ? "~" : " ", count / s);
            }
            for (const auto& [name, value] : row.ratios)
                std::printf("  %-30s %9.2f\n", qPrintable(name), value);
            std::fflush(stdout);
            table << row;
        }
    }

    std::printf("\n| round trip | least time | floor | Skelby | Skelby / floor | Quassel | Quassel / floor | mailtool "
                "| mailtool / Skelby | component | poplib | poplib / Skelby | one at a time |%s\n",
                haveMpop ? " mpop |" : "");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|%s\n", haveMpop ? "---|" : "");
    for (const Row& row : std::as_const(table)) {
        auto ratioOf = [&](const char* name) {
            const auto it = row.ratios.find(QLatin1String(name));
            return it == row.ratios.end() ? QStringLiteral("-") : QString::number(it->second, 'f', 2);
        };
        auto cell = [&](const char* key) {
            if (!row.seconds.count(QLatin1String(key)))
                return QStringLiteral("-");
            const double s = row.seconds.at(QLatin1String(key));
            return QStringLiteral("%1%2 s")
                .arg(row.scaled.at(QLatin1String(key)) ? "~" : "")
                .arg(s, 0, 'f', s < 10 ? 2 : 1);
        };
        std::printf("| %s (%.1f) | %.2f s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |%s\n",
                    qPrintable(row.label), row.measuredTripMs, row.limitSeconds, qPrintable(cell("floor")),
                    qPrintable(cell("window")), qPrintable(ratioOf("Skelby/floor")), qPrintable(cell("quassel")),
                    qPrintable(ratioOf("Quassel/floor")), qPrintable(cell("console")),
                    qPrintable(ratioOf("mailtool/Skelby")), qPrintable(cell("bare")), qPrintable(cell("poplib")),
                    qPrintable(ratioOf("poplib/Skelby")), qPrintable(cell("single")),
                    haveMpop ? qPrintable(QStringLiteral(" %1 |").arg(cell("mpop"))) : "");
    }
    std::printf("\nTargets: Skelby and Quassel within 1.5 times the floor at 50 ms and within 2 times at 10 and "
                "100 ms; on loopback no slower than before.\n");

    // BENCH_MEMORY=0 leaves it out: Skelby's and Quassel's executables, each in a process of its own,
    // at the longest plain round trip given.
    if (qEnvironmentVariable("BENCH_MEMORY") != QStringLiteral("0") && !plainTrips.isEmpty()) {
        const double trip = *std::max_element(plainTrips.begin(), plainTrips.end());
        std::unique_ptr<Proxy> proxy;
        BenchTarget target{plainServer.pop3Port(), false, {}};
        if (trip > 0) {
            proxy = std::make_unique<Proxy>(plainServer.pop3Port(), trip);
            target.port = proxy->port();
        }
        for (const char* name : {"Skelby", "Quassel"}) {
            plainServer.setMessages(kBenchUser, messages);
            const ProcessFigure figure = runProgram(QLatin1String(name), target);
            if (!figure.problem.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(figure.problem));
                return 1;
            }
            if (!plainServer.messages(kBenchUser).isEmpty()) {
                std::fprintf(stderr, "%s did not empty the mailbox\n", name);
                return 1;
            }
            std::printf("Peak memory of %s's process, %d messages at %.0f ms: %.1f MiB\n", name, count, trip,
                        double(figure.peakKb) / 1024);
        }
    }
    // BENCH_TLS_FIRST=0 leaves it out.
    if (qEnvironmentVariable("BENCH_TLS_FIRST") != QStringLiteral("0"))
        measureFirstTls(tlsServer.pop3sPort(), tlsServer.caFile(), 5);
    return 0;
}
