// The hostile-server table: every row of HostileRows.cpp played against the POP3 component on its
// own and against the five mail tools' real windows. Each run must end within its bound, leave no
// connection open, end with GO usable, and leave every message that the server deleted safely
// recorded (a whole record in Skelby.log, a whole .MLX file, a purge log line); then what it showed
// and wrote must be the row's expected outcome. The elapsed time and the memory growth of every
// run are printed as figures (scripts/hostile.sh checks the memory bound).
#include "DovrikWindow.h"
#include "HostileRows.h"
#include "PindleWindow.h"
#include "PopTestServer.h"
#include "PurgerWindow.h"
#include "SkelbyWindow.h"
#include "TestClock.h"
#include "ToolRun.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "core/pop/PopErrors.h"
#include "core/text/QuotedRecord.h"
#include "core/text/TextTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#ifdef MAILSHELL_WINDOW_SYSTEM_CLOSE
#include <qpa/qwindowsysteminterface.h>
#endif

using namespace mailshell;
using namespace mstest;
using namespace hostile;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> crlfLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

// The records of a file of `count` fields each.
QList<QList<QByteArray>> records(const QString& path, qsizetype count)
{
    const QByteArray bytes = readFile(path);
    QuotedRecordReader reader(bytes);
    QList<QList<QByteArray>> out;
    QList<QByteArray> fields;
    while (reader.readRecord(fields, count))
        out << fields;
    return out;
}

// Kilobytes of a /proc/self/status field ("VmRSS", "VmHWM").
qint64 statusKb(const char* field)
{
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/self/status")).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith(field) && line.size() > qsizetype(qstrlen(field)) && line[qstrlen(field)] == ':')
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak so that the next VmHWM is the peak of what follows.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

int timeLimitOf(int target)
{
    switch (target) {
    case Dovrik: return 360;
    case Quorvel: return 120;
    default: return 30;
    }
}

// The longest a run may take: a read and the retry rule's two retries, each waiting the scaled
// time limit, and 2 s for everything else.
qint64 boundMs(int target)
{
    return qint64(3 * timeLimitOf(target) * 1000.0 * PopClient::timeScale()) + 2000;
}

// The longest a drip row may take: the reply's overall bound (two scaled time limits, and 1 s for
// each KiB dripped, a few bytes here: 0.1 s), and 2 s for everything else.
qint64 dripBoundMs(int target)
{
    return qint64(ReplyDeadline::kHeadStartLimits * timeLimitOf(target) * 1000.0 * PopClient::timeScale()) + 100 + 2000;
}

// The error number at the end of a shown error line ("... (601)"), or "-" while it is hidden.
QString errorShown(const QLabel* line)
{
    if (!line->isVisible())
        return QStringLiteral("-");
    const QString text = line->text();
    const qsizetype open = text.lastIndexOf(u'(');
    bool number = false;
    if (open >= 0 && text.endsWith(u')'))
        text.mid(open + 1, text.size() - open - 2).toInt(&number);
    return number ? text.mid(open + 1, text.size() - open - 2) : QStringLiteral("?");
}

struct Worst {
    double ratio = 0;
    QString run;
    qint64 ms = 0, bound = 0;
    void take(const QString& name, qint64 elapsed, qint64 limit)
    {
        if (double(elapsed) / double(limit) > ratio)
            *this = {double(elapsed) / double(limit), name, elapsed, limit};
    }
};

struct Figures {
    int runs = 0;
    double worstRatio = 0;
    QString worstRun;
    qint64 worstMs = 0, worstBound = 0;
    Worst drips[TargetCount];
    qint64 largestGrowthKb = 0;
    QString largestRun;
};

Figures& figures()
{
    static Figures f;
    return f;
}

} // namespace

class TstHostile : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void closeDuringWaits_data();
    void closeDuringWaits();
    void statusDuringWaits_data();
    void statusDuringWaits();
    void slowSteadyServer_data();
    void slowSteadyServer();
    void cleanupTestCase();

private:
    // One run of `row` against `target`; returns the outcome text and checks the invariants.
    QString runComponent(PopTestServer& server);
    QString runTool(int target, PopTestServer& server, const QString& folder);
    // What a mail tool's window shows and what it wrote, once its run is over.
    static QString toolOutcome(int target, MailToolWindow* w, const QString& folder);
    void checkRecorded(int target, const Row& row, const QList<QByteArray>& served, const QList<QByteArray>& left,
                       const QString& folder);
    QByteArray m_retrieved; // the digest of what the component's walk retrieved of message 1
};

void TstHostile::table_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("target");
    const QList<Row>& table = rows();
    // HOSTILE_LARGE_ONLY: the rows whose memory growth is measured, for a script that runs each of
    // them in a process of its own.
    const bool largeOnly = qEnvironmentVariableIsSet("HOSTILE_LARGE_ONLY");
    // HOSTILE_ROWS=drips or =others: only the drip rows, or only the others (the test run plays
    // them in two processes at once; their waits overlap).
    const QByteArray part = qgetenv("HOSTILE_ROWS");
    for (int r = 0; r < table.size(); ++r)
        for (int t = 0; t < TargetCount && (table[r].large || !largeOnly) &&
                        (part.isEmpty() || (part == "drips") == table[r].drip);
             ++t)
            QTest::addRow("%s / %s", table[r].name, targetName(t)) << r << t;
}

// The component's own walk through a session, as the programs use it: connect, the size of
// message 1, its header and 70 lines, its whole text, its deletion once it was read whole, QUIT.
QString TstHostile::runComponent(PopTestServer& server)
{
    PopClient client;
    QStringList trace;
    client.setServerName(QStringLiteral("127.0.0.1"));
    client.setServerPort(server.portText());
    client.setLoginName(QStringLiteral("bob"));
    client.setLoginPassword(QStringLiteral("secret"));
    client.setTimeLimit(30);
    QString stage = QStringLiteral("connect");
    try {
        const int rc = client.Connect();
        trace << QStringLiteral("connect %1").arg(rc);
        if (rc)
            return trace.join(QStringLiteral(", "));
        trace << QStringLiteral("stat %1 %2").arg(client.MessageCount()).arg(client.MailboxSize());
        stage = QStringLiteral("size");
        client.setMessageNumber(1);
        trace << QStringLiteral("size %1").arg(client.MessageSize());
        stage = QStringLiteral("top");
        client.setCommandMode(true);
        client.setCommandText("TOP 1 70");
        client.setLineMode(true);
        int lines = 0;
        for (;;) {
            client.setReadLength(1024);
            const QByteArray line = client.ReadText();
            if (client.ReadLength() == 0 || !client.MoreToRead())
                break;
            ++lines;
            if (line.size() > 32767 + 2)
                trace << QStringLiteral("line of %1").arg(line.size());
        }
        trace << QStringLiteral("top %1%2").arg(lines).arg(client.ReplyTerminated() ? "" : " cut");
        client.setLineMode(false);
        stage = QStringLiteral("retr");
        client.setCommandMode(false);
        client.RetrieveMessage(1);
        QCryptographicHash message(QCryptographicHash::Sha256);
        qint64 size = 0;
        for (;;) {
            client.setReadLength(1024);
            const QByteArray block = client.ReadText();
            message.addData(block);
            size += block.size();
            if (client.ReadLength() < 1024 || !client.MoreToRead())
                break;
        }
        const bool whole = client.ReplyTerminated();
        trace << QStringLiteral("retr %1%2").arg(size).arg(whole ? "" : " cut");
        m_retrieved = message.result();
        if (whole) {
            stage = QStringLiteral("dele");
            trace << QStringLiteral("dele %1").arg(client.DeleteMessage(1));
        }
        stage = QStringLiteral("quit");
        trace << QStringLiteral("quit %1").arg(client.Disconnect());
    } catch (const PopFailure& failure) {
        trace << QStringLiteral("%1 raised %2").arg(stage).arg(failure.number());
        client.Abort();
    }
    return trace.join(QStringLiteral(", "));
}

namespace {

// The window of a mail tool, its files in `folder`, on the server's account; Dovrik on the test
// clock unless `realClock`.
std::unique_ptr<MailToolWindow> toolWindow(int target, const PopTestServer& server, const QString& folder,
                                           bool realClock = false)
{
    const QString words = QStringLiteral("127.0.0.1 bob secret ") + server.portText();
    std::unique_ptr<MailToolWindow> w;
    switch (target) {
    case Pindle: w = std::make_unique<pindle::PindleWindow>(); break;
    case Skelby:
        setProgramPlace(folder, QStringLiteral("Skelby"));
        w = std::make_unique<skelby::SkelbyWindow>();
        break;
    case Dovrik: {
        qputenv("MAILSHELL_DROP_FOLDER", folder.toLocal8Bit());
        auto d = std::make_unique<dovrik::DovrikWindow>();
        if (!realClock)
            d->setClock(std::make_unique<TestClock>());
        w = std::move(d);
        break;
    }
    case Quassel:
    case Quorvel: {
        setProgramPlace(folder, QLatin1String(target == Quassel ? "Quassel" : "Quorvel"));
        auto p = std::make_unique<purgers::PurgerWindow>(target == Quassel ? purgers::kQuassel : purgers::kQuorvel);
        if (p->txt_MB_Nb_M)
            p->txt_MB_Nb_M->setText(QStringLiteral("3")); // one beyond the mailbox
        w = std::move(p);
        break;
    }
    }
    w->readAccountWords(words);
    w->show();
    return w;
}

// The lines of a mail tool's log in `folder` (Skelby.log, the purge logs); -1 for a tool without one.
int logLines(int target, const QString& folder)
{
    const char* names[] = {nullptr, nullptr, "/Skelby.log", nullptr, "/Quassel.log", "/Quorvel.log"};
    return names[target] ? int(crlfLines(readFile(folder + QLatin1String(names[target]))).size()) : -1;
}

// How a run is kept waiting in the tests of closes and of what shows meanwhile: not at all, by a
// silent or dripping server, by Dovrik's clock, or by a password command that does not end.
enum class Stall { None, Silence, Drip, NameWait, Command };

// Sets the time scale for the time of a test, and back afterwards.
struct ScaleFor {
    explicit ScaleFor(const char* scale)
        : before(qgetenv("MAILSHELL_TIME_SCALE"))
    {
        qputenv("MAILSHELL_TIME_SCALE", scale);
    }
    ~ScaleFor() { qputenv("MAILSHELL_TIME_SCALE", before); }
    QByteArray before;
};

// Records when a window was hidden (closed).
struct HideWatch : QObject {
    QElapsedTimer since;
    qint64 hiddenAfterMs = -1;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && since.isValid() && hiddenAfterMs < 0)
            hiddenAfterMs = since.elapsed();
        return false;
    }
};

qint64& worstCloseMs()
{
    static qint64 worst = 0;
    return worst;
}

} // namespace

QString TstHostile::runTool(int target, PopTestServer& server, const QString& folder)
{
    const std::unique_ptr<MailToolWindow> w = toolWindow(target, server, folder);
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    return toolOutcome(target, w.get(), folder);
}

QString TstHostile::toolOutcome(int target, MailToolWindow* w, const QString& folder)
{
    if (!w->cmd_GO->isEnabled())
        return QStringLiteral("GO left disabled");
    QStringList parts;
    parts << QStringLiteral("H: ") + w->lbl_StatusH->text().simplified();
    if (w->lbl_StatusD)
        parts << QStringLiteral("D: ") + w->lbl_StatusD->text().simplified();
    parts << QStringLiteral("E: ") + errorShown(w->lbl_StatusE);
    switch (target) {
    case Pindle: {
        auto* p = static_cast<pindle::PindleWindow*>(w);
        parts << QStringLiteral("figures %1 / %2")
                     .arg(p->txt_MB_Nb->text().simplified(), p->txt_MB_Sz->text().simplified());
        break;
    }
    case Skelby: parts << QStringLiteral("log %1").arg(crlfLines(readFile(folder + "/Skelby.log")).size()); break;
    case Dovrik: {
        const QDir dir(folder);
        parts << QStringLiteral("files %1").arg(dir.entryList({"*.MLX"}, QDir::Files).size());
        if (const qsizetype parts_ = dir.entryList({"*.part"}, QDir::Files).size())
            parts << QStringLiteral("partial %1").arg(parts_);
        break;
    }
    case Quassel:
    case Quorvel:
        parts << QStringLiteral("log %1").arg(
            crlfLines(readFile(folder + (target == Quassel ? "/Quassel.log" : "/Quorvel.log"))).size());
        break;
    }
    return parts.join(QStringLiteral(" | "));
}

// Every message that is gone from the server is kept where the program keeps it.
void TstHostile::checkRecorded(int target, const Row& row, const QList<QByteArray>& served,
                               const QList<QByteArray>& left, const QString& folder)
{
    QList<int> deleted;
    int next = 0;
    for (int i = 0; i < served.size(); ++i) {
        if (next < left.size() && left[next] == served[i])
            ++next;
        else
            deleted << i + 1;
    }
    QVERIFY2(next == left.size(), "the server holds messages it was not given");
    if (deleted.isEmpty())
        return;
    QVERIFY2(target != Pindle, "Pindle deleted a message");
    const Fault* retrFault = nullptr;
    bool topFaked = false;
    for (const Fault& fault : row.faults) {
        if (fault.verb == "RETR")
            retrFault = &fault;
        if (fault.verb == "TOP")
            topFaked = true;
    }
    for (int n : deleted) {
        const QByteArray id = QByteArray::number(n);
        switch (target) {
        case Component:
            QVERIFY2(n == 1, "the component deleted a message it did not read");
            QCOMPARE(m_retrieved,
                     QCryptographicHash::hash(retrFault && retrFault->retrieved ? retrFault->retrieved() : served[0],
                                              QCryptographicHash::Sha256));
            break;
        case Skelby: {
            bool found = false;
            for (const QList<QByteArray>& fields : records(folder + "/Skelby.log", 9)) {
                if (fields[0].trimmed() == id && (topFaked || fields[2] == "Undelivered " + id))
                    found = true;
            }
            QVERIFY2(found, qPrintable(QStringLiteral("message %1 deleted without its record").arg(n)));
            break;
        }
        case Dovrik: {
            const QByteArray expected =
                blankNulAndCtrlZ(retrFault && n == 1 && retrFault->retrieved ? retrFault->retrieved() : served[n - 1]);
            bool found = false;
            const QDir dir(folder);
            for (const QString& name : dir.entryList({"*.MLX"}, QDir::Files))
                if (QFileInfo(dir.filePath(name)).size() == expected.size() && readFile(dir.filePath(name)) == expected)
                    found = true;
            QVERIFY2(found, qPrintable(QStringLiteral("message %1 deleted without its whole file").arg(n)));
            break;
        }
        case Quassel:
        case Quorvel: {
            bool found = false;
            const QString log = folder + (target == Quassel ? "/Quassel.log" : "/Quorvel.log");
            for (const QList<QByteArray>& fields : records(log, 2)) {
                if (QByteArray(fields[0]).replace(' ', "") == id)
                    found = true;
            }
            QVERIFY2(found, qPrintable(QStringLiteral("message %1 deleted without its log line").arg(n)));
            break;
        }
        }
    }
}

void TstHostile::table()
{
    QFETCH(int, row);
    QFETCH(int, target);
    const Row& r = rows()[row];
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, r.messages.isEmpty() ? QList<QByteArray>{bounce(1), bounce(2)} : r.messages));
    server.setGreetingScript(r.greeting);
    QList<bool> fired(r.faults.size(), false);
    QHash<QByteArray, int> seen; // commands of each verb so far
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        const QByteArray verb = line.split(' ').value(0).toUpper();
        const int count = ++seen[verb];
        for (int i = 0; i < r.faults.size(); ++i)
            if (!fired[i] && r.faults[i].verb == verb && r.faults[i].nth == count) {
                fired[i] = true;
                return r.faults[i].script;
            }
        return std::nullopt;
    });
    const QList<QByteArray> served = server.messages();

    m_retrieved.clear();
    resetPeak();
    const qint64 rssBefore = statusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    const QString outcome = target == Component ? runComponent(server) : runTool(target, server, folder.path());
    const qint64 elapsed = clock.elapsed();
    const qint64 growthKb = statusKb("VmHWM") - rssBefore;
    const QString runName = QStringLiteral("%1 / %2").arg(QLatin1String(r.name), QLatin1String(targetName(target)));

    Figures& f = figures();
    ++f.runs;
    const qint64 bound = r.drip ? dripBoundMs(target) : boundMs(target);
    if (r.drip)
        f.drips[target].take(runName, elapsed, bound);
    if (double(elapsed) / double(bound) > f.worstRatio) {
        f.worstRatio = double(elapsed) / double(bound);
        f.worstRun = runName;
        f.worstMs = elapsed;
        f.worstBound = bound;
    }
    if (r.large && growthKb > f.largestGrowthKb) {
        f.largestGrowthKb = growthKb;
        f.largestRun = runName;
    }
    if (r.large)
        qInfo("memory: %s: peak growth %lld KiB", qPrintable(runName), growthKb);
    if (qEnvironmentVariableIsSet("HOSTILE_PRINT"))
        qInfo("outcome: %s: %s (%lld ms)", qPrintable(runName), qPrintable(outcome), elapsed);

    // Under valgrind (HOSTILE_NO_BOUND) everything is slower than the bound allows: only the figure.
    if (!qEnvironmentVariableIsSet("HOSTILE_NO_BOUND"))
        QVERIFY2(elapsed <= bound, qPrintable(QStringLiteral("took %1 ms, bound %2 ms").arg(elapsed).arg(bound)));
    // Every connection ends with the run (QUIT or a drop), so the server side closes too.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 30000);
    checkRecorded(target, r, served, server.messages(), folder.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome, QString::fromUtf8(r.expected[target]));
}

// A close of the window while the run waits ends the run within a second: the connection is
// dropped without QUIT, so nothing more is deleted, the log keeps what was swept, and the window
// closes. A close between two messages of a normal run finishes the message at hand and says QUIT.
// The close comes as the window system sends it (which the component's wait holds back with the
// user's input), at the time limits of the programs (time scale 1), so that no time-out ends a
// wait first.
void TstHostile::closeDuringWaits_data()
{
    if (qgetenv("HOSTILE_ROWS") == "others")
        QSKIP("played beside the table, by tst_hostile_waits");
    QTest::addColumn<int>("target");
    QTest::addColumn<QByteArray>("verb"); // the command the server stalls at ("" the greeting)
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("stall");
    QTest::addColumn<bool>("quit");  // whether the client says QUIT
    QTest::addColumn<int>("left");   // messages left on the server
    QTest::addColumn<int>("logged"); // lines in the log (-1: no log)
    const int silence = int(Stall::Silence), drip = int(Stall::Drip);
    QTest::newRow("Pindle, silent greeting") << int(Pindle) << QByteArray() << 1 << silence << false << 2 << -1;
    QTest::newRow("Skelby, silent TOP") << int(Skelby) << QByteArray("TOP") << 1 << silence << false << 2 << 0;
    QTest::newRow("Skelby, TOP dripped") << int(Skelby) << QByteArray("TOP") << 1 << drip << false << 2 << 0;
    QTest::newRow("Skelby, silent second TOP") << int(Skelby) << QByteArray("TOP") << 2 << silence << false << 2 << 1;
    QTest::newRow("Skelby, silent QUIT") << int(Skelby) << QByteArray("QUIT") << 1 << silence << true << 2 << 2;
    // The sweep sends its TOPs ahead and each DELE behind the next answers, so the close is asked
    // for as the first TOP reaches the server: its answer comes at once, and the run stops at the
    // yield after the first message.
    QTest::newRow("Skelby, between two messages")
        << int(Skelby) << QByteArray("TOP") << 1 << int(Stall::None) << true << 1 << 1;
    QTest::newRow("Dovrik, silent greeting") << int(Dovrik) << QByteArray() << 1 << silence << false << 2 << -1;
    QTest::newRow("Dovrik, silent RETR") << int(Dovrik) << QByteArray("RETR") << 1 << silence << false << 2 << -1;
    // The name is found before RETR goes out: the close comes as the size is asked for (LIST).
    QTest::newRow("Dovrik, waiting for a free file name")
        << int(Dovrik) << QByteArray("LIST") << 1 << int(Stall::NameWait) << false << 2 << -1;
    QTest::newRow("Quassel, silent DELE") << int(Quassel) << QByteArray("DELE") << 1 << silence << false << 2 << 1;
    QTest::newRow("Quassel, between two messages")
        << int(Quassel) << QByteArray("DELE") << 1 << int(Stall::None) << true << 1 << 1;
    QTest::newRow("Quorvel, greeting dripped") << int(Quorvel) << QByteArray() << 1 << drip << false << 2 << 0;
    // The Password box names a command that hangs: the close ends it, and nothing reaches the server.
    QTest::newRow("Skelby, a password command that hangs")
        << int(Skelby) << QByteArray() << 1 << int(Stall::Command) << false << 2 << 0;
}

void TstHostile::closeDuringWaits()
{
#ifndef MAILSHELL_WINDOW_SYSTEM_CLOSE
    QSKIP("a close as the window system sends it needs Qt's private headers (qt6-base-private-dev)");
#endif
    QFETCH(int, target);
    QFETCH(QByteArray, verb);
    QFETCH(int, nth);
    QFETCH(int, stall);
    QFETCH(bool, quit);
    QFETCH(int, left);
    QFETCH(int, logged);
    const ScaleFor scale("1");
    QTemporaryDir folder;
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {bounce(1), bounce(2)}));
    if (stall == int(Stall::NameWait)) {
        // The names of the next two minutes are taken: the download waits on the clock.
        const QTime now = QTime::currentTime();
        for (int s = -1; s < 120; ++s)
            QVERIFY(QFile(folder.filePath(
                              QTime(now.hour(), now.minute(), now.second()).addSecs(s).toString("HH_mm_ss") + ".MLX"))
                        .open(QIODevice::WriteOnly));
    }
    const std::unique_ptr<MailToolWindow> w = toolWindow(target, server, folder.path(), stall == int(Stall::NameWait));
    if (stall == int(Stall::Command)) {
        const QString command = folder.filePath("hang.sh");
        QFile script(command);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 30\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        w->txt_Psw->setText(QStringLiteral("!") + command);
    }
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    HideWatch hidden;
    w->installEventFilter(&hidden);
    // The close request, as a window manager sends it, 0.1 s into the wait (at once between messages).
    const auto requestClose = [&] {
        QTimer::singleShot(stall == int(Stall::None) ? 0 : 100, w.get(), [&] {
            hidden.since.start();
#ifdef MAILSHELL_WINDOW_SYSTEM_CLOSE
            QWindowSystemInterface::handleCloseEvent(w->windowHandle());
#endif
        });
    };
    const Script stalled =
        stall == int(Stall::Drip) ? Script{send("+OK\r\n"), drip("x", dripIntervalMs())} : Script{silence()};
    if (stall == int(Stall::Command)) {
        QTimer::singleShot(0, w.get(), requestClose);
    } else if (verb.isEmpty()) {
        server.setGreetingScript(stall == int(Stall::Drip) ? Script{drip("+OK slowly ", dripIntervalMs())} : stalled);
        QTimer::singleShot(0, w.get(), requestClose);
    }
    int seen = 0;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (verb.isEmpty() || line.split(' ').value(0).toUpper() != verb || ++seen != nth)
            return std::nullopt;
        requestClose();
        if (stall == int(Stall::None) || stall == int(Stall::NameWait))
            return std::nullopt;
        return stalled;
    });
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hidden.hiddenAfterMs >= 0, 5000);
    qInfo("close: %s: the window closed %lld ms after the request; H: %s | D: %s | E: %s", QTest::currentDataTag(),
          hidden.hiddenAfterMs, qPrintable(w->lbl_StatusH->text()),
          qPrintable(w->lbl_StatusD ? w->lbl_StatusD->text() : QString()), qPrintable(w->lbl_StatusE->text()));
    worstCloseMs() = std::max(worstCloseMs(), hidden.hiddenAfterMs);
    QVERIFY2(hidden.hiddenAfterMs <= 1000, qPrintable(QStringLiteral("%1 ms").arg(hidden.hiddenAfterMs)));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
    QCOMPARE(server.received().contains("QUIT"), quit);
    if (stall == int(Stall::Command))
        QVERIFY(server.received().isEmpty()); // the command runs before anything is sent
    QCOMPARE(server.messages().size(), left);
    QCOMPARE(logLines(target, folder.path()), logged);
}

// What a run set before a wait is on screen while the server keeps it waiting: the reset and
// "Connecting To: " while the connection is waited for, the detail line of the message at hand
// while its reply is; the last run's texts are gone.
void TstHostile::statusDuringWaits_data()
{
    if (qgetenv("HOSTILE_ROWS") == "others")
        QSKIP("played beside the table, by tst_hostile_waits");
    QTest::addColumn<int>("target");
    QTest::addColumn<QByteArray>("verb"); // where the server goes silent ("" the greeting)
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("statusH");
    QTest::addColumn<QString>("statusD");
    const QString connecting = QStringLiteral("Connecting To: 127.0.0.1");
    const QString connected = QStringLiteral("Connected To 127.0.0.1");
    for (int target : {int(Pindle), int(Skelby), int(Dovrik), int(Quassel), int(Quorvel)})
        QTest::addRow("%s, silent greeting", targetName(target)) << target << QByteArray() << 1 << connecting << "";
    QTest::newRow("Skelby, silent second TOP")
        << int(Skelby) << QByteArray("TOP") << 2 << connected << "Getting Info, Message: 2";
    // Dovrik's counter goes on from the first run's one round.
    QTest::newRow("Dovrik, silent RETR") << int(Dovrik) << QByteArray("RETR") << 1 << connected
                                         << "Getting Info, Message: 2";
    QTest::newRow("Quassel, silent second DELE")
        << int(Quassel) << QByteArray("DELE") << 2 << connected << "Deleting Message: 2";
}

void TstHostile::statusDuringWaits()
{
    QFETCH(int, target);
    QFETCH(QByteArray, verb);
    QFETCH(int, nth);
    QFETCH(QString, statusH);
    QFETCH(QString, statusD);
    QTemporaryDir folder;
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server));
    const std::unique_ptr<MailToolWindow> w = toolWindow(target, server, folder.path());
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton); // an empty mailbox: the last run's texts stand
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));

    server.setMessages({bounce(1), bounce(2)});
    QStringList seen;
    const auto look = [&] {
        QTimer::singleShot(qMax(20, int(100 * PopClient::timeScale() / 0.01 / 3)), w.get(), [&] {
            seen << w->lbl_StatusH->text() << (w->lbl_StatusD ? w->lbl_StatusD->text().simplified() : QString())
                 << QString::number(w->lbl_StatusE->isVisible()) << QString::number(w->cmd_GO->isEnabled());
        });
    };
    int count = 0;
    if (verb.isEmpty()) {
        server.setGreetingScript({silence()});
        QTimer::singleShot(0, w.get(), look);
    }
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (verb.isEmpty() || line.split(' ').value(0).toUpper() != verb || ++count != nth)
            return std::nullopt;
        look();
        return Script{silence()};
    });
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    QCOMPARE(seen, (QStringList{statusH, w->lbl_StatusD ? statusD : QString(), "0", "0"}));
}

// A server that takes its time over every answer, each a silence of six tenths of the tool's time
// limit before the mailbox's own answer: far inside each reply's bound, while a pipelined batch of
// such answers takes many times one bound. The tools empty the mailbox. A drip in the middle of a
// batch, a byte every six tenths of the limit without end, still ends the run with the time-out,
// within that reply's own bound, and what no QUIT confirmed stays on the server.
void TstHostile::slowSteadyServer_data()
{
    if (qgetenv("HOSTILE_ROWS") == "others")
        QSKIP("played beside the table, by tst_hostile_waits");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("drippedDele"); // the DELE whose answer drips without end; 0: none
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("left"); // messages left on the server
    const QString emptied = QStringLiteral(
        "H: Normally Disconnected From: 127.0.0.1 | D: Total Number Of Messages Deleted: 6 | E: - | log 6");
    for (int target : {int(Skelby), int(Quassel), int(Quorvel)})
        QTest::addRow("%s, every answer slow", targetName(target)) << target << 0 << emptied << 0;
    // Every log line was written before the drip began (the sweep's TOPs and the purgers' numbers go
    // a batch ahead of the DELEs), and the two deletions the server had accepted stay unconfirmed.
    for (int target : {int(Skelby), int(Quassel), int(Quorvel)})
        QTest::addRow("%s, the third DELE dripped", targetName(target))
            << target << 3
            << "H: Abnormally Disconnected From: 127.0.0.1 Error: 103 | D: Deletions Not Confirmed: 2 Messages Still "
               "On The Server | E: 103 | log 6"
            << 6;
}

void TstHostile::slowSteadyServer()
{
    QFETCH(int, target);
    QFETCH(int, drippedDele);
    QFETCH(QString, outcome);
    QFETCH(int, left);
    const int limitMs = int(timeLimitOf(target) * 1000 * PopClient::timeScale());
    QTemporaryDir folder;
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server));
    QList<QByteArray> messages;
    for (int n = 1; n <= 6; ++n)
        messages << bounce(n);
    server.setMessages(messages);
    const QList<QByteArray> served = server.messages();
    int deletions = 0;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        const QByteArray verb = line.split(' ').value(0).toUpper();
        if (verb != "DELE" && verb != "TOP")
            return std::nullopt;
        if (verb == "DELE" && ++deletions == drippedDele)
            return Script{send("+OK "), drip(".", limitMs * 6 / 10)};
        return Script{pause(limitMs * 6 / 10), mailboxAnswer()};
    });
    const std::unique_ptr<MailToolWindow> w = toolWindow(target, server, folder.path());
    if (target == Quorvel)
        static_cast<purgers::PurgerWindow*>(w.get())->txt_MB_Nb_M->setText(QStringLiteral("6"));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(toolOutcome(target, w.get(), folder.path()), outcome);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 30000);
    QCOMPARE(server.messages().size(), left);
    checkRecorded(target, Row{}, served, server.messages(), folder.path());
    // Twelve answers at most, each within its bound of two limits, and 2 s for everything else.
    QVERIFY2(elapsed <= 12 * 2 * limitMs + 2000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

void TstHostile::cleanupTestCase()
{
    qunsetenv("MAILSHELL_DROP_FOLDER");
    setProgramPlace({}, {});
    const Figures& f = figures();
    qInfo("hostile figures: %d rows, %d runs; worst elapsed %lld ms of a %lld ms bound (%s); "
          "largest memory growth of the large rows %.1f MiB (%s); time scale %g",
          int(rows().size()), f.runs, f.worstMs, f.worstBound, qPrintable(f.worstRun), f.largestGrowthKb / 1024.0,
          qPrintable(f.largestRun), PopClient::timeScale());
    if (worstCloseMs() > 0)
        qInfo("close figures: the slowest close during a wait took %lld ms (bound 1000 ms)", worstCloseMs());
    for (int t = 0; t < TargetCount; ++t)
        if (f.drips[t].bound > 0)
            qInfo("drip figures: %s: worst elapsed %lld ms of a %lld ms bound (%s)", targetName(t), f.drips[t].ms,
                  f.drips[t].bound, qPrintable(f.drips[t].run));
}

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
