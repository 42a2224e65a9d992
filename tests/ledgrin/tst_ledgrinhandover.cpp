// Ledgrin among real processes: a mail tool's account button starts it with the four handles of the
// tool's Host boxes, its BACK writes an account into those boxes, a second start only raises it, BACK
// without a caller shows the message, and TestConnect runs the real tester on the selected rows one
// after another. No password is ever on a command line.
//
// The manager here is Ledgrin's program with a driver that the test steers (ledgrin_driven.cpp),
// copied into the program folder as "Ledgrin"; the tools' windows run in this process.
#include "LedgrinManager.h"
#include "LedgrinWindow.h"
#include "PindleWindow.h"
#include "Probe.h"
#include "ProgramFolder.h"
#include "SkelbyWindow.h"
#include "core/ipc/AccountHandOver.h"
#include "core/text/QuotedRecord.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace mailshell;
using mstest::ProgramFolder;
using namespace mstest::processes;

Q_DECLARE_METATYPE(mailshell::HostTexts)

namespace {

using Manager = mstest::LedgrinManager;

struct Account {
    QByteArray nick, server, user, password, port;
    HostTexts texts() const
    {
        return {QString::fromUtf8(server), QString::fromUtf8(user), QString::fromUtf8(password),
                QString::fromUtf8(port)};
    }
};

const QList<Account> kAccounts{
    {"Work", "pop.work.test", "anna", "Lg-secret-A1", "110"},
    {"Home, main", "mail.home.test", "bert", "Lg secret with blanks B2", "995/tls"},
    {"Old", "127.0.0.1", "", "Lg-secret-C3", "11110"},
    {"Fourth", "four.test", "dora", "Lg-secret-D4", "110"},
};

QByteArray storeBytes()
{
    QByteArray bytes;
    int seq = 10;
    for (const Account& a : kAccounts)
        bytes += formatRecord({QByteArray::number(seq++), a.nick, "", a.server, a.user, a.password, a.port});
    return bytes;
}

// Every command line on the machine that holds one of the passwords.
QStringList commandLinesHoldingPasswords()
{
    QList<QByteArray> passwords;
    for (const Account& a : kAccounts)
        passwords << a.password;
    return commandLinesHolding(passwords);
}

std::unique_ptr<MailToolWindow> makeTool(const QString& program)
{
    if (program == "Skelby")
        return std::make_unique<skelby::SkelbyWindow>();
    return std::make_unique<pindle::PindleWindow>();
}

QString selectRow(int row, int rowSel)
{
    return QString("select %1 2 %2 6").arg(row).arg(rowSel);
}

} // namespace

class TstLedgrinHandOver : public QObject {
    Q_OBJECT
private slots:
    void accountButtonStartsLedgrin_data();
    void accountButtonStartsLedgrin();
    void secondStartOnlyRaisesTheFirst();
    void backWithoutCaller();
    void testConnectOneAfterAnother();
};

void TstLedgrinHandOver::accountButtonStartsLedgrin_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("Pindle") << "Pindle";
    QTest::newRow("Skelby") << "Skelby";
}

void TstLedgrinHandOver::accountButtonStartsLedgrin()
{
    QFETCH(QString, tool);
    ProgramFolder folder({});
    Manager manager(folder, storeBytes());
    QVERIFY(folder.ok() && manager.ok());
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    const std::unique_ptr<MailToolWindow> window = makeTool(tool);
    const HostTexts before = window->hostTexts();

    QTest::mouseClick(window->cmd_MGR, Qt::LeftButton);
    QVERIFY(manager.waitReady());
    // "Ledgrin" and the handles of this process's four Host boxes.
    const qint64 pid = QCoreApplication::applicationPid();
    QByteArray words = QFile::encodeName(folder.binDir().filePath("Ledgrin")) + '\0';
    for (int box = 0; box < kHostBoxCount; ++box)
        words += QByteArray::number(pid * 4 + box) + '\0';
    QCOMPARE(procFile(manager.pid(), "cmdline"), words);
    QCOMPARE(window->hostTexts(), before);

    // BACK sends the row at the selection's moving end, and the boxes hold it when BACK returns.
    QCOMPARE(manager.send(selectRow(2, 2)), "done " + selectRow(2, 2));
    QCOMPARE(manager.send("click cmd_BACK"), QString("done click cmd_BACK"));
    QCOMPARE(window->hostTexts(), kAccounts[1].texts());
    QCOMPARE(window->txt_Psw->displayText(), QString(kAccounts[1].password.size(), u'*'));
    // Again, from the menu, with another row: the second row's values stay, the empty user too.
    manager.send(selectRow(4, 3));
    QCOMPARE(manager.send("trigger MnuBACK"), QString("done trigger MnuBACK"));
    QCOMPARE(window->hostTexts(), kAccounts[2].texts());
    QVERIFY2(commandLinesHoldingPasswords().isEmpty(), qPrintable(commandLinesHoldingPasswords().join(u'\n')));
    QVERIFY(manager.quit());
}

void TstLedgrinHandOver::secondStartOnlyRaisesTheFirst()
{
    ProgramFolder folder({"Pindle"});
    Manager manager(folder, storeBytes());
    QVERIFY(folder.ok() && manager.ok());
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(folder.path("manager-probe")));
    pindle::PindleWindow first;
    QTest::mouseClick(first.cmd_MGR, Qt::LeftButton);
    QVERIFY(manager.waitReady());
    qunsetenv("MAILSHELL_PROBE_FILE");

    // Another tool, a process of its own, asks for an account too.
    folder.setEnv("XDG_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
    folder.setEnv("MAILSHELL_PROBE_FILE", folder.path("tool-probe"));
    QProcess* other = folder.start("Pindle", {"other.invalid", "otto", "pw", "110"});
    QTRY_COMPARE_WITH_TIMEOUT(mstest::probeReports(folder.path("tool-probe"), "start").size(), 1, 10000);
    const LaunchResult second = launcher().start(managerCommandLine(other->processId()));
    QVERIFY2(second.started, qPrintable(second.error));
    QVERIFY(waitGone(second.pid));
    QTRY_COMPARE_WITH_TIMEOUT(mstest::probeReports(folder.path("manager-probe"), "raise").size(), 1, 10000);

    // The first manager's BACK still serves the tool that started it.
    manager.send(selectRow(1, 1));
    QCOMPARE(manager.send("click cmd_BACK"), QString("done click cmd_BACK"));
    QCOMPARE(first.hostTexts(), kAccounts[0].texts());
    QCOMPARE(mstest::probeReports(folder.path("tool-probe"), "settext").size(), 0);
    QVERIFY(manager.quit());
}

void TstLedgrinHandOver::backWithoutCaller()
{
    ProgramFolder folder({});
    Manager manager(folder, storeBytes());
    QVERIFY(folder.ok() && manager.ok());
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    QVERIFY(launcher().start("Ledgrin"));
    QVERIFY(manager.waitReady());
    manager.send(selectRow(1, 1));
    // The suite's one message box: the text, the stop icon, OK, the program title.
    const QString message = QString("messagebox Manage POP3 Accounts|No Pgm to send Data Back|%1|%2")
                                .arg(int(QMessageBox::Critical))
                                .arg(int(QMessageBox::Ok));
    QCOMPARE(manager.send("click cmd_BACK"), message + "\ndone click cmd_BACK");
    QCOMPARE(manager.send("trigger MnuBACK"), message + "\ndone trigger MnuBACK");
    QVERIFY(alive(manager.pid()));
    QVERIFY(manager.quit());
}

void TstLedgrinHandOver::testConnectOneAfterAnother()
{
    // This process is the manager; the testers are real.
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    QFile store(folder.binDir().filePath("POP3.ini"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write(storeBytes());
    store.close();
    const QString probe = folder.path("probe");
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(probe));
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    ledgrin::LedgrinWindow window(folder.binDir().path(), "1000 1001 1002 1003");
    window.Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int rows = window.MSFlexGrid1->Rows();
    // Rows 4 to 2, selected upwards.
    window.recordGrid->setSelection({4, 6, 2, 3});

    // Watched from inside the wait: each tester is closed once it has shown its account.
    struct {
        int handled = 0;
        qsizetype mostAlive = 0;
        QStringList linesWithPassword;
        bool timedOut = false;
    } seen;
    const QString tester = folder.binDir().filePath("Pindle");
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const QList<qint64> testers = processesOf(tester);
        seen.mostAlive = std::max(seen.mostAlive, testers.size());
        if (sinceStart.elapsed() > 60000) {
            seen.timedOut = true;
            for (qint64 pid : testers)
                ::kill(pid_t(pid), SIGKILL);
            return;
        }
        if (mstest::probeReports(probe, "start").size() <= seen.handled || testers.size() != 1)
            return;
        ++seen.handled;
        seen.linesWithPassword << commandLinesHoldingPasswords();
        // The window takes no input while a tester runs.
        QTest::mouseClick(window.cmd_ADDITEM, Qt::LeftButton);
        ::kill(pid_t(testers.first()), SIGTERM);
    });
    poll.start(20);
    QTest::mouseClick(window.cmd_TESTCONNECT, Qt::LeftButton);
    poll.stop();
    qunsetenv("MAILSHELL_PROBE_FILE");
    const QList<qint64> left = processesOf(tester);
    for (qint64 pid : left)
        ::kill(pid_t(pid), SIGKILL);
    QVERIFY2(left.isEmpty(), "testers still running after TestConnect returned");

    QVERIFY(!seen.timedOut);
    QCOMPARE(seen.handled, 3);
    QCOMPARE(seen.mostAlive, qsizetype(1));
    QVERIFY2(seen.linesWithPassword.isEmpty(), qPrintable(seen.linesWithPassword.join(u'\n')));
    QStringList shown;
    for (const mstest::ProbeReport& report : mstest::probeReports(probe, "start"))
        shown << report["txt_Svr"] + u'|' + report["txt_Usr"] + u'|' + report["txt_Psw"] + u'|' + report["txt_Prt"];
    QStringList expected;
    for (int row = 2; row <= 4; ++row) {
        const Account& a = kAccounts[row - 1];
        expected << QString::fromUtf8(a.server + '|' + a.user + '|' + QByteArray(a.password.size(), '*') + '|' +
                                      a.port);
    }
    QCOMPARE(shown, expected);
    QCOMPARE(window.MSFlexGrid1->Rows(), rows);
    const gridrules::Selection restored{2, 3, 4, 6};
    QCOMPARE(window.recordGrid->selection(), restored);
    QCOMPARE(window.recordBuffer()[5], kAccounts[3].password);
}

QTEST_MAIN(TstLedgrinHandOver)
#include "tst_ledgrinhandover.moc"
