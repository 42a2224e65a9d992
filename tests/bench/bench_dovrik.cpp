// Dovrik's download of one large message from a private Dovecot on 127.0.0.1: the real window
// (offscreen) against a bare component loop that retrieves the same message in the same run, and
// the peak memory of each, so that a larger message shows whether memory stays flat. Each figure
// comes from a process of its own, which never holds the message whole. Not a test:
// scripts/bench-dovrik.sh builds and runs it.
//
//   bench_dovrik [megabytes ...] [--rounds N]   (20 and 100 MB, 3 rounds when not given)
#include "DovecotFixture.h"
#include "DovrikWindow.h"
#include "core/pop/PopClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace mailshell;
using namespace mstest;

namespace {

const QString kUser = QStringLiteral("downloads");
const QString kPassword = QStringLiteral("collector");

// A message of about `bytes` bytes: a header block and lines of 76 characters.
QByteArray largeMessage(qint64 bytes)
{
    QByteArray message = "From: sender@example.com\nTo: downloads@example.com\nSubject: large\n\n";
    const QByteArray line = QByteArray(76, 'x') + '\n';
    message.reserve(bytes + line.size());
    while (message.size() < bytes)
        message += line;
    return message;
}

// The process's peak resident memory in KiB (VmHWM).
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Child: RETR 1 read to its end in blocks of 1024 characters, the message left on the server.
int bareChild(quint16 port)
{
    QCoreApplication::processEvents();
    PopClient client;
    client.setTimeLimit(360);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(QString::number(port));
    client.setLoginName(kUser);
    client.setLoginPassword(kPassword);
    QElapsedTimer timer;
    timer.start();
    if (client.Connect() != 0)
        return 2;
    client.setMessageNumber(1);
    client.MessageSize();
    client.setCommandMode(false);
    client.setLineMode(false);
    client.RetrieveMessage(1);
    qint64 received = 0;
    for (;;) {
        client.setReadLength(1024);
        client.ReadText();
        received += client.ReadLength();
        if (client.ReadLength() < 1024 || !client.MoreToRead())
            break;
    }
    const bool whole = client.ReplyTerminated();
    client.Disconnect();
    std::printf("%.4f %lld %lld\n", timer.nsecsElapsed() / 1e9, qint64(peakKiB()), qint64(received));
    return whole ? 0 : 3;
}

// Child: Dovrik's window empties the mailbox into the drop folder.
int dovrikChild(quint16 port, const QString& drop)
{
    qputenv("MAILSHELL_DROP_FOLDER", drop.toLocal8Bit());
    dovrik::DovrikWindow w;
    w.show();
    w.readAccountWords(QStringLiteral("127.0.0.1 %1 %2 %3").arg(kUser, kPassword).arg(port));
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    w.cmd_GO->click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QStringList files = QDir(drop).entryList({QStringLiteral("*.MLX")}, QDir::Files);
    const qint64 size = files.size() == 1 ? QFileInfo(QDir(drop).filePath(files.first())).size() : -1;
    std::printf("%.4f %lld %lld\n", seconds, qint64(peakKiB()), size);
    if (w.lbl_StatusH->text() != QStringLiteral("Normally Disconnected From: 127.0.0.1")) {
        std::fprintf(stderr, "%s / %s / %s\n", qPrintable(w.lbl_StatusH->text()), qPrintable(w.lbl_StatusD->text()),
                     qPrintable(w.lbl_StatusE->text()));
        return 3;
    }
    return 0;
}

struct Figure {
    double seconds = -1;
    qint64 peakKiB = -1;
    qint64 bytes = -1;
};

std::optional<Figure> runChild(const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("MAILSHELL_TIME_SCALE"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed (%d)\n", qPrintable(arguments.join(u' ')), child.exitCode());
        return std::nullopt;
    }
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    return Figure{words.value(0).toDouble(), words.value(1).toLongLong(), words.value(2).toLongLong()};
}

template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? T(-1) : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QStringLiteral("--child")) {
        const quint16 port = quint16(args.value(2).toUInt());
        return args.value(1) == QStringLiteral("bare") ? bareChild(port) : dovrikChild(port, args.value(3));
    }
    int rounds = 3;
    QList<int> sizesMB;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--rounds"))
            rounds = args.value(++i).toInt();
        else
            sizesMB << args[i].toInt();
    }
    if (sizesMB.isEmpty())
        sizesMB = {20, 100};
    if (!DovecotFixture::available()) {
        std::fprintf(stderr, "Dovecot is not installed (scripts/install-deps.sh test installs it)\n");
        return 1;
    }
    DovecotFixture server;
    if (!server.start({{kUser, kPassword, {}}}, DovecotFixture::Cert::Valid, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString port = QString::number(server.pop3Port());
    std::printf("Dovrik's download of one message from Dovecot on 127.0.0.1 (plain POP3), median of %d rounds\n",
                rounds);
    std::printf("%8s %12s %12s %12s %10s %14s %14s\n", "size", "bare s", "Dovrik s", "bare MB/s", "Dovrik/bare",
                "bare peak MB", "Dovrik peak MB");
    for (int mb : sizesMB) {
        const QByteArray message = largeMessage(qint64(mb) << 20);
        QList<double> bareSeconds, dovrikSeconds;
        QList<qint64> barePeak, dovrikPeak;
        for (int round = 0; round < rounds; ++round) {
            server.setMessages(kUser, {message});
            const std::optional<Figure> bare = runChild({QStringLiteral("bare"), port});
            QTemporaryDir drop;
            const std::optional<Figure> dovrik = runChild({QStringLiteral("dovrik"), port, drop.path()});
            if (!bare || !dovrik)
                return 1;
            if (dovrik->bytes != bare->bytes || server.messages(kUser).size() != 0) {
                std::fprintf(stderr, "the file holds %lld bytes, the retrieval %lld; %lld messages left\n",
                             dovrik->bytes, bare->bytes, qint64(server.messages(kUser).size()));
                return 1;
            }
            bareSeconds << bare->seconds;
            dovrikSeconds << dovrik->seconds;
            barePeak << bare->peakKiB;
            dovrikPeak << dovrik->peakKiB;
        }
        const double bare = median(bareSeconds), dovrik = median(dovrikSeconds);
        std::printf("%6d MB %12.3f %12.3f %12.1f %10.2fx %14.1f %14.1f\n", mb, bare, dovrik, mb / bare, dovrik / bare,
                    median(barePeak) / 1024.0, median(dovrikPeak) / 1024.0);
    }
    std::printf("Dovrik/bare is the ratio of the times: at most 2 means at least half the bare loop's speed.\n");
    return 0;
}
