// The account hand-over between real processes: a mail tool's account button, texts sent into the
// Host boxes of a running Pindle through its window handles, and the test launch that runs Pindle
// with an account and waits for it.
#include "PindleWindow.h"
#include "Probe.h"
#include "ProgramFolder.h"
#include "core/ipc/AccountHandOver.h"
#include "core/ipc/HandleReceiver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace mailshell;
using mstest::ProbeReport;
using mstest::ProgramFolder;

Q_DECLARE_METATYPE(mailshell::HostTexts)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const HostTexts kInitial{"init.invalid", "initusr", "initpw", "110"};

// Makes this test process use the runtime folder of `folder`, where its programs listen.
void useRuntimeOf(const ProgramFolder& folder)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.runtimeBase()));
}

QString probePath(const ProgramFolder& folder)
{
    return folder.path("probe.txt");
}

// The boxes as the probe shows them: the password box as one "*" per character.
ProbeReport boxesShown(const QString& event, const HostTexts& host)
{
    return {{"event", event},
            {"txt_Svr", host.server},
            {"txt_Usr", host.user},
            {"txt_Psw", QString(host.password.size(), u'*')},
            {"txt_Prt", host.port},
            {"txt_MB_Nb", "00 000"},
            {"txt_MB_Sz", "000 000 000"}};
}

// Waits until the process listens on its handle socket.
bool waitForHandles(const ProgramFolder& folder, qint64 pid)
{
    const QString socket = handleSocketPath(folder.runtimeFolder(), pid);
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(socket)) {
        if (timer.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The process whose handle socket is in the folder (the only one listening there), or 0.
qint64 listeningPid(const ProgramFolder& folder)
{
    for (const QString& name : QDir(folder.runtimeFolder()).entryList({"*.sock"}, QDir::System)) {
        bool number = false;
        const qint64 pid = name.chopped(5).toLongLong(&number);
        if (number)
            return pid;
    }
    return 0;
}

QString handleWords(qint64 pid, const QList<int>& boxes)
{
    QStringList words;
    for (int box : boxes)
        words << QString::number(handleNumber(pid, box));
    return words.join(u' ');
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QString("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every command line on the machine that holds `text`, as "pid: words".
QStringList commandLinesHolding(const QByteArray& text)
{
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && procFile(pid, "cmdline").contains(text))
            found << entry + ": " + QString::fromLocal8Bit(procFile(pid, "cmdline").replace('\0', ' '));
    }
    return found;
}

QList<ProbeReport> settextReports(const ProgramFolder& folder)
{
    return mstest::probeReports(probePath(folder), "settext");
}

// A recorder standing in for the account manager: writes its words to "ledgrin-words" beside it.
void writeFakeManager(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/ledgrin-words\"\n"
               "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

class TstHandOver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void accountButtonStartsTheManager();
    void back_data();
    void back();
    void backTwiceLeavesTheSecond();
    void foreignMessageDropped_data();
    void foreignMessageDropped();
    void goneProcessReachesNothing_data();
    void goneProcessReachesNothing();
    void testLaunch_data();
    void testLaunch();
    void testerTakesHandedPassword_data();
    void testerTakesHandedPassword();
    void handedPasswordLeavesTheEnvironment();

private:
    // One Pindle that runs through the whole test, for the texts sent to its boxes.
    std::unique_ptr<ProgramFolder> m_shared;
    qint64 m_sharedPid = 0;
    QProcess* m_sharedProcess = nullptr;
    void resetShared();
};

void TstHandOver::initTestCase()
{
    m_shared = std::make_unique<ProgramFolder>(QStringList{"Pindle"});
    QVERIFY(m_shared->ok());
    m_shared->setEnv("MAILSHELL_PROBE_FILE", probePath(*m_shared));
    m_sharedProcess = m_shared->start("Pindle", {kInitial.server, kInitial.user, kInitial.password, kInitial.port});
    m_sharedPid = m_sharedProcess->processId();
    QVERIFY(waitForHandles(*m_shared, m_sharedPid));
}

void TstHandOver::resetShared()
{
    useRuntimeOf(*m_shared);
    QVERIFY(m_sharedProcess->state() == QProcess::Running);
    QVERIFY(sendAccountBack(handleWords(m_sharedPid, {0, 1, 2, 3}), kInitial));
    QCOMPARE(settextReports(*m_shared).last(), boxesShown("settext", kInitial));
}

void TstHandOver::accountButtonStartsTheManager()
{
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    Launcher folderLauncher(programs.path());
    ScopedLauncher scoped(&folderLauncher);
    pindle::PindleWindow window;
    QPushButton* button = window.cmd_MGR;
    QVERIFY(button && window.hostFrame->isAncestorOf(button));
    QCOMPARE(button->objectName(), QString("cmd_MGR"));
    QCOMPARE(button->property("suiteRole").toString(), QString("account"));
    QVERIFY(!button->icon().isNull() && button->text().isEmpty());
    QVERIFY(!button->toolTip().isEmpty());
    QCOMPARE(button->accessibleName(), button->toolTip());

    // No manager in the program folder: nothing happens, and the launcher says why.
    const HostTexts before = window.hostTexts();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.hostTexts(), before);
    const LaunchResult missing = startAccountManager();
    QVERIFY(!missing.started);
    QVERIFY2(missing.error.contains("Ledgrin"), qPrintable(missing.error));

    // With one, it gets the four handles of this process's Host boxes, without the tool waiting.
    writeFakeManager(programs.filePath("Ledgrin"));
    QTest::mouseClick(button, Qt::LeftButton);
    const qint64 pid = QCoreApplication::applicationPid();
    const QString expected = QStringList{QString::number(pid * 4), QString::number(pid * 4 + 1),
                                         QString::number(pid * 4 + 2), QString::number(pid * 4 + 3)}
                                 .join(u'\n') +
                             u'\n';
    QFile words(programs.filePath("ledgrin-words"));
    QTRY_VERIFY_WITH_TIMEOUT(words.exists(), 10000);
    QVERIFY(words.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(words.readAll()), expected);
    QCOMPARE(managerCommandLine(250), QString("Ledgrin 1000 1001 1002 1003"));
}

void TstHandOver::back_data()
{
    QTest::addColumn<QList<int>>("boxes"); // the handles on the manager's command line, by box
    QTest::addColumn<QString>("extra");    // words after them
    QTest::addColumn<bool>("caller");
    QTest::addColumn<HostTexts>("shown");
    const HostTexts account{"pop.example.test", "zoe", "s3cr3t pass", "995/tls"};
    QTest::newRow("four handles") << QList<int>{0, 1, 2, 3} << "" << true << account;
    QTest::newRow("no arguments: nothing sent") << QList<int>{} << "" << false << kInitial;
    QTest::newRow("two words: the other boxes untouched")
        << QList<int>{0, 1} << "" << true << HostTexts{account.server, account.user, kInitial.password, kInitial.port};
    QTest::newRow("a word that is not a handle sends nothing to its box")
        << QList<int>{0}
        << " 12x34 " + QString::number(handleNumber(m_sharedPid, 2)) + " " +
               QString::number(handleNumber(m_sharedPid, 3))
        << true << HostTexts{account.server, kInitial.user, account.password, account.port};
    QTest::newRow("words after the fourth ignored") << QList<int>{0, 1, 2, 3} << " 1000 1001" << true << account;
    QTest::newRow("the handle, not the word's place, names the box")
        << QList<int>{1, 0, 3, 2} << "" << true
        << HostTexts{account.user, account.server, account.port, account.password};
}

void TstHandOver::back()
{
    QFETCH(QList<int>, boxes);
    QFETCH(QString, extra);
    QFETCH(bool, caller);
    QFETCH(HostTexts, shown);
    resetShared();
    const qsizetype reportsBefore = settextReports(*m_shared).size();
    const HostTexts account{"pop.example.test", "zoe", "s3cr3t pass", "995/tls"};
    std::array<std::optional<SetTextOutcome>, kHostBoxCount> outcomes;
    const QString arguments = handleWords(m_sharedPid, boxes) + extra;
    QCOMPARE(sendAccountBack(arguments, account, &outcomes), caller);
    // Each box sent to holds its text by the time BACK returns.
    const QList<ProbeReport> reports = settextReports(*m_shared);
    QCOMPARE(reports.size() - reportsBefore,
             qsizetype(std::count(outcomes.begin(), outcomes.end(), std::optional(SetTextOutcome::Delivered))));
    QCOMPARE(reports.last(), boxesShown("settext", caller ? shown : kInitial));
    if (!QStringList{shown.server, shown.user, shown.port}.contains(account.password))
        QVERIFY(!mstest::probeText(probePath(*m_shared)).contains(account.password));
}

void TstHandOver::backTwiceLeavesTheSecond()
{
    resetShared();
    const QString arguments = handleWords(m_sharedPid, {0, 1, 2, 3});
    const HostTexts first{"first.example.test", "anna", "pw-one", "110"};
    const HostTexts second{"second.example.test", "bert", "password-two", "995"};
    std::array<std::optional<SetTextOutcome>, kHostBoxCount> outcomes;
    QVERIFY(sendAccountBack(arguments, first, &outcomes));
    QVERIFY(sendAccountBack(arguments, second, &outcomes));
    for (const auto& outcome : outcomes)
        QCOMPARE(outcome, std::optional(SetTextOutcome::Delivered));
    QCOMPARE(settextReports(*m_shared).last(), boxesShown("settext", second));
}

void TstHandOver::foreignMessageDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("senderLeaves"); // the sender closes; otherwise the receiver must drop it
    QTest::newRow("garbage") << QByteArray("hello there\n") << false;
    QTest::newRow("a raise request") << QByteArray("RAISE\n") << false;
    QTest::newRow("box out of range") << QByteArray("SETTEXT 7 1\nx") << false;
    QTest::newRow("length over the limit") << QByteArray("SETTEXT 0 70000\n") << false;
    QTest::newRow("more bytes than the limit") << "SETTEXT 0 65536\n" + QByteArray(70000, 'a') << false;
    QTest::newRow("invalid UTF-8") << QByteArray("SETTEXT 0 2\n\xff\xfe") << false;
    QTest::newRow("half a message, then the sender leaves") << QByteArray("SETTEXT 0 10\nabc") << true;
}

void TstHandOver::foreignMessageDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, senderLeaves);
    resetShared();
    const qsizetype reportsBefore = settextReports(*m_shared).size();
    QLocalSocket socket;
    socket.connectToServer(handleSocketPath(m_shared->runtimeFolder(), m_sharedPid));
    QVERIFY(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    if (senderLeaves) {
        socket.disconnectFromServer();
    } else {
        // Dropped: closed from the other end without an answer.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 3000);
        QCOMPARE(socket.readAll(), QByteArray());
    }
    // Nothing was written, and the tool goes on serving its handles.
    QCOMPARE(setWindowText({m_sharedPid, 0}, "after.example.test"), SetTextOutcome::Delivered);
    const QList<ProbeReport> reports = settextReports(*m_shared);
    QCOMPARE(reports.size(), reportsBefore + 1);
    QCOMPARE(reports.last()["txt_Svr"], QString("after.example.test"));
    QCOMPARE(reports.last()["txt_Usr"], kInitial.user);
}

void TstHandOver::goneProcessReachesNothing_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed tool, its socket left behind") << true;
    QTest::newRow("no such process") << false;
}

void TstHandOver::goneProcessReachesNothing()
{
    QFETCH(bool, killed);
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    useRuntimeOf(folder);
    qint64 pid = 4194301; // above this machine's process ids
    if (killed) {
        QProcess* tool = folder.start("Pindle", {});
        pid = tool->processId();
        QVERIFY(waitForHandles(folder, pid));
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(tool->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(handleSocketPath(folder.runtimeFolder(), pid)));
    }
    QElapsedTimer timer;
    timer.start();
    std::array<std::optional<SetTextOutcome>, kHostBoxCount> outcomes;
    QVERIFY(sendAccountBack(handleWords(pid, {0, 1, 2, 3}), kInitial, &outcomes));
    for (const auto& outcome : outcomes)
        QCOMPARE(outcome, std::optional(SetTextOutcome::Unreachable));
    // At once: no waiting for an answer that cannot come (each would wait 3 s).
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

void TstHandOver::testLaunch_data()
{
    QTest::addColumn<HostTexts>("account");
    QTest::newRow("an account") << HostTexts{"pop.example.test", "zoe", "Tl-pw-7Qx", "995/tls"};
    QTest::newRow("a blank in the password reaches the box whole")
        << HostTexts{"pop.example.test", "zoe", "Tl pw 8Rz with blanks", "110"};
    QTest::newRow("an empty user keeps its place") << HostTexts{"pop.example.test", "", "Tl-pw-9Sy", "110"};
    QTest::newRow("an empty password") << HostTexts{"pop.example.test", "zoe", "", "110"};
}

void TstHandOver::testLaunch()
{
    QFETCH(HostTexts, account);
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    useRuntimeOf(folder);
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(probePath(folder)));
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);

    // Looked at while the tester runs, from inside the launch's wait; then the tester is ended.
    struct {
        qint64 pid = 0;
        QByteArray cmdline, environment;
        QStringList linesWithPassword;
        QList<ProbeReport> started;
        bool ended = false;
    } seen;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (seen.ended)
            return;
        if (!seen.pid)
            seen.pid = listeningPid(folder);
        seen.started = mstest::probeReports(probePath(folder), "start");
        if (seen.pid && !seen.started.isEmpty()) {
            seen.cmdline = procFile(seen.pid, "cmdline");
            seen.environment = procFile(seen.pid, "environ");
            if (!account.password.isEmpty())
                seen.linesWithPassword = commandLinesHolding(account.password.toUtf8());
        } else if (sinceStart.elapsed() < 20000 || !seen.pid) {
            return;
        }
        seen.ended = true;
        ::kill(pid_t(seen.pid), SIGTERM);
    });
    poll.start(50);
    const LaunchResult result = launchTester(account);
    poll.stop();
    qunsetenv("MAILSHELL_PROBE_FILE");

    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(seen.ended); // the launch returned only after the tester was ended
    QCOMPARE(result.pid, seen.pid);
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(seen.pid)));
    // "Pindle SERVER USER  PORT": the password's word is empty, and it is in no command line.
    const QByteArray words = folder.binDir().filePath("Pindle").toUtf8() + '\0' + account.server.toUtf8() + '\0' +
                             account.user.toUtf8() + '\0' + '\0' + account.port.toUtf8() + '\0';
    QCOMPARE(seen.cmdline, words);
    QVERIFY2(seen.linesWithPassword.isEmpty(), qPrintable(seen.linesWithPassword.join(u'\n')));
    // Nor is it left in the tester's environment once it has started.
    if (!account.password.isEmpty())
        QVERIFY(!seen.environment.contains(account.password.toUtf8()));
    QCOMPARE(seen.started.size(), 1);
    QCOMPARE(seen.started.first(), boxesShown("start", account));
}

void TstHandOver::testerTakesHandedPassword_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<std::optional<QString>>("handed");
    QTest::addColumn<HostTexts>("shown");
    QTest::newRow("by hand: the third word")
        << QStringList{"srv.invalid", "usr", "pw3rd", "110"} << std::optional<QString>()
        << HostTexts{"srv.invalid", "usr", "pw3rd", "110"};
    QTest::newRow("handed: in the empty third word's place")
        << QStringList{"srv.invalid", "usr", "", "110"} << std::optional<QString>("Hp-handed-41")
        << HostTexts{"srv.invalid", "usr", "Hp-handed-41", "110"};
    QTest::newRow("handed: before a third word")
        << QStringList{"srv.invalid", "usr", "pw3rd", "110"} << std::optional<QString>("Hp-42")
        << HostTexts{"srv.invalid", "usr", "Hp-42", "110"};
    QTest::newRow("handed empty") << QStringList{"srv.invalid", "usr", "", "110"} << std::optional<QString>("")
                                  << HostTexts{"srv.invalid", "usr", "", "110"};
}

void TstHandOver::testerTakesHandedPassword()
{
    QFETCH(QStringList, words);
    QFETCH(std::optional<QString>, handed);
    QFETCH(HostTexts, shown);
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    folder.setEnv("MAILSHELL_PROBE_FILE", probePath(folder));
    if (handed)
        folder.setEnv(QString::fromLatin1(kTestPasswordVariable), *handed);
    QProcess* tester = folder.start("Pindle", words);
    QTRY_COMPARE_WITH_TIMEOUT(mstest::probeReports(probePath(folder), "start").size(), 1, 10000);
    QCOMPARE(mstest::probeReports(probePath(folder), "start").first(), boxesShown("start", shown));
    const QByteArray environment = procFile(tester->processId(), "environ");
    QVERIFY(!environment.isEmpty());
    if (handed && !handed->isEmpty())
        QVERIFY(!environment.contains(handed->toUtf8()));
}

void TstHandOver::handedPasswordLeavesTheEnvironment()
{
    const char* name = kTestPasswordVariable;
    qunsetenv(name);
    QCOMPARE(takeTestPassword(), std::optional<QString>());
    qputenv(name, "handed secret");
    QCOMPARE(takeTestPassword(), std::optional<QString>("handed secret"));
    // Gone for every program started later.
    QVERIFY(!qEnvironmentVariableIsSet(name));
    QVERIFY(!QProcessEnvironment::systemEnvironment().contains(QString::fromLatin1(name)));
    QCOMPARE(takeTestPassword(), std::optional<QString>());
}

QTEST_MAIN(TstHandOver)
#include "tst_handover.moc"
