#pragma once

#include <optional>

// What the sweep benchmarks share (tests/bench): the bounces they serve, and the clients that
// sweep them on a private Dovecot. Each figure is the seconds a client took and how many messages
// it swept, or the problem that makes the figure void.
#include "BounceReport.h"
#include "SkelbyWindow.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>

namespace mstest {

inline const QString kBenchUser = QStringLiteral("bounces");
inline const QString kBenchPassword = QStringLiteral("collector");

// A small bounce in the usual shape: the inner recipient and subject a few lines into the body.
inline QByteArray benchBounce(int n)
{
    const QByteArray id = QByteArray::number(n);
    return "Return-Path: <>\nFrom: Mail Delivery System <MAILER-DAEMON@mx.example.net>\n"
           "To: bounces@example.com\nDate: Tue, 01 Dec 2026 10:15:30 +0100\n"
           "Subject: Undelivered Mail Returned to Sender\nMessage-ID: <bounce-" +
           id +
           "@mx.example.net>\n\n"
           "This is the mail system at host mx.example.net.\n\n"
           "I'm sorry to have to inform you that your message could not\nbe delivered to one or more recipients.\n\n"
           "<user" +
           id +
           "@example.org>: host mail.example.org said: 550 5.1.1 unknown user\n\n"
           "--- Returned headers ---\nFrom: newsletter@example.com\nTo: user" +
           id +
           "@example.org\n"
           "Subject: December newsletter " +
           id + "\nDate: Mon, 30 Nov 2026 09:00:00 +0100\n";
}

inline QList<QByteArray> benchMailbox(int count)
{
    QList<QByteArray> messages;
    for (int n = 1; n <= count; ++n)
        messages << benchBounce(n);
    return messages;
}

// Where a session goes: a port on 127.0.0.1 (Dovecot's own, or a proxy's) and its protection.
struct BenchTarget {
    quint16 port = 0;
    bool tls = false;
    QString caFile; // trusted for TLS
    QString portText() const { return QString::number(port) + (tls ? QStringLiteral("/tls") : QString()); }
};

struct BenchFigure {
    double seconds = -1;
    int swept = 0; // messages swept: the time is scaled when fewer than the mailbox
    QString problem;
    qint64 bytes = 0; // sent and received, where the client counts them
};

// A mail tool's run, offscreen, from GO to its end; void unless it ended normally with the total.
inline BenchFigure benchWindowRun(mailshell::MailToolWindow& w, const QLabel* detail, const BenchTarget& target,
                                  int count)
{
    w.show();
    w.readAccountWords(QStringLiteral("127.0.0.1 %1 %2 %3").arg(kBenchUser, kBenchPassword, target.portText()));
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    w.cmd_GO->click();
    BenchFigure figure{timer.nsecsElapsed() / 1e9, count, {}};
    if (w.lbl_StatusH->text() != QStringLiteral("Normally Disconnected From: 127.0.0.1") ||
        QString(detail->text()).remove(u' ') != QStringLiteral("TotalNumberOfMessagesDeleted:%1").arg(count))
        figure.problem = w.lbl_StatusH->text() + QStringLiteral(" / ") + detail->text() + QStringLiteral(" / ") +
                         w.lbl_StatusE->text();
    return figure;
}

inline BenchFigure benchSkelbyWindow(const BenchTarget& target, int count)
{
    QTemporaryDir folder;
    mailshell::setProgramPlace(folder.path(), QStringLiteral("Skelby"));
    skelby::SkelbyWindow w;
    const BenchFigure figure = benchWindowRun(w, w.lbl_StatusD, target, count);
    mailshell::setProgramPlace({}, {});
    return figure;
}

inline void benchSetUp(mailshell::PopClient& client, const BenchTarget& target)
{
    client.setTimeLimit(60);
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(target.portText());
    client.setLoginName(kBenchUser);
    client.setLoginPassword(kBenchPassword);
}

// The TOP a sweep asks for: the header block and the report's lines.
inline QByteArray benchTopCommand(int m)
{
    return "TOP " + QByteArray::number(m) + ' ' + QByteArray::number(skelby::kReportLineBudget);
}

// The sweep's TOP through the component (sent, or taken from its queue), its lines read; returns
// how many.
// With a ticket, the reply of that TOP queued is taken.
inline qint64 benchTop(mailshell::PopClient& client, int m, const std::optional<mailshell::PopTicket>& queued = {})
{
    client.setCommandMode(true);
    if (queued)
        client.setCommandText(*queued);
    else
        client.setCommandText(benchTopCommand(m));
    client.setLineMode(true);
    qint64 lines = 0;
    for (;;) {
        client.setReadLength(1024);
        client.ReadText();
        if (client.ReadLength() == 0 || !client.MoreToRead())
            break;
        ++lines;
    }
    client.setLineMode(false);
    return lines;
}

// The component one command at a time: TOP and DELE of each of the first `limit` messages.
inline BenchFigure benchOneAtATime(const BenchTarget& target, int count, int limit)
{
    mailshell::PopClient client;
    benchSetUp(client, target);
    QElapsedTimer timer;
    timer.start();
    if (int rc = client.Connect())
        return {-1, 0, QStringLiteral("connect failed: %1").arg(rc)};
    const int n = std::min(client.MessageCount(), limit);
    qint64 lines = 0;
    for (int m = 1; m <= n; ++m) {
        client.setMessageNumber(m);
        client.MessageSize();
        lines += benchTop(client, m);
        if (client.DeleteMessage(m) != 0)
            return {-1, 0, QStringLiteral("DELE %1 failed").arg(m)};
    }
    if (int rc = client.Disconnect())
        return {-1, 0, QStringLiteral("QUIT failed: %1").arg(rc)};
    BenchFigure figure{timer.nsecsElapsed() / 1e9, n, {}};
    if (n != std::min(count, limit) || lines == 0)
        figure.problem = QStringLiteral("swept %1 of %2 messages").arg(n).arg(count);
    return figure;
}

// Python's poplib, TOP and DELE of each of the first `limit` messages, timed inside the interpreter
// (its start-up not counted).
inline BenchFigure benchPoplib(const BenchTarget& target, int count, int limit)
{
    static const char* const script = R"(
import poplib, ssl, sys, time
port, user, password, limit, cafile, lines = (int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]),
                                              sys.argv[5], int(sys.argv[6]))
start = time.perf_counter()
if cafile:
    box = poplib.POP3_SSL('127.0.0.1', port, timeout=60, context=ssl.create_default_context(cafile=cafile))
else:
    box = poplib.POP3('127.0.0.1', port, timeout=60)
box.user(user)
box.pass_(password)
count = min(box.stat()[0], limit)
for m in range(1, count + 1):
    box.top(m, lines)
    box.dele(m)
box.quit()
print(count, time.perf_counter() - start)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(target.port), kBenchUser,
                  kBenchPassword, QString::number(limit), target.tls ? target.caFile : QString(),
                  QString::number(skelby::kReportLineBudget)});
    if (!python.waitForFinished(900000) || python.exitCode() != 0)
        return {-1, 0, QStringLiteral("poplib failed: ") + QString::fromLocal8Bit(python.readAllStandardError())};
    const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
    BenchFigure figure{words.value(1).toDouble(), words.value(0).toInt(), {}};
    if (figure.swept != std::min(count, limit))
        figure.problem = QStringLiteral("poplib swept %1 of %2 messages").arg(figure.swept).arg(count);
    return figure;
}

inline double benchMedian(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace mstest
