// Quassel's and Quorvel's window, driven as an operator would, against the suite's POP3 server:
// which messages a purge deletes, the purge log it keeps, and what it does when a deletion, the
// connection, the maximum or the log fails.
#include "FileSizeLimit.h"
#include "PopTestServer.h"
#include "PurgerWindow.h"
#include "StatusTrail.h"
#include "ToolRun.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "core/text/NumberPattern.h"
#include "ui/shell/Look.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

using namespace mailshell;
using namespace mstest;
using purgers::PurgerWindow;

namespace {

const purgers::PurgerSettings& settingsOf(const QString& program)
{
    return program == "Quorvel" ? purgers::kQuorvel : purgers::kQuassel;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Message n of a test mailbox: 17 bytes as served.
QByteArray message(int n)
{
    return "Subject: " + QByteArray::number(n % 10) + "\n\nx\n";
}

QList<QByteArray> mailbox(int count)
{
    QList<QByteArray> list;
    for (int n = 1; n <= count; ++n)
        list << message(n);
    return list;
}

// The purge log's line for message number m of `size` bytes.
QByteArray logLine(int m, qint64 size)
{
    return '"' + formatNumber(m, u"## ##0").toLatin1() + "\",\"" + formatNumber(size, u"# ### ##0").toLatin1() +
           "\"\r\n";
}

} // namespace

class TstPurgerWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void asDesigned_data();
    void asDesigned();
    void purgeRuns_data();
    void purgeRuns();
    void twoRunsAppend();
    void barRisesInTenthsOfAPercent();
    void connectionLostStopsTheLoop();
    void pipelinedDeletionFollowsItsLine();
    void readMaximum_data();
    void readMaximum();
    void maximumNotValidStartsNoRun();
    void logCannotBeWritten_data();
    void logCannotBeWritten();
    void beyond16BitCount();

private:
    // A window of `program` on the server's account, logging into a folder of its own.
    std::unique_ptr<PurgerWindow> window(const QString& program, const PopTestServer& server);
    QString logPath() const { return m_folder->filePath(m_program + ".log"); }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_program;
};

std::unique_ptr<PurgerWindow> TstPurgerWindow::window(const QString& program, const PopTestServer& server)
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_program = program;
    setProgramPlace(m_folder->path(), program);
    auto w = std::make_unique<PurgerWindow>(settingsOf(program));
    w->readAccountWords(QStringLiteral("127.0.0.1 bob secret ") + server.portText());
    w->show();
    return w;
}

void TstPurgerWindow::cleanup()
{
    setProgramPlace({}, {});
    m_folder.reset();
}

void TstPurgerWindow::asDesigned_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Quassel") << "Quassel";
    QTest::newRow("Quorvel") << "Quorvel";
}

void TstPurgerWindow::asDesigned()
{
    QFETCH(QString, program);
    PopTestServer server;
    auto w = window(program, server);
    QCOMPARE(w->objectName(), "frm_" + program);
    QCOMPARE(w->cmd_GO->text(), QString("GO (Connect/Vask/Disconnect)"));
    QCOMPARE(w->processingFrame->title(), QString("Processing"));
    QList<std::pair<QString, QString>> boxes = {
        {"txt_MB_Nb", "00 000"}, {"txt_MB_Sz", "000 000 000"}, {"txt_Msg_N°", "00 000"}, {"txt_Msg_Sz", "0 000 000"}};
    if (program == "Quorvel")
        boxes.append(std::pair<QString, QString>("txt_MB_Nb_M", "1 000"));
    for (const auto& [name, initial] : boxes) {
        auto* box = w->processingFrame->findChild<QLineEdit*>(name);
        QVERIFY2(box, qPrintable(name));
        QCOMPARE(box->text(), initial);
        QCOMPARE(box->isReadOnly(), name != "txt_MB_Nb_M");
        QVERIFY(box->alignment() & Qt::AlignRight);
        QCOMPARE(box->accessibleName(), name.mid(4) + ':');
    }
    QCOMPARE(w->txt_MB_Nb_M != nullptr, program == "Quorvel");
    QCOMPARE(w->processingFrame->findChildren<QLineEdit*>().size(), boxes.size());
    QCOMPARE(w->pbarDownload->parentWidget(), w->processingFrame);
    QCOMPARE(w->lbl_StatusD->parentWidget(), w->processingFrame);
    QVERIFY(!w->lbl_StatusE->isVisibleTo(w.get()));
    QVERIFY(w->findChildren<QMenuBar*>().isEmpty());
}

void TstPurgerWindow::purgeRuns_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("maximum");    // Quorvel's box
    QTest::addColumn<int>("count");          // messages in the mailbox
    QTest::addColumn<QList<int>>("refused"); // deletions the server refuses
    QTest::addColumn<int>("tried");          // the numbers tried: 1 to this
    QTest::addColumn<QList<int>>("left");    // the messages left on the server
    QTest::addColumn<QStringList>("shown");  // detail lines the run showed, in this order
    QTest::newRow("Quassel: empty mailbox") << "Quassel"
                                            << "" << 0 << QList<int>{} << 0 << QList<int>{} << QStringList{};
    QTest::newRow("Quorvel: maximum 0") << "Quorvel"
                                        << "0" << 3 << QList<int>{} << 0 << QList<int>{1, 2, 3} << QStringList{};
    QTest::newRow("Quorvel: maximum below the count")
        << "Quorvel"
        << "3" << 5 << QList<int>{} << 3 << QList<int>{4, 5} << QStringList{"Message:  3 Deleted"};
    QTest::newRow("Quorvel: maximum above the count, the numbers beyond refused")
        << "Quorvel"
        << "5" << 3 << QList<int>{} << 5 << QList<int>{}
        << QStringList{"Message:  3 Deleted", "Message:  4 NOT Deleted, Error: 401 [E]",
                       "Message:  5 NOT Deleted, Error: 401 [E]"};
    // A later successful delete hides the error line again.
    QTest::newRow("Quassel: a refused delete in the middle")
        << "Quassel"
        << "" << 5 << QList<int>{3} << 5 << QList<int>{3}
        << QStringList{"Message:  3 NOT Deleted, Error: 401 [E]", "Message:  4 Deleted"};
}

void TstPurgerWindow::purgeRuns()
{
    QFETCH(QString, program);
    QFETCH(QString, maximum);
    QFETCH(int, count);
    QFETCH(QList<int>, refused);
    QFETCH(int, tried);
    QFETCH(QList<int>, left);
    QFETCH(QStringList, shown);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(count)));
    auto w = window(program, server);
    qint64 logAtQuit = -1, syncedAtQuit = -2;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "QUIT") {
            logAtQuit = QFileInfo(logPath()).size();
            syncedAtQuit = w->log().syncedLength();
        }
        for (int n : refused)
            if (line == "DELE " + QByteArray::number(n))
                return Script{reply("-ERR locked by policy")};
        return std::nullopt;
    });
    if (w->txt_MB_Nb_M) {
        w->txt_MB_Nb_M->clear();
        QTest::keyClicks(w->txt_MB_Nb_M, maximum);
    }
    mstest::StatusTrail trail(*w);
    clickGo(*w);

    QByteArray expectedLog;
    QList<QByteArray> deletions;
    for (int m = 1; m <= tried; ++m) {
        expectedLog += logLine(m, m <= count ? 17 : 0);
        deletions << "DELE " + QByteArray::number(m);
    }
    QCOMPARE(readFile(logPath()), expectedLog); // created even when nothing is logged
    QCOMPARE(syncedAtQuit, logAtQuit);          // on disk before the QUIT made the deletions final
    QList<QByteArray> sent;
    for (const QByteArray& line : server.received())
        if (line.startsWith("DELE "))
            sent << line;
    QCOMPARE(sent, deletions);
    QTRY_COMPARE(server.messages().size(), left.size());
    for (int i = 0; i < left.size(); ++i)
        QCOMPARE(server.messages()[i], message(left[i]).replace("\n", "\r\n"));
    qsizetype at = -1;
    for (const QString& entry : shown) {
        at = trail.entries.indexOf(entry, at + 1);
        QVERIFY2(at >= 0, qPrintable(entry + "\nnot shown in order in\n" + trail.text()));
    }
    QCOMPARE(w->lbl_StatusD->text(), "Total Number Of Messages Deleted: " + formatNumber(tried, u"## ##0"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w->lbl_StatusE->isVisible());
    QCOMPARE(w->txt_MB_Nb->text(), formatNumber(count, u"## ### ##0"));
    QCOMPARE(w->txt_MB_Sz->text(), formatNumber(17 * count, u"### ### ##0"));
    QCOMPARE(w->txt_Msg_No->text(), tried ? formatNumber(tried, u"## ##0") : QString("0"));
    QCOMPARE(barPercent(w->pbarDownload), tried ? 100.0 : 0.0);
    QCOMPARE(w->client().TimeLimit(), program == "Quorvel" ? 120 : 30);
    QVERIFY(w->cmd_GO->isEnabled());
}

void TstPurgerWindow::twoRunsAppend()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(2)));
    auto w = window("Quassel", server);
    clickGo(*w);
    QTRY_VERIFY(server.messages().isEmpty());
    server.setMessages({"Subject: longer\n\n" + QByteArray(1200, 'y') + "\n"});
    clickGo(*w);
    QCOMPARE(readFile(logPath()), logLine(1, 17) + logLine(2, 17) + "\" 1\",\" 1 221\"\r\n");
}

void TstPurgerWindow::barRisesInTenthsOfAPercent()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(1000)));
    // One DELE at a time, each as its number shows: a server that pipelines gets them ahead.
    server.setCapabilities({"USER", "TOP", "UIDL"});
    auto w = window("Quassel", server);
    QList<double> bars;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line.startsWith("DELE "))
            bars << w->display().bar;
        return std::nullopt;
    });
    clickGo(*w);
    QCOMPARE(bars.size(), 1000);
    for (int m = 1; m <= 1000; ++m)
        QVERIFY2(qAbs(bars[m - 1] - m / 10.0) < 1e-9, qPrintable(QString::number(bars[m - 1])));
    QCOMPARE(barPercent(w->pbarDownload), 100.0);
}

void TstPurgerWindow::connectionLostStopsTheLoop()
{
    // Once the connection is gone nothing more can be deleted: the loop stops at the number that
    // met the loss (its line is logged), and the bar shows the tenth of a percent it reached. The
    // DELE never answered counts for nothing in the total, and both lines name the loss.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(1000)));
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 1")
            return Script{closeConnection()};
        return std::nullopt;
    });
    auto w = window("Quassel", server);
    clickGo(*w);
    QCOMPARE(readFile(logPath()), logLine(1, 17));
    QCOMPARE(barPercent(w->pbarDownload), 0.1);
    QCOMPARE(w->lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  0"));
    QCOMPARE(w->lbl_StatusH->text(), QString("Abnormally Disconnected From: 127.0.0.1 Error: 104"));
    QVERIFY(w->lbl_StatusE->isVisible());
    QVERIFY2(w->lbl_StatusE->text().endsWith("(104)"), qPrintable(w->lbl_StatusE->text()));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 1000);
}

void TstPurgerWindow::pipelinedDeletionFollowsItsLine()
{
    // After the first deletion, the next numbers are logged and their DELEs sent ahead of the one
    // shown; each DELE reaches the server only once its line is in the log, and every number is
    // shown in order.
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(20)));
    QStringList problems;
    int inBatchWithDele2 = 0;
    auto w = window("Quassel", server);
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (!line.startsWith("DELE "))
            return std::nullopt;
        const int n = line.mid(5).toInt();
        if (n == 2) {
            const QList<QByteArray> lines = server.received();
            inBatchWithDele2 = int(
                std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("DELE "); }));
        }
        if (!readFile(logPath()).contains(logLine(n, 17)))
            problems << QString::fromLatin1(line) + " came before its line";
        return std::nullopt;
    });
    mstest::StatusTrail trail(*w);
    clickGo(*w);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(inBatchWithDele2, 20); // DELE 1 alone, then DELE 2 to 20 in one batch
    qsizetype at = -1;
    for (int n = 1; n <= 20; ++n) {
        at = trail.entries.indexOf(QString("Message: %1 Deleted").arg(formatNumber(n, u"## ##0")), at + 1);
        QVERIFY2(at >= 0, qPrintable(trail.text()));
    }
    QCOMPARE(w->lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  20"));
    QTRY_VERIFY(server.messages().isEmpty());
}

void TstPurgerWindow::readMaximum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");      // -1: none
    QTest::addColumn<QString>("reason"); // the beginning of the detail line when there is none
    QTest::newRow("the initial text") << "1 000" << 1000 << "";
    QTest::newRow("zero") << "0" << 0 << "";
    QTest::newRow("the largest") << "32 767" << 32767 << "";
    QTest::newRow("blanks around and between") << "  1 2 " << 12 << "";
    QTest::newRow("leading zeros") << "00 007" << 7 << "";
    QTest::newRow("empty") << "" << -1 << "No Maximum Given";
    QTest::newRow("blanks only") << "   " << -1 << "No Maximum Given";
    QTest::newRow("letters") << "abc" << -1 << "Maximum Not A Whole Number";
    QTest::newRow("a letter O for a zero") << "1 O00" << -1 << "Maximum Not A Whole Number";
    QTest::newRow("a decimal point") << "1.5" << -1 << "Maximum Not A Whole Number";
    QTest::newRow("one too large") << "32 768" << -1 << "Maximum Out Of Range";
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << -1 << "Maximum Out Of Range";
    QTest::newRow("negative") << "-1" << -1 << "Maximum Out Of Range";
}

void TstPurgerWindow::readMaximum()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, reason);
    const purgers::Maximum maximum = purgers::readMaximum(text);
    QCOMPARE(maximum.value.value_or(-1), value);
    if (value >= 0) {
        QVERIFY(maximum.reason.isEmpty());
    } else {
        QVERIFY2(maximum.reason.startsWith(reason + ": "), qPrintable(maximum.reason));
        QVERIFY(maximum.reason.endsWith("type a whole number from 0 to 32 767"));
    }
}

void TstPurgerWindow::maximumNotValidStartsNoRun()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(3)));
    auto w = window("Quorvel", server);
    w->txt_MB_Nb_M->clear();
    QTest::keyClicks(w->txt_MB_Nb_M, "40 000");
    clickGo(*w);
    QCOMPARE(w->lbl_StatusD->text(), QString("Maximum Out Of Range: type a whole number from 0 to 32 767"));
    QVERIFY(w->lbl_StatusH->text().isEmpty());
    QVERIFY(w->cmd_GO->isEnabled());
    QTest::qWait(50);
    QCOMPARE(server.connections(), 0);
    QVERIFY(!QFile::exists(logPath()));
}

void TstPurgerWindow::logCannotBeWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("lines"); // whole lines left in the log, -1 when there is no log file
    QTest::addColumn<QString>("statusD");
    QTest::addColumn<QString>("error");
    QTest::newRow("a folder in the log's place") << "folder" << -1 << "Log Not Opened, Nothing Deleted"
                                                 << "Cannot open";
    // The first line goes before its DELE, which the server accepts; the second line is cut, so
    // its DELE never goes out.
    QTest::newRow("disk full in the middle of the second line")
        << "size limit" << 1 << "Deletions Not Confirmed: 1 Message Still On The Server"
        << "File too large";
}

void TstPurgerWindow::logCannotBeWritten()
{
    QFETCH(QString, fault);
    QFETCH(int, lines);
    QFETCH(QString, statusD);
    QFETCH(QString, error);
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, mailbox(3)));
    auto w = window("Quassel", server);
    if (fault == "folder")
        QVERIFY(QDir().mkdir(logPath()));
    std::optional<FileSizeLimit> fullDisk;
    if (fault == "size limit")
        fullDisk.emplace(rlim_t(logLine(1, 17).size() + 5)); // the second line fits only in part
    clickGo(*w);
    fullDisk.reset();
    if (lines >= 0)
        QCOMPARE(readFile(logPath()), logLine(1, 17)); // no half line
    QCOMPARE(w->lbl_StatusD->text(), statusD);
    QCOMPARE(w->lbl_StatusH->text(), QString("Run Stopped, Connection Dropped From: 127.0.0.1"));
    QVERIFY(w->lbl_StatusE->isVisible());
    QVERIFY2(w->lbl_StatusE->text().contains(error), qPrintable(w->lbl_StatusE->text()));
    if (lines < 0)
        QVERIFY(!server.received().contains("DELE 1")); // nothing deleted before the log was open
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 3); // the server keeps every message
    QVERIFY(w->cmd_GO->isEnabled());
}

void TstPurgerWindow::beyond16BitCount()
{
    const int count = 32768;
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, QList<QByteArray>(count, QByteArray("Subject: s\n\nx\n"))));
    auto w = window("Quassel", server);
    clickGo(*w);
    QCOMPARE(w->txt_MB_Nb->text(), QString(" 32 768")); // "## ### ##0"
    QCOMPARE(w->lbl_StatusD->text(), QString("Total Number Of Messages Deleted: 32 768"));
    const QByteArray log = readFile(logPath());
    QCOMPARE(log.count("\r\n"), count);
    QVERIFY(log.endsWith(logLine(count, 17)));
    QTRY_VERIFY(server.messages().isEmpty());
}

QTEST_MAIN(TstPurgerWindow)
#include "tst_purgerwindow.moc"
