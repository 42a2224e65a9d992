// Skelby's window, driven as an operator would, against the suite's POP3 server: the sweep, the
// bounce log, and what the window shows when a deletion, the connection or the log fails.
#include "BounceReport.h"
#include "FileSizeLimit.h"
#include "PopTestServer.h"
#include "SampleMailbox.h"
#include "SkelbyWindow.h"
#include "StatusTrail.h"
#include "ToolRun.h"
#include "core/files/BounceFiles.h"
#include "core/files/DurableFile.h"
#include "core/files/FileLock.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "core/pop/PopErrors.h"
#include "core/run/RunStatus.h"
#include "ui/shell/Look.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace mailshell;
using namespace mstest;
using skelby::SkelbyWindow;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> records(const QString& path)
{
    QList<QByteArray> lines = readFile(path).split('\n');
    lines.removeLast(); // behind the last CR LF
    return lines;
}

// A bounce of the size and shape the edge cases need.
QByteArray bounce(int n, const QByteArray& extraBody = {})
{
    return "From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.com\nDate: Tue, 1 Dec 2026 10:0" +
           QByteArray::number(n % 10) + ":00 +0100\nSubject: Undelivered " + QByteArray::number(n) +
           "\n\nSorry.\nTo: r" + QByteArray::number(n) + "@example.org\nSubject: Hello " + QByteArray::number(n) +
           "\nend\n" + extraBody;
}

QByteArray record(int n, const QByteArray& size)
{
    return "\"" + QByteArray(n < 10 ? " " : "") + QByteArray::number(n) + "\",\"" + size + "\",\"Undelivered " +
           QByteArray::number(n) + "\",\"Tue, 1 Dec 2026 10:0" + QByteArray::number(n % 10) +
           ":00 +0100\",\"MAILER-DAEMON@mx.example.net\",\"bounces@example.com\",\"r" + QByteArray::number(n) +
           "@example.org\",\"Hello " + QByteArray::number(n) + "\",\"4\"\r\n";
}

// The TOP line Skelby sends for message n: the header block and the report's lines.
// A server that does not pipeline: one command at a time, so that a message's DELE comes between
// its record and the next message's TOP, where the tests of the log act.
void oneAtATime(PopTestServer& server)
{
    server.setCapabilities({"USER", "TOP", "UIDL"});
}

QByteArray top(int n)
{
    return skelby::topCommand(n, skelby::kReportLineBudget);
}

QList<QByteArray> bounces(int count)
{
    QList<QByteArray> list;
    for (int n = 1; n <= count; ++n)
        list << bounce(n);
    return list;
}

} // namespace

class TstSkelbyWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void asDesigned();
    void sampleMailbox();
    void edgeCases_data();
    void edgeCases();
    void twoRunsAppend();
    void bytesKeptAndShown();
    void thirdDeletionRefused();
    void noticeMidSweep_data();
    void noticeMidSweep();
    void raisedFailureMidSweep();
    void logCannotBeWritten_data();
    void logCannotBeWritten();
    void logRemovedDuringSweep();
    void clearedLogTakesTheNextSweep();
    void housekeepingDuringSweep_data();
    void housekeepingDuringSweep();
    void closedDuringRun();
    void closedDuringLockWait();
    void closedDuringHousekeepingLockWait_data();
    void closedDuringHousekeepingLockWait();
    void statusOutlivesItsComponent();
    void beyond16BitCount();
    void pipelinedDeletionFollowsItsRecord();
    void reportBesideLog_data();
    void reportBesideLog();
    void reportRowsBeforeDeletion();

private:
    QString logPath() const { return m_folder->filePath("Skelby.log"); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void TstSkelbyWindow::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    setProgramPlace(m_folder->path(), "Skelby");
}

void TstSkelbyWindow::cleanup()
{
    setProgramPlace({}, {});
    m_folder.reset();
}

void TstSkelbyWindow::asDesigned()
{
    SkelbyWindow w;
    QCOMPARE(w.objectName(), QString("frm_Skelby"));
    QCOMPARE(w.cmd_GO->text(), QString("GO (Connect/Vask/Disconnect)"));
    QCOMPARE(w.hostFrame->title(), QString("Host"));
    QCOMPARE(w.processingFrame->title(), QString("Processing"));
    QCOMPARE(w.logPath(), logPath());
    // Every box by its name, with its initial text, read-only, named by its label.
    const QList<std::tuple<QString, QString, bool>> boxes = {
        {"txt_MB_Nb", "00 000", true},  {"txt_MB_Sz", "000 000 000", true}, {"txt_Msg_LLM", "70", true},
        {"txt_Msg_N°", "00 000", true}, {"txt_Msg_Siz", "0 000 000", true}, {"txt_Msg_LL", "000", true},
        {"txt_Msg_Sub", "", false},     {"txt_Msg_Dat", "", false},         {"txt_Msg_Fro", "", false},
        {"txt_Msg_To", "", false},      {"txt_Msg_To_In", "", false},       {"txt_Msg_Sub_In", "", false},
    };
    for (const auto& [name, initial, number] : boxes) {
        auto* box = w.processingFrame->findChild<QLineEdit*>(name);
        QVERIFY2(box, qPrintable(name));
        QCOMPARE(box->text(), initial);
        QVERIFY(box->isReadOnly());
        QCOMPARE(bool(box->alignment() & Qt::AlignRight), number);
        const QString caption = name.mid(4) + ':';
        QCOMPARE(box->accessibleName(), caption);
        bool buddied = false;
        for (QLabel* label : w.findChildren<QLabel*>())
            buddied |= label->buddy() == box && label->text() == caption;
        QVERIFY2(buddied, qPrintable(caption));
    }
    QCOMPARE(w.txt_Msg_No->objectName(), QString("txt_Msg_N°"));
    for (QProgressBar* bar : {w.pBarMB, w.pBarMsg}) {
        QCOMPARE(bar->parentWidget(), w.processingFrame);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100 * kBarStepsPerPercent); // 0 to 100 percent, in hundredths
        QVERIFY(!bar->accessibleName().isEmpty());
    }
    QCOMPARE(w.lbl_StatusD->parentWidget(), w.processingFrame);
    QVERIFY(w.lbl_StatusD->text().isEmpty());
    QVERIFY(!w.lbl_StatusE->isVisibleTo(&w));
    QCOMPARE(w.txt_Prt->text(), QString("110"));
}

void TstSkelbyWindow::sampleMailbox()
{
    const QList<SampleMessage> sample = mstest::sampleMailbox();
    QCOMPARE(sample.size(), 15);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, sampleMessageBytes(sample)));
    qint64 size = 0;
    for (const SampleMessage& m : sample)
        size += m.servedSize();
    SkelbyWindow w;
    runOn(w, server);
    QCOMPARE(readFile(logPath()), expectedLog(sample));
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  15"));
    QVERIFY(!w.lbl_StatusE->isVisible());
    QCOMPARE(w.txt_MB_Nb->text(), QString(" 15"));
    QCOMPARE(w.txt_MB_Sz->text(), mailshell::formatNumber(size, u"### ### ##0"));
    QCOMPARE(barPercent(w.pBarMB), 100.0);
    QCOMPARE(barPercent(w.pBarMsg), 100.0);
    // The last message stays in the display.
    QCOMPARE(w.txt_Msg_No->text(), QString(" 15"));
    QCOMPARE(w.txt_Msg_To_In->text(), QString::fromUtf8(sample.last().toIn));
    QCOMPARE(w.txt_Msg_LL->text(), QString::number(sample.last().bodyLines));
    QVERIFY(w.cmd_GO->isEnabled());
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstSkelbyWindow::edgeCases_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<QByteArray>("lastRecord");
    QTest::addColumn<QString>("total");
    QTest::newRow("empty mailbox: the log created, nothing added") << QList<QByteArray>{} << QByteArray() << " 0";
    // Message 5 of 845 bytes: a blank and 5, two blanks and 845.
    QList<QByteArray> five = bounces(4);
    five << bounce(5, QByteArray(845 - bounce(5).size() - bounce(5).count('\n') - 2, 'x') + '\n');
    QTest::newRow("message 5 of 845 bytes") << five << record(5, "  845") << " 5";
    // A body with no inner lines: fields 7 and 8 empty, field 9 the body lines counted.
    QTest::newRow("no inner lines") << QList<QByteArray>{"Subject: auto\n\none\ntwo\nthree\n"}
                                    << QByteArray("\" 1\",\"  34\",\"auto\",\"\",\"\",\"\",\"\",\"\",\"3\"\r\n")
                                    << " 1";
}

void TstSkelbyWindow::edgeCases()
{
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QByteArray, lastRecord);
    QFETCH(QString, total);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, messages));
    SkelbyWindow w;
    runOn(w, server);
    QVERIFY(QFile::exists(logPath()));
    const QList<QByteArray> lines = records(logPath());
    QCOMPARE(lines.size(), messages.size());
    if (!lastRecord.isEmpty())
        QCOMPARE(lines.last() + '\n', lastRecord);
    QCOMPARE(w.lbl_StatusD->text(), "Total Number Of Messages Deleted: " + total);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QCOMPARE(w.txt_MB_Nb->text(), total);
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstSkelbyWindow::twoRunsAppend()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(2)));
    SkelbyWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    typeAccount(w, server);
    w.cmd_GO->setFocus();
    QTest::keyClick(w.cmd_GO, Qt::Key_Space);
    QTRY_VERIFY(server.messages().isEmpty());
    QVERIFY(w.cmd_GO->hasFocus()); // back on GO for the next run
    server.setMessages({bounce(7)});
    QTest::keyClick(w.cmd_GO, Qt::Key_Space);
    const QList<QByteArray> lines = records(logPath());
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("\" 1\",") && lines[1].startsWith("\" 2\","));
    QVERIFY(lines[2].startsWith("\" 1\",")); // numbered from 1 again
    QVERIFY(lines[2].contains("\"Undelivered 7\""));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  1"));
}

void TstSkelbyWindow::bytesKeptAndShown()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server));
    server.setMessages({"Subject: R\xe9union \"budget\"\nFrom: a\x1a"
                        "b\n\nTo: j@example.org\n"
                        "Subject: Caf\xc3\xa9 ce soir\nend\n"});
    SkelbyWindow w;
    runOn(w, server);
    const QList<QByteArray> lines = records(logPath());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0], QByteArray("\" 1\",\"  88\",\"R\xe9union budget\",\"\",\"a b\",\"\",\"j@example.org\","
                                  "\"Caf\xc3\xa9 ce soir\",\"3\"\r"));
    QCOMPARE(w.txt_Msg_Sub->text(), QString::fromUtf8("Réunion budget"));  // Latin-1
    QCOMPARE(w.txt_Msg_Sub_In->text(), QString::fromUtf8("Café ce soir")); // UTF-8
}

void TstSkelbyWindow::thirdDeletionRefused()
{
    // The refusal is reported and the sweep goes on: five records, the total 5, the error line
    // shown at the third message and hidden again at the fourth.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(5)));
    server.setHook([](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 3")
            return Script{reply("-ERR locked by policy")};
        return std::nullopt;
    });
    SkelbyWindow w;
    w.show();
    typeAccount(w, server);
    mstest::StatusTrail trail(w);
    clickGo(w);
    QCOMPARE(::records(logPath()).size(), 5);
    const int refused = trail.entries.indexOf("Message:  3 NOT Deleted, Error: 401 [E]");
    QVERIFY2(refused >= 0, qPrintable(trail.entries.join('\n')));
    QVERIFY2(trail.entries.indexOf("Message:  4 Deleted") > refused, qPrintable(trail.entries.join('\n')));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  5"));
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w.lbl_StatusE->isVisible());
    QVERIFY(w.lbl_StatusE->text().contains("locked by policy")); // the reason, for when it showed
    QTRY_COMPARE(server.messages().size(), 1);                   // only the refused message stays
    QVERIFY(server.messages().first().contains("Undelivered 3"));
}

void TstSkelbyWindow::noticeMidSweep_data()
{
    QTest::addColumn<QByteArray>("command"); // the command that fails
    QTest::addColumn<int>("records");        // records in the log at the end
    QTest::addColumn<int>("left");           // messages left on the server
    QTest::addColumn<QString>("statusD");    // what the window showed after the failing message
    QTest::addColumn<int>("stopError");      // the number the run stopped with
    QTest::addColumn<QString>("notice");     // in the error line
    // The notice's QUIT makes deletions 1 and 2 final; message 3 has no record.
    QTest::newRow("TOP 3 refused") << top(3) << 2 << 3 << "Getting Info, Message:  3" << int(PopServerRefused)
                                   << "locked by policy (401)";
    // The connection is gone before any QUIT: nothing deleted; the half-read message is logged and
    // the next scan finds the connection gone. The status line names the loss, as the error line
    // does, not the "not connected" the next scan met.
    QTest::newRow("connection lost during TOP 3")
        << top(3) << 3 << 5 << "Message:  3 NOT Deleted, Error: 501 [E]" << int(PopConnectionLost)
        << "Connection lost before the end of the reply (104)";
}

void TstSkelbyWindow::noticeMidSweep()
{
    QFETCH(QByteArray, command);
    QFETCH(int, records);
    QFETCH(int, left);
    QFETCH(QString, statusD);
    QFETCH(int, stopError);
    QFETCH(QString, notice);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(5)));
    // One command at a time, so that DELE 1 and 2 have gone out before TOP 3 fails: while a server
    // pipelines, the records of a few messages wait for one another, and their DELEs with them.
    oneAtATime(server);
    SkelbyWindow w;
    w.show();
    qint64 logAtQuit = -1, syncedAtQuit = -2;
    const bool refuse = QByteArray(QTest::currentDataTag()).contains("refused");
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "QUIT") {
            logAtQuit = QFileInfo(logPath()).size();
            syncedAtQuit = w.log().syncedLength();
        }
        if (line != command)
            return std::nullopt;
        if (refuse)
            return Script{reply("-ERR locked by policy")};
        return Script{send("+OK\r\nSubject: Undelivered 3\r\n\r\nTo: half"), closeConnection()};
    });
    typeAccount(w, server);
    mstest::StatusTrail trail(w);
    clickGo(w);
    QCOMPARE(::records(logPath()).size(), records);
    QVERIFY(::records(logPath()).last().startsWith(QString("\" %1\",").arg(records).toLatin1()));
    QTRY_COMPARE(server.messages().size(), left);
    if (left < 5) {
        // The records so far were on disk before the QUIT inside the notice.
        QVERIFY(logAtQuit > 0);
        QCOMPARE(syncedAtQuit, logAtQuit);
    }
    QVERIFY2(trail.entries.contains(statusD), qPrintable(trail.entries.join('\n')));
    // The run ends there: no empty records.
    QCOMPARE(w.lbl_StatusH->text(),
             QString("Run Stopped, Connection Dropped From: 127.0.0.1 Error: %1").arg(stopError));
    QVERIFY(w.lbl_StatusE->isVisible());
    QVERIFY2(w.lbl_StatusE->text().endsWith(notice), qPrintable(w.lbl_StatusE->text()));
    QVERIFY(w.cmd_GO->isEnabled());
}

void TstSkelbyWindow::raisedFailureMidSweep()
{
    // TOP 3's reply stops three times for longer than the time limit: the retry rule gives up.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(5)));
    bool slow = true;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line != top(3) || !slow)
            return std::nullopt;
        return Script{send("+OK\r\nSubject: x\r\n"),
                      pause(900),
                      send("A: 1\r\n"),
                      pause(900),
                      send("B: 2\r\n"),
                      pause(900),
                      send("C: 3\r\n"),
                      silence()};
    });
    SkelbyWindow w;
    runOn(w, server);
    QCOMPARE(w.lbl_StatusH->text(),
             QString("Run Stopped, Connection Dropped From: 127.0.0.1 Error: %1").arg(int(PopTimedOut)));
    QVERIFY(w.lbl_StatusE->isVisible());
    QCOMPARE(w.lbl_StatusE->text(), QString("%1 (%2)").arg(popErrorText(PopTimedOut)).arg(int(PopTimedOut)));
    QCOMPARE(records(logPath()).size(), 2); // the message whose scan failed has no record
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 5); // nothing deleted
    // The window stays usable: the next GO sweeps the whole mailbox.
    QVERIFY(w.cmd_GO->isEnabled());
    slow = false;
    clickGo(w);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w.lbl_StatusE->isVisible());
    QCOMPARE(records(logPath()).size(), 2 + 5);
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstSkelbyWindow::logCannotBeWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("records"); // whole records left in the log
    QTest::addColumn<QString>("statusD");
    QTest::addColumn<QString>("error");
    QTest::newRow("a folder in the report's place") << "report folder" << -1 << "Log Not Opened, Nothing Swept"
                                                    << "Cannot open";
    QTest::newRow("a folder in the log's place") << "folder" << -1 << "Log Not Opened, Nothing Swept"
                                                 << "Cannot open";
    QTest::newRow("lock held by another program") << "lock at start" << 0 << "Log Not Opened, Nothing Swept"
                                                  << "Cannot lock";
    // Message 1's record is written before its DELE goes out; the lock is taken as the server gets
    // it. The server had accepted the deletion of message 1; without QUIT it stays.
    QTest::newRow("lock taken during the sweep")
        << "lock at DELE 1" << 1 << "Deletions Not Confirmed: 1 Message Still On The Server"
        << "Cannot lock";
    QTest::newRow("disk full in the middle of a record")
        << "size limit" << 1 << "Deletions Not Confirmed: 1 Message Still On The Server"
        << "File too large";
}

void TstSkelbyWindow::logCannotBeWritten()
{
    QFETCH(QString, fault);
    QFETCH(int, records);
    QFETCH(QString, statusD);
    QFETCH(QString, error);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(3)));
    oneAtATime(server);
    SkelbyWindow w;
    w.setLockWait(300);
    w.show();
    std::optional<FileLock> otherProgram;
    if (fault == "folder")
        QVERIFY(QDir().mkdir(logPath()));
    if (fault == "lock at start")
        otherProgram.emplace(logPath() + ".lock", 0);
    if (fault == "report folder")
        QVERIFY(QDir().mkdir(BounceFiles::own().reportPath()));
    std::optional<mstest::FileSizeLimit> fullDisk;
    if (fault == "size limit") // the second record fits only in part
    {
        // Room for message 1's record and the report with its row, not for message 2's record.
        const ReportRow row{"2026-12-01T09:00:00Z",
                            "127.0.0.1",
                            "bob",
                            "1",
                            "2026-12-01T09:01:00Z",
                            {},
                            "unknown",
                            {},
                            {},
                            {},
                            {},
                            {},
                            {},
                            "none"};
        const qsizetype room =
            std::max(record(1, "  215").size() + 20, reportHeader().size() + reportLine(row).size() + 10);
        QVERIFY(room < 2 * record(1, "  215").size());
        fullDisk.emplace(rlim_t(room));
    }
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1" && fault == "lock at DELE 1")
            otherProgram.emplace(logPath() + ".lock", 0);
        return std::nullopt;
    });
    typeAccount(w, server);
    clickGo(w);
    fullDisk.reset();
    if (records >= 0) {
        const QByteArray log = readFile(logPath());
        QCOMPARE(log.count("\r\n"), records);
        QVERIFY(log.isEmpty() || log.endsWith("\r\n")); // no half record
        if (records == 1)
            QVERIFY(log.startsWith("\" 1\","));
    }
    QCOMPARE(w.lbl_StatusD->text(), statusD);
    QCOMPARE(w.lbl_StatusH->text(), QString("Run Stopped, Connection Dropped From: 127.0.0.1"));
    QVERIFY(w.lbl_StatusE->isVisible());
    QVERIFY2(w.lbl_StatusE->text().contains(error), qPrintable(w.lbl_StatusE->text()));
    if (records <= 0)
        QVERIFY(!server.received().contains(top(1))); // nothing scanned before the log was open
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3); // the server keeps every message
    QVERIFY(w.cmd_GO->isEnabled());
}

void TstSkelbyWindow::logRemovedDuringSweep()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(3)));
    oneAtATime(server);
    // Removed after message 1's record, whose DELE follows it.
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1")
            QFile::remove(logPath());
        return std::nullopt;
    });
    SkelbyWindow w;
    runOn(w, server);
    const QList<QByteArray> lines = records(logPath());
    QCOMPARE(lines.size(), 2); // created again by the next record
    QVERIFY(lines[0].startsWith("\" 2\","));
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
}

void TstSkelbyWindow::clearedLogTakesTheNextSweep()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(2)));
    SkelbyWindow w;
    runOn(w, server);
    QCOMPARE(records(logPath()).size(), 2);
    w.menus->MnuClear->trigger();
    QVERIFY(QFileInfo::exists(logPath()));
    QCOMPARE(QFileInfo(logPath()).size(), 0);
    server.setMessages({bounce(7)});
    clickGo(w);
    // Numbered from 1 again: the only record of the new sweep.
    QCOMPARE(readFile(logPath()), record(7, "  176").replace("\" 7\",", "\" 1\","));
}

void TstSkelbyWindow::housekeepingDuringSweep_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("Clear") << "MnuClear";
    QTest::newRow("Kill") << "MnuKill";
}

void TstSkelbyWindow::housekeepingDuringSweep()
{
    // Chosen while the sweep has the log open, between two of its records: the sweep goes on into
    // the emptied (or new) log, and no record is cut.
    QFETCH(QString, item);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(3)));
    oneAtATime(server);
    SkelbyWindow w;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1") // after message 1's record, before message 2's
            w.findChild<QAction*>(item)->trigger();
        return std::nullopt;
    });
    runOn(w, server);
    QCOMPARE(readFile(logPath()), record(2, "  176") + record(3, "  176"));
    QVERIFY(QFileInfo::exists(logPath() + ".lock"));
    QVERIFY(!w.lbl_StatusE->isVisible());
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
}

void TstSkelbyWindow::closedDuringRun()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(3)));
    SkelbyWindow w;
    w.show();
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line != top(2))
            return std::nullopt;
        QTimer::singleShot(50, &w, [&] {
            QVERIFY(!w.close()); // refused for now: the run is still on
            server.release();
        });
        const QByteArray top = "+OK\r\n" + bounce(2).replace("\n", "\r\n") + ".\r\n";
        return Script{hold(), send(top)};
    });
    typeAccount(w, server);
    clickGo(w);
    QTRY_VERIFY(!w.isVisible());
    // Message 2 was finished, logged and, with the normal disconnect, deleted.
    QCOMPARE(records(logPath()).size(), 2);
    QVERIFY(server.received().contains("QUIT"));
    QTRY_COMPARE(server.messages().size(), 1);
}

void TstSkelbyWindow::closedDuringLockWait()
{
    // Another program holds the log's lock: a close during the sweep's wait for it gets through and
    // ends the wait, long before its 5 s; the window closes once the run is over.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(2)));
    const mailshell::FileLock other(logPath() + ".lock", 0);
    QVERIFY(other.held());
    SkelbyWindow w;
    w.show();
    bool closedDuringRun = false;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "STAT") // its reply read, the sweep waits for the lock to open the log
            QTimer::singleShot(300, &w, [&] {
                closedDuringRun = w.frame().running();
                w.close();
            });
        return std::nullopt;
    });
    typeAccount(w, server);
    QElapsedTimer clock;
    clock.start();
    clickGo(w);
    QVERIFY(closedDuringRun);
    QCOMPARE(w.lbl_StatusE->text(),
             QString("Cannot lock %1: stopped while waiting for %1.lock: the window is closing").arg(logPath()));
    QVERIFY(clock.elapsed() < 4500);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(records(logPath()).isEmpty());
    QCOMPARE(server.messages().size(), 2);
}

void TstSkelbyWindow::closedDuringHousekeepingLockWait_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("what");
    QTest::newRow("Clear") << "MnuClear"
                           << "Cannot clear";
    QTest::newRow("Kill") << "MnuKill"
                          << "Cannot kill";
}

void TstSkelbyWindow::closedDuringHousekeepingLockWait()
{
    // Another program holds the log's lock while Clear or Kill waits for it: a close gets through,
    // ends the wait, and the log stays as it was.
    QFETCH(QString, item);
    QFETCH(QString, what);
    const QByteArray kept = record(1, "  176");
    QVERIFY(mailshell::replaceFile(logPath(), kept));
    const mailshell::FileLock other(logPath() + ".lock", 0);
    QVERIFY(other.held());
    SkelbyWindow w;
    w.show();
    bool closedDuringWait = false;
    QTimer::singleShot(300, &w, [&] {
        closedDuringWait = true;
        w.close();
    });
    QElapsedTimer clock;
    clock.start();
    w.findChild<QAction*>(item)->trigger();
    QVERIFY(closedDuringWait);
    QVERIFY(clock.elapsed() < 4500);
    QVERIFY(!w.isVisible());
    QCOMPARE(readFile(logPath()), kept);
    QCOMPARE(w.lbl_StatusE->text(),
             QString("%1 %2: stopped while waiting for %2.lock: the window is closing").arg(what, logPath()));
}

void TstSkelbyWindow::statusOutlivesItsComponent()
{
    // The component and the frame hold references to the window's status object: whatever the
    // component does on its way out still finds it (the sanitizer build tells a status gone first).
    QString seen;
    {
        SkelbyWindow w;
        w.status().statusH = "closing";
        mailshell::RunStatus* status = &w.status();
        QObject::connect(&w.client(), &QObject::destroyed, [&seen, status] { seen = status->statusH; });
    }
    QCOMPARE(seen, QString("closing"));
}

void TstSkelbyWindow::beyond16BitCount()
{
    const int count = 32768;
    QList<QByteArray> messages(count, QByteArray("Subject: s\n\nx\n"));
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, messages));
    SkelbyWindow w;
    typeAccount(w, server);
    clickGo(w);
    QCOMPARE(w.txt_MB_Nb->text(), QString("32 768"));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted: 32 768"));
    const QList<QByteArray> lines = records(logPath());
    QCOMPARE(lines.size(), count);
    QVERIFY(lines.last().startsWith("\"32 768\","));
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstSkelbyWindow::pipelinedDeletionFollowsItsRecord()
{
    // With a server that pipelines, the next TOPs are on the wire while a message is logged, and
    // each DELE reaches the server only once its message's record is in the log.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, bounces(8)));
    QStringList problems;
    int topsAheadOfFirstDele = 0;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (!line.startsWith("DELE "))
            return std::nullopt;
        const int n = line.mid(5).toInt();
        if (n == 1) {
            const QList<QByteArray> lines = server.received();
            topsAheadOfFirstDele = int(
                std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("TOP "); }));
        }
        if (!readFile(logPath()).contains(record(n, "  176")))
            problems << QString::fromLatin1(line) + " came before its record";
        return std::nullopt;
    });
    SkelbyWindow w;
    w.show();
    typeAccount(w, server);
    mstest::StatusTrail trail(w);
    clickGo(w);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(topsAheadOfFirstDele, 8); // TOP 1, and TOP 2 to 8 sent with DELE 1
    QByteArray expected;
    for (int n = 1; n <= 8; ++n)
        expected += record(n, "  176");
    QCOMPARE(readFile(logPath()), expected);
    for (int n = 1; n <= 8; ++n)
        QVERIFY2(trail.entries.contains(QString("Message:  %1 Deleted").arg(n)), qPrintable(trail.text()));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  8"));
    QTRY_VERIFY(server.messages().isEmpty());
}

QTEST_MAIN(TstSkelbyWindow)
#include "tst_skelbywindow.moc"

namespace {

// A delivery report whose recipient fields stand past the 70th body line, behind a long notice
// and a returned message that quotes a To: and a Subject: of its own.
QByteArray lateReport()
{
    QByteArray words;
    for (int i = 0; i < 90; ++i)
        words += "Line " + QByteArray::number(i) + " of the notice.\n";
    return "From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.com\nDate: Tue, 1 Dec 2026 10:00:00 +0100\n"
           "Subject: Undelivered Mail\nContent-Type: multipart/report; report-type=delivery-status; boundary=BB\n"
           "\n--BB\nContent-Type: text/plain\n\n" +
           words +
           "\n--BB\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.net\n\n"
           "Final-Recipient: rfc822; kaja@example.org\nAction: failed\nStatus: 5.1.1\n"
           "Diagnostic-Code: smtp; 550 5.1.1 <kaja@example.org>: User unknown\n"
           "\n--BB\nContent-Type: message/rfc822\n\nTo: kaja@example.org\nSubject: News\n\nHello\n--BB--\n";
}

// A bounce longer than the report's lines: the scan counts 70 of them.
QByteArray longText()
{
    QByteArray body = "From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.com\nSubject: failure notice\n\n"
                      "<tor@example.net>:\nSorry, no mailbox here by that name. (#5.1.1)\n\n";
    for (int i = 0; i < 300; ++i)
        body += "filler " + QByteArray::number(i) + "\n";
    return body + "To: late@example.org\nSubject: too late\n";
}

// Skelby.log as the sweep has always written it: each message scanned from TOP n 70 by the bare
// component.
QByteArray recordsAsToday(const PopTestServer& server, int count)
{
    PopClient client;
    client.setServerName("127.0.0.1");
    client.setServerPort(server.portText());
    client.setLoginName("bob");
    client.setLoginPassword("secret");
    if (client.Connect() != 0)
        return "no connection";
    QByteArray log;
    struct : RunStatus {
        void yield() override {}
    } status;
    for (int m = 1; m <= count; ++m) {
        skelby::MessageDisplay display;
        skelby::ScanMessage(m, client, display, status);
        log += skelby::bounceRecord(display);
    }
    client.Abort();
    return log;
}

} // namespace

void TstSkelbyWindow::reportBesideLog_data()
{
    QTest::addColumn<QList<QByteArray>>("capabilities");
    QTest::addColumn<bool>("topRefused");
    QTest::addColumn<QByteArray>("fetched"); // the verb of message 1's fetch
    QTest::newRow("TOP") << QList<QByteArray>{"USER", "TOP", "PIPELINING"} << false << QByteArray("TOP 1 200");
    QTest::newRow("CAPA without TOP: RETR") << QList<QByteArray>{"USER", "PIPELINING"} << false << QByteArray("RETR 1");
    QTest::newRow("no CAPA, TOP refused: RETR") << QList<QByteArray>{} << true << QByteArray("RETR 1");
}

void TstSkelbyWindow::reportBesideLog()
{
    QFETCH(QList<QByteArray>, capabilities);
    QFETCH(bool, topRefused);
    QFETCH(QByteArray, fetched);
    const QList<QByteArray> messages{lateReport(), longText(), bounce(3)};
    QByteArray expectedLog;
    {
        PopTestServer reference;
        QVERIFY(mstest::serveMailbox(reference, messages));
        expectedLog = recordsAsToday(reference, 3);
    }
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, messages));
    server.setCapabilities(capabilities);
    if (topRefused)
        server.setHook([](const QByteArray& line) -> std::optional<Script> {
            if (line.startsWith("TOP "))
                return Script{reply("-ERR unknown command")};
            return std::nullopt;
        });
    SkelbyWindow w;
    runOn(w, server);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(server.received().contains(fetched));
    // The log does not change by a byte, however the lines came.
    QCOMPARE(readFile(logPath()), expectedLog);

    const ReportContents report = readReport(readFile(BounceFiles::own().reportPath()));
    QVERIFY(readFile(BounceFiles::own().reportPath()).startsWith(reportHeader()));
    QCOMPARE(report.unreadable, 0);
    QCOMPARE(int(report.rows.size()), 3);
    const ReportRow& late = report.rows[0];
    QCOMPARE(late.server, QByteArray("127.0.0.1"));
    QCOMPARE(late.user, QByteArray("bob"));
    QCOMPARE(late.message, QByteArray("1"));
    QCOMPARE(late.date, QByteArray("2026-12-01T09:00:00Z"));
    QCOMPARE(late.recipient + ' ' + late.kind + ' ' + late.reason + ' ' + late.status + ' ' + late.reply + ' ' +
                 late.action + ' ' + late.found,
             QByteArray("kaja@example.org hard user-unknown 5.1.1 550 failed report"));
    QVERIFY(late.swept.endsWith('Z') && late.swept.size() == 20);
    QCOMPARE(report.rows[1].recipient + ' ' + report.rows[1].kind + ' ' + report.rows[1].found,
             QByteArray("tor@example.net hard text"));
    QCOMPARE(report.rows[2].message, QByteArray("3"));
    QCOMPARE(report.rows[2].found, QByteArray("none"));
}

void TstSkelbyWindow::reportRowsBeforeDeletion()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {lateReport(), bounce(2)}));
    QByteArray logAtDele, reportAtDele;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1") {
            logAtDele = readFile(logPath());
            reportAtDele = readFile(BounceFiles::own().reportPath());
        }
        return std::nullopt;
    });
    SkelbyWindow w;
    runOn(w, server);
    // Pipelined: DELE 1 may follow message 2's record too, never come before message 1's.
    QVERIFY(logAtDele.startsWith("\" 1\","));
    const ReportContents report = readReport(reportAtDele);
    QVERIFY(!report.rows.empty());
    QCOMPARE(report.rows[0].recipient, QByteArray("kaja@example.org"));
    // A second sweep appends to the report without a second header row.
    server.setMessages({bounce(3)});
    clickGo(w);
    const QByteArray after = readFile(BounceFiles::own().reportPath());
    QCOMPARE(after.count(reportHeader()), 1);
    QCOMPARE(int(readReport(after).rows.size()), 3);
}
