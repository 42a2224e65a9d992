// Dovrik's window, driven as an operator would, against the suite's POP3 server and a clock the
// test controls: one connection and one file per message, a deletion only once the file is whole
// on disk, and what happens when a deletion, the connection or the drop folder fails.
#include "DovrikWindow.h"
#include "DropFolder.h"
#include "FileSizeLimit.h"
#include "PopTestServer.h"
#include "StatusTrail.h"
#include "TestClock.h"
#include "ToolRun.h"
#include "core/pop/PopClient.h"
#include "core/pop/PopErrors.h"
#include "core/run/ServerWaits.h"
#include "core/text/NumberPattern.h"
#include "core/text/TextTools.h"
#include "ui/shell/Look.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>
#include <unistd.h>

using namespace mailshell;
using namespace mstest;
using dovrik::DovrikWindow;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A message of `size` bytes as served (CR LF line ends, 60-character lines).
QByteArray messageOfSize(qsizetype size, char fill = 'x')
{
    QByteArray m = "Subject: big\r\n\r\n";
    while (m.size() + 62 <= size)
        m += QByteArray(60, fill) + "\r\n";
    m += QByteArray(size - m.size() - 2, fill) + "\r\n";
    return m;
}

} // namespace

class TstDovrikWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dropFolderFromEnvironment();
    void downloads_data();
    void downloads();
    void secondGoContinuesTheCounter();
    void refusedDeletionFetchesAgain();
    void deletionAlwaysRefusedStops();
    void downloadCutShort_data();
    void downloadCutShort();
    void dropFolderNotWritable_data();
    void dropFolderNotWritable();
    void noFreeNameRetrievesNothing();
    void closedDuringRun();
    void serverWaitsBetweenConnections();
    void connectionPipelined();
    void nextFreeName_data();
    void nextFreeName();
    void waitForAFreeName();

private:
    // A window on the server's account with the test's clock.
    std::unique_ptr<DovrikWindow> window(const PopTestServer& server);
    QStringList files() const { return QDir(m_drop->path()).entryList(QDir::Files, QDir::Name); }
    QString dropPath(const QString& name) const { return m_drop->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_drop;
};

void TstDovrikWindow::init()
{
    m_drop = std::make_unique<QTemporaryDir>();
    QVERIFY(m_drop->isValid());
    qputenv("MAILSHELL_DROP_FOLDER", m_drop->path().toLocal8Bit());
}

void TstDovrikWindow::cleanup()
{
    qunsetenv("MAILSHELL_DROP_FOLDER");
    m_drop.reset();
}

std::unique_ptr<DovrikWindow> TstDovrikWindow::window(const PopTestServer& server)
{
    auto w = std::make_unique<DovrikWindow>();
    w->setClock(std::make_unique<TestClock>());
    w->readAccountWords(QStringLiteral("127.0.0.1 bob secret ") + server.portText());
    w->show();
    return w;
}

void TstDovrikWindow::dropFolderFromEnvironment()
{
    QCOMPARE(dovrik::dropFolder(), m_drop->path());
    qputenv("MAILSHELL_DROP_FOLDER", "");
    QCOMPARE(dovrik::dropFolder(), QDir::homePath() + "/Corvane/Mail/~Pegasus");
}

void TstDovrikWindow::downloads_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<QStringList>("leftovers"); // files in the drop folder before the run
    QTest::addColumn<QStringList>("expected");  // the message files, in the messages' order
    QTest::newRow("two short messages within one second")
        << QList<QByteArray>{"Subject: one\n\nfirst\n", "Subject: two\n\nsecond\n"} << QStringList{}
        << QStringList{"10_00_00.MLX", "10_00_01.MLX"};
    QTest::newRow("a file of the same name left over")
        << QList<QByteArray>{"Subject: one\n\nfirst\n"} << QStringList{"10_00_00.MLX", "10_00_01.MLX.part"}
        << QStringList{"10_00_02.MLX"};
    QTest::newRow("exactly 2048 characters: two full blocks")
        << QList<QByteArray>{messageOfSize(2048)} << QStringList{} << QStringList{"10_00_00.MLX"};
    QTest::newRow("characters 0 and 26 in the body become blanks")
        << QList<QByteArray>{QByteArray("Subject: z\n\nA\0B\x1a"
                                        "C\n",
                                        17)}
        << QStringList{} << QStringList{"10_00_00.MLX"};
    QTest::newRow("quotes stay, dot-stuffing is undone")
        << QList<QByteArray>{"Subject: \"q\"\n\n.hidden\n..two\n"} << QStringList{} << QStringList{"10_00_00.MLX"};
    QTest::newRow("empty mailbox") << QList<QByteArray>{} << QStringList{} << QStringList{};
}

void TstDovrikWindow::downloads()
{
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QStringList, leftovers);
    QFETCH(QStringList, expected);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, messages));
    const QList<QByteArray> served = server.messages();
    for (const QString& name : leftovers)
        writeFile(dropPath(name), "from an earlier day");
    auto w = window(server);
    clickGo(*w);

    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(readFile(dropPath(expected[i])), blankNulAndCtrlZ(served[i]));
    QStringList all = leftovers + expected;
    all.sort();
    QCOMPARE(files(), all);
    for (const QString& name : leftovers)
        QCOMPARE(readFile(dropPath(name)), QByteArray("from an earlier day"));
    QTRY_VERIFY(server.messages().isEmpty());
    // One connection per message, and one that finds the mailbox empty and ends the run.
    QCOMPARE(server.connections(), messages.size() + 1);
    QCOMPARE(w->counters().messageCounter, messages.size() + 1);
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(w->lbl_StatusD->text(), QString("No Message Left To Download"));
    QCOMPARE(w->client().TimeLimit(), 360);
    QCOMPARE(w->objectName(), QString("frm_Dovrik"));
    QVERIFY(!w->lbl_StatusE->isVisible());
    QVERIFY(w->cmd_GO->isEnabled());
    QCOMPARE(w->txt_MB_Nb->text(), QString(" 0"));
    if (!messages.isEmpty()) {
        QCOMPARE(w->txt_Msg_No->text(), formatNumber(messages.size(), u"## ##0"));
        QCOMPARE(w->txt_Msg_Siz->text(), formatNumber(served.last().size(), u"# ### ##0"));
        QCOMPARE(barPercent(w->pBarMB), 100.0);
        QCOMPARE(barPercent(w->pBarMsg), 100.0);
    } else {
        QCOMPARE(w->txt_Msg_No->text(), QString("0"));
        QCOMPARE(w->counters().firstTotal, 0);
    }
    // The boxes Dovrik does not fill keep their initial texts.
    QCOMPARE(w->txt_Msg_LLM->text(), QString("70"));
    QCOMPARE(w->txt_Msg_LL->text(), QString("000"));
    for (QLineEdit* box :
         {w->txt_Msg_Sub, w->txt_Msg_Dat, w->txt_Msg_Fro, w->txt_Msg_To, w->txt_Msg_To_In, w->txt_Msg_Sub_In})
        QVERIFY(box->text().isEmpty());
}

void TstDovrikWindow::secondGoContinuesTheCounter()
{
    // The first run ends at a refused login after one message; the second goes on counting from
    // there, and pBarMB still measures the counter against the first run's total of 4.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server,
                                 {"Subject: 1\n\na\n", "Subject: 2\n\nb\n", "Subject: 3\n\nc\n", "Subject: 4\n\nd\n"}));
    auto w = window(server);
    QStringList atDeletion; // txt_Msg_N° and pBarMB as each deletion is asked for
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1")
            atDeletion << w->display().message.number + " " + QString::number(w->display().mailboxBar);
        if (line.startsWith("PASS") && server.connections() == 2)
            return Script{reply("-ERR [AUTH] try again later")};
        return std::nullopt;
    });
    clickGo(*w);
    QCOMPARE(w->lbl_StatusH->text(), QString("Unable To Connect To: 127.0.0.1 Error: %1").arg(int(PopLoginRefused)));
    QCOMPARE(w->counters().messageCounter, 2);
    QTRY_COMPARE(server.messages().size(), 3);
    clickGo(*w);
    QCOMPARE(atDeletion, (QStringList{" 1 25", " 3 75", " 4 100", " 5 100"}));
    QCOMPARE(w->counters().firstTotal, 4);
    QCOMPARE(w->counters().messageCounter, 6);
    QCOMPARE(files(), (QStringList{"10_00_00.MLX", "10_00_01.MLX", "10_00_02.MLX", "10_00_03.MLX"}));
    QVERIFY(readFile(dropPath("10_00_03.MLX")).startsWith("Subject: 4\r\n"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstDovrikWindow::refusedDeletionFetchesAgain()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: 1\n\na\n", "Subject: 2\n\nb\n"}));
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1" && server.connections() == 1)
            return Script{reply("-ERR locked by policy")};
        return std::nullopt;
    });
    auto w = window(server);
    mstest::StatusTrail trail(*w);
    clickGo(*w);
    // The refused message's file stays; the next connection fetches it again into a new file.
    QCOMPARE(files(), (QStringList{"10_00_00.MLX", "10_00_01.MLX", "10_00_02.MLX"}));
    QCOMPARE(readFile(dropPath("10_00_00.MLX")), readFile(dropPath("10_00_01.MLX")));
    QVERIFY(readFile(dropPath("10_00_02.MLX")).startsWith("Subject: 2\r\n"));
    const int refused = trail.entries.indexOf("Message:  1 NOT Deleted, Error: 401 [E]");
    QVERIFY2(refused >= 0, qPrintable(trail.text()));
    QVERIFY2(trail.entries.indexOf("Message:  2 Deleted") > refused, qPrintable(trail.text()));
    QVERIFY2(trail.entries.contains("Message:  3 Deleted"), qPrintable(trail.text()));
    QVERIFY(w->lbl_StatusE->text().contains("locked by policy")); // the reason, for when it showed
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w->lbl_StatusE->isVisible());
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstDovrikWindow::deletionAlwaysRefusedStops()
{
    // A message the server never lets go is fetched three times, not for ever.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: 1\n\na\n", "Subject: 2\n\nb\n"}));
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1")
            return Script{reply("-ERR locked by policy")};
        return std::nullopt;
    });
    auto w = window(server);
    clickGo(*w);
    QCOMPARE(files(), (QStringList{"10_00_00.MLX", "10_00_01.MLX", "10_00_02.MLX"}));
    QCOMPARE(w->lbl_StatusD->text(), QString("Message:  3 Stays On The Server After 3 Tries, Run Stopped"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    // A normal disconnect hides the error line; the refusal's reason stays its text.
    QVERIFY(w->lbl_StatusE->text().contains("locked by policy"));
    QVERIFY(w->cmd_GO->isEnabled());
    QCOMPARE(server.messages().size(), 2);
    // A second GO tries again from the start.
    clickGo(*w);
    QCOMPARE(files().size(), 6);
}

void TstDovrikWindow::downloadCutShort_data()
{
    QTest::addColumn<bool>("timeOut");      // the server goes silent, else it closes the connection
    QTest::addColumn<int>("partialBytes");  // what the partial file holds
    QTest::addColumn<QStringList>("files"); // the drop folder at the end
    QTest::addColumn<int>("left");          // messages left on the server
    QTest::addColumn<QString>("statusH");
    QTest::addColumn<QString>("error"); // the error line's end
    // The notice ends the session; the next connection fetches the message whole and deletes it.
    QTest::newRow("connection lost before the terminating line")
        << false << 3000 << QStringList{"10_00_00.MLX.part", "10_00_01.MLX"} << 0
        << "Normally Disconnected From: 127.0.0.1"
        << "";
    // The third block never comes: the run ends without QUIT, keeping the two blocks written.
    QTest::newRow("a read that times out beyond the retries")
        << true << 2048 << QStringList{"10_00_00.MLX.part"} << 1
        << QString("Run Stopped, Connection Dropped From: 127.0.0.1 Error: %1").arg(int(PopTimedOut))
        << QString("(%1)").arg(int(PopTimedOut));
}

void TstDovrikWindow::downloadCutShort()
{
    QFETCH(bool, timeOut);
    QFETCH(int, partialBytes);
    QFETCH(QStringList, files);
    QFETCH(int, left);
    QFETCH(QString, statusH);
    QFETCH(QString, error);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server));
    const QByteArray message = messageOfSize(5000);
    server.setMessages({message});
    QList<QByteArray> firstSession; // the commands of the connection that was cut short
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (server.connections() == 1)
            firstSession << line;
        if (line != "RETR 1" || server.connections() != 1)
            return std::nullopt;
        const QByteArray part = "+OK\r\n" + message.left(3000);
        if (timeOut)
            return Script{send(part), silence()};
        return Script{send(part), closeConnection()};
    });
    auto w = window(server);
    mstest::StatusTrail trail(*w);
    clickGo(*w);
    QCOMPARE(this->files(), files);
    QCOMPARE(readFile(dropPath("10_00_00.MLX.part")), message.left(partialBytes));
    if (files.size() > 1)
        QCOMPARE(readFile(dropPath(files.last())), message);
    QVERIFY2(!firstSession.contains("DELE 1"), firstSession.join(' ').constData());
    QCOMPARE(w->lbl_StatusH->text(), statusH);
    if (!timeOut)
        QVERIFY2(trail.entries.contains("Message:  1 NOT Deleted, Download Cut Short [E]"), qPrintable(trail.text()));
    else
        QVERIFY(!firstSession.contains("QUIT"));
    QVERIFY2(w->lbl_StatusE->text().endsWith(error), qPrintable(w->lbl_StatusE->text()));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), left);
    QVERIFY(w->cmd_GO->isEnabled());
}

void TstDovrikWindow::dropFolderNotWritable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // part of the error line
    QTest::newRow("folder missing") << "missing"
                                    << "No such file or directory";
    QTest::newRow("a file in the folder's place") << "file"
                                                  << "Not a directory";
    QTest::newRow("folder not writable") << "read-only"
                                         << "Permission denied";
    QTest::newRow("disk full in the middle of the message") << "full"
                                                            << "File too large";
}

void TstDovrikWindow::dropFolderNotWritable()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    if (fault == "read-only" && ::geteuid() == 0)
        QSKIP("the folder's mode does not stop root");
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {messageOfSize(300000)}));
    QString folder = m_drop->path();
    if (fault == "missing")
        folder += "/not-there";
    if (fault == "file") {
        folder += "/a-file";
        writeFile(folder, "x");
    }
    if (fault == "read-only")
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    qputenv("MAILSHELL_DROP_FOLDER", folder.toLocal8Bit());
    auto w = window(server);
    std::optional<FileSizeLimit> fullDisk;
    if (fault == "full")
        fullDisk.emplace(100000);
    clickGo(*w);
    fullDisk.reset();
    QFile::setPermissions(m_drop->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(w->lbl_StatusD->text(), QString("Message:  1 NOT Saved, Run Stopped"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Run Stopped, Connection Dropped From: 127.0.0.1"));
    QVERIFY(w->lbl_StatusE->isVisible());
    QVERIFY2(w->lbl_StatusE->text().contains(error), qPrintable(w->lbl_StatusE->text()));
    QVERIFY(!server.received().contains("DELE 1"));
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 1);
    // Nothing in the drop folder looks whole: a file cut short keeps its partial name.
    for (const QString& name : files())
        QVERIFY2(name.endsWith(".part") || name == "a-file", qPrintable(name));
    QVERIFY(w->cmd_GO->isEnabled());
}

// With every name of a day taken no name can come free: the run stops before RETR goes out, so
// nothing is downloaded, deleted or left partial, and the error line says why.
void TstDovrikWindow::noFreeNameRetrievesNothing()
{
    for (int s = 0; s < 24 * 60 * 60; ++s) {
        QFile file(dropPath(dovrik::messageFileName(QTime(0, 0).addSecs(s))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: 1\n\na\n"}));
    auto w = window(server);
    clickGo(*w);
    QCOMPARE(w->lbl_StatusD->text(), QString("Message:  1 NOT Saved, Run Stopped"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Run Stopped, Connection Dropped From: 127.0.0.1"));
    QVERIFY(w->lbl_StatusE->isVisible());
    QVERIFY2(w->lbl_StatusE->text().startsWith("No free file name in "), qPrintable(w->lbl_StatusE->text()));
    for (const QByteArray& line : server.received())
        QVERIFY2(!line.startsWith("RETR") && !line.startsWith("DELE") && line != "QUIT", line.constData());
    QCOMPARE(files().size(), 24 * 60 * 60);
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 1);
}

void TstDovrikWindow::closedDuringRun()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: 1\n\na\n", "Subject: 2\n\nb\n", "Subject: 3\n\nc\n"}));
    const QByteArray first = server.messages().first();
    auto w = window(server);
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line != "RETR 1" || server.connections() != 1)
            return std::nullopt;
        QTimer::singleShot(50, w.get(), [&] {
            QVERIFY(!w->close()); // refused for now: the run is still on
            server.release();
        });
        return Script{hold(), send("+OK\r\n" + first + ".\r\n")};
    });
    clickGo(*w);
    QTRY_VERIFY(!w->isVisible());
    // The message at hand was finished, saved and, with the normal disconnect, deleted.
    QCOMPARE(files(), QStringList{"10_00_00.MLX"});
    QCOMPARE(server.connections(), 1);
    QVERIFY(server.received().contains("QUIT"));
    QTRY_COMPARE(server.messages().size(), 2);
}

// Which name of a day comes free first, going round midnight; none when all 86,400 are taken.
// A server that wants 40 s between logins (2 s at the test's time scale) and holds the mailbox for a
// while at first: the window waits each time, says so in the detail line, and empties the mailbox
// without a login the server had to refuse for coming too soon.
void TstDovrikWindow::serverWaitsBetweenConnections()
{
    const double scale = PopClient::timeScale();
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: 1\n\na\n", "Subject: 2\n\nb\n"}));
    server.setLoginDelay(40, scale);
    server.setMailboxInUse(true);
    QTimer::singleShot(int(10000 * scale), &server, [&] { server.setMailboxInUse(false); });
    auto w = window(server);
    StatusTrail trail(*w);
    QElapsedTimer timer;
    timer.start();
    clickGo(*w);
    QCOMPARE(files(), (QStringList{"10_00_00.MLX", "10_00_01.MLX"}));
    QTRY_VERIFY(server.messages().isEmpty());
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(server.loginsDelayed(), 0);
    QVERIFY2(timer.elapsed() >= qint64(30 * 1000 * scale) - 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(trail.entries.contains(inUseWaitText(30) + " [E]"), qPrintable(trail.text()));
    // Each of the two logins after a login waits the rest of the 40 s (on a loaded machine a round
    // may take part of them itself).
    const double waited = w->status().tally.waitedSeconds;
    QVERIFY2(waited > 30 + 2 * 20 && waited <= 30 + 2 * 40, qPrintable(QString::number(waited)));
    QVERIFY2(trail.text().contains("Waiting Between Logins As The Server Asks, Next Login In "),
             qPrintable(trail.text()));
}

// A server that pipelines gets the message sizes behind the login's STAT, and the QUIT behind the
// DELE once the file is on disk: each script line "C:" is waited for before the server answers,
// so a client that waited for an answer first would stall here.
void TstDovrikWindow::connectionPipelined()
{
    const QByteArray login = "S: +OK ready\n"
                             "C: CAPA\n"
                             "S: +OK\nS: USER\nS: TOP\nS: PIPELINING\nS: .\n"
                             "C: USER bob\n"
                             "S: +OK\n"
                             "C: PASS secret\n"
                             "C: STAT\n"
                             "C: LIST\n"
                             "S: +OK logged in\n";
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript(login + "S: +OK 1 24\nS: +OK\nS: 1 24\nS: .\n"
                             "C: RETR 1\n"
                             "S: +OK\nS: Subject: one\nS: \nS: text\nS: .\n"
                             "C: DELE 1\n"
                             "C: QUIT\n"
                             "S: +OK marked\nS: +OK bye\n!close\n");
    server.addScript(login + "S: +OK 0 0\nS: +OK\nS: .\nC: QUIT\nS: +OK bye\n!close\n");
    const auto w = window(server);
    clickGo(*w);
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(files().size(), 1);
    QCOMPARE(readFile(dropPath(files().first())), QByteArray("Subject: one\r\n\r\ntext\r\n"));
    QVERIFY2(server.problems().isEmpty(), qPrintable(server.problems().join(u'\n')));
}

void TstDovrikWindow::nextFreeName_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("free"); // invalid: none
    QTest::addColumn<int>("ahead");
    QStringList all;
    for (int s = 0; s < 24 * 60 * 60; ++s)
        all << dovrik::messageFileName(QTime(0, 0).addSecs(s));
    QTest::newRow("free at once") << QStringList{"09_59_59.MLX"} << QTime(10, 0, 0, 500) << QTime(10, 0, 0) << 0;
    QTest::newRow("a partial file takes its name")
        << QStringList{"10_00_00.MLX", "10_00_01.MLX.part"} << QTime(10, 0) << QTime(10, 0, 2) << 2;
    QTest::newRow("round midnight") << QStringList{"23_59_59.MLX", "00_00_00.MLX"} << QTime(23, 59, 59)
                                    << QTime(0, 0, 1) << 2;
    QTest::newRow("all but one") << all.mid(1) << QTime(0, 0, 1) << QTime(0, 0) << 86399;
    QTest::newRow("every name of the day") << all << QTime(12, 0) << QTime() << 0;
}

void TstDovrikWindow::nextFreeName()
{
    QFETCH(QStringList, taken);
    QFETCH(QTime, from);
    QFETCH(QTime, free);
    QFETCH(int, ahead);
    const std::optional<dovrik::NextFree> next = dovrik::nextFreeName(QSet<QString>(taken.begin(), taken.end()), from);
    QCOMPARE(next.has_value(), free.isValid());
    if (next) {
        QCOMPARE(next->time, free);
        QCOMPARE(next->secondsAhead, ahead);
    }
}

// The wait for a free name tells which name it waits for and how far ahead it lies at each pause,
// and ends when asked to.
void TstDovrikWindow::waitForAFreeName()
{
    for (const char* name : {"10_00_00.MLX", "10_00_01.MLX", "10_00_02.MLX.part"})
        writeFile(dropPath(name), "taken");
    TestClock clock;
    QStringList told;
    const dovrik::FreeName free = dovrik::freeMessagePath(m_drop->path(), clock, [&](const QString& name, int ahead) {
        told << QStringLiteral("%1 in %2").arg(name).arg(ahead);
        return false;
    });
    QCOMPARE(free.path, dropPath("10_00_03.MLX"));
    QCOMPARE(told.size(), 30); // a tenth of a second a pause on the test's clock
    QCOMPARE(told.first(), QString("10_00_03.MLX in 3"));
    QCOMPARE(told.last(), QString("10_00_03.MLX in 1"));

    TestClock again;
    int looks = 0;
    const dovrik::FreeName stopped =
        dovrik::freeMessagePath(m_drop->path(), again, [&](const QString&, int) { return ++looks == 5; });
    QVERIFY(stopped.stopped);
    QVERIFY(stopped.path.isEmpty());
    QCOMPARE(again.now, QTime(10, 0, 0, 400));
}

QTEST_MAIN(TstDovrikWindow)
#include "tst_dovrikwindow.moc"
