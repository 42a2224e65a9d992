// Glimmet's window driven as an operator would: Load, Save and ReSequence on small logs in a
// folder of the test's own.
#include "GlimmetWindow.h"
#include "GridDriver.h"
#include "core/files/DurableFile.h"
#include "core/files/FileLock.h"
#include "core/run/RunLog.h"
#include "core/text/NumberPattern.h"
#include "core/text/QuotedRecord.h"

#include "FileSizeLimit.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

using namespace glimmet;
using namespace mailshell;

using mstest::FileSizeLimit;

namespace {

const QByteArray kSampleLog = [] {
    QFile file(QStringLiteral(MAILSHELL_SOURCE_DIR "/tests/glimmet/data/sample-sweep.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}();

// One record as the sweeper writes it: the numbers with its patterns.
QByteArray sweptRecord(int number, qint64 size, const QByteArray& subject, const QByteArray& date, int lines = 70)
{
    return formatRecord({formatNumber(number, u"## ##0").toLatin1(), formatNumber(size, u"# ### ##0").toLatin1(),
                         subject, date, "Mail Delivery System <MAILER-DAEMON@example.net>", "bounces@example.com",
                         "someone@example.org", "Inner subject", formatNumber(lines, u"##0").toLatin1()});
}

QByteArray threeRecordLog()
{
    return sweptRecord(1, 600, "First", "Mon, 22 May 2000 10:00:00 +0200") +
           sweptRecord(2, 700, "Second, with a comma", "Tue, 23 May 2000 10:00:00 -0500") +
           sweptRecord(3, 12345, "Third", "never");
}

// A folder with a Glimmet window on its log, started as the program starts it.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<GlimmetWindow> window;

    explicit Fixture(const std::optional<QByteArray>& log, const char* zone = "Europe/Berlin",
                     const char* locale = "en_US")
    {
        if (log)
            write(*log);
        window = std::make_unique<GlimmetWindow>(folder.path());
        window->log().setLockWaitMs(300);
        window->startUp(QTimeZone(zone), QLocale(QString::fromLatin1(locale)));
    }
    QString logPath() const { return folder.filePath("Skelby.log"); }
    void write(const QByteArray& bytes) const
    {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray logBytes() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    FlexGrid& grid() const { return *window->MSFlexGrid1; }
    QStringList row(int r) const { return mstest::gridRow(grid(), r); }
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 1; r < grid().Rows(); ++r)
            cells << grid().TextMatrix(r, c);
        return cells;
    }
    QStringList counters() const { return {window->txt_Info1->text(), window->txt_Info2->text()}; }
    void click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
};

const QStringList kEmptyRow{"001", "", "", "", "", "", "", "", "", "", "", ""};
const QString kZeroCounts = "0";

} // namespace

class TstGlimmetWindow : public QObject {
    Q_OBJECT
private slots:
    void asDesigned();
    void missingLogIsCreated();
    void emptyLog();
    void threeRecords();
    void numbersAndCounters_data();
    void numbersAndCounters();
    void realLogInEveryColumn();
    void loadTwiceGivesTheSameGrid();
    void roundTripKeepsEveryByte();
    void saveAfterEdits();
    void saveOfTheResetGrid();
    void resequenceSortedRows();
    void failedSaveLeavesTheLogWhole();
    void appendedRecordsSurviveSaves();
    void clearedLogBetweenLoadAndSave();
    void sameRecordsSweptAgainAfterAClear();
    void lockedLog();
    void closedDuringLockWait_data();
    void closedDuringLockWait();
    void clearAndKill();
    void clearAndKillWaitForTheLock();
};

void TstGlimmetWindow::asDesigned()
{
    Fixture f(threeRecordLog());
    GlimmetWindow& w = *f.window;
    QCOMPARE(w.objectName(), QString("frm_Glimmet"));
    QCOMPARE(w.frameFiles->title(), QString("Files Processed (Number/Size)"));
    QCOMPARE(w.cmd_LOAD->text(), QString("LOAD"));
    QCOMPARE(w.cmd_RESEQUENCE->text(), QString("RESEQUENCE"));
    QCOMPARE(w.cmd_SAVE->text(), QString("SAVE"));
    QCOMPARE(w.MnuFile->title(), QString("&File"));
    QStringList items;
    for (QAction* action : w.MnuFile->actions())
        items << action->objectName() + u'=' + action->text();
    QCOMPARE(items, (QStringList{"MnuLoad=&Load", "MnuSave=&Save", "MnuReSequence=&ReSequence", "MnuClear=&Clear",
                                 "MnuKill=&Kill"}));
    for (QLineEdit* box : {w.txt_Info1, w.txt_Info2}) {
        QVERIFY(box->isReadOnly() && !box->isEnabled());
        QVERIFY(box->alignment() & Qt::AlignRight);
    }
    QCOMPARE(f.grid().objectName(), QString("MSFlexGrid1"));
    QCOMPARE(f.grid().toolTip(), QString("Double-Click to Modify, Right-Click for PopupMenu,Left-Click on Hd to Sort"));
    QCOMPARE(f.row(0), (QStringList{"N° ", "Seq ", "Size: ", "Subject: ", "Date: ", "From: ", "To: ", "To_In: ",
                                    "Sub_In: ", "LL: ", "GMT: ", "LCL: "}));
    const int unit = f.grid().unitWidth();
    const QList<int> units{3, 4, 7, 25, 25, 25, 25, 25, 25, 3, 15, 15};
    for (int c = 0; c < 12; ++c)
        QCOMPARE(f.grid().ColWidth(c), units[c] * unit);
    for (int c = 0; c < 12; ++c)
        QCOMPARE(f.grid().ColAlignment(c), c < 3 ? Qt::AlignRight : Qt::AlignLeft);
    QCOMPARE(f.grid().font().pointSizeF(), 8.25);
    QVERIFY(QStringList({"Courier New", "Liberation Mono"}).contains(QFontInfo(f.grid().font()).family()) ||
            QFontInfo(f.grid().font()).fixedPitch());
    QCOMPARE(w.recordGrid->cmd_DELETE->toolTip(), QString("DELETE (To Delete Selected Messages Contents)"));
    QCOMPARE(w.recordGrid->cmd_FLAG->accessibleName(), QString("FLAG (To Flag Selected Messages)"));
    QCOMPARE(w.recordGrid->cmd_UNFLAG->toolTip(), QString("UNFLAG (To UnFlag Selected Messages)"));
    QVERIFY(!w.recordGrid->txt_WWW->isVisibleTo(&w) && !w.recordGrid->txt_WWW->isEnabled());
    // The designed places, in twips, of the window's client area.
    QCOMPARE(f.grid().geometry().topLeft(), QPoint(8, 80));
    QCOMPARE(w.cmd_SAVE->geometry(), QRect(176, 56, 137, 17));
    QCOMPARE(w.recordGrid->cmd_FLAG->geometry(), QRect(488, 48, 25, 25));
}

void TstGlimmetWindow::missingLogIsCreated()
{
    Fixture f(std::nullopt);
    QVERIFY(QFile::exists(f.logPath()));
    QCOMPARE(f.logBytes(), QByteArray());
    QCOMPARE(f.grid().Rows(), 2);
    QCOMPARE(f.row(1), kEmptyRow);
    QCOMPARE(f.counters(), (QStringList{kZeroCounts, kZeroCounts}));
    QCOMPARE(f.window->recordGrid->txt_NbSelV->text(), QString("1"));
    QCOMPARE(f.window->recordGrid->txt_NbSelH->text(), QString("1"));
    QCOMPARE(f.window->statusText(), QString());
}

void TstGlimmetWindow::emptyLog()
{
    Fixture f(QByteArray(""));
    QCOMPARE(f.grid().Rows(), 2);
    QCOMPARE(f.row(1), kEmptyRow);
    QCOMPARE(f.counters(), (QStringList{kZeroCounts, kZeroCounts}));
}

void TstGlimmetWindow::threeRecords()
{
    Fixture f(threeRecordLog(), "Etc/GMT-2");
    QCOMPARE(f.grid().Rows(), 4);
    QCOMPARE(f.column(0), (QStringList{"1", "2", "3"}));
    QCOMPARE(f.row(2),
             (QStringList{"2", "2", "700", "Second, with a comma", "Tue, 23 May 2000 10:00:00 -0500",
                          "Mail Delivery System <MAILER-DAEMON@example.net>", "bounces@example.com",
                          "someone@example.org", "Inner subject", "70", "00/05/23 15:00:00", "00/05/23 17:00:00"}));
    QCOMPARE(f.row(1).mid(10), (QStringList{"00/05/22 08:00:00", "00/05/22 10:00:00"}));
    // A date that does not read: the zero date, and that instant plus the local offset.
    QCOMPARE(f.row(3).mid(10), (QStringList{"99/12/30 00:00:00", "99/12/30 02:00:00"}));
    QCOMPARE(f.counters(), (QStringList{"3", formatNumber(13645, u"# ### ### ##0")}));
    QCOMPARE(f.grid().Row(), 1);
}

void TstGlimmetWindow::numbersAndCounters_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("numbers"); // Seq, Size and LL of the last row
    QTest::addColumn<QStringList>("counters");
    QTest::newRow("size with blanks between groups")
        << formatRecord({" 1", " 12 345", "s", "d", "f", "t", "ti", "si", " 7"}) << QStringList{"1", "12345", "7"}
        << QStringList{"1", "  12 345"};
    QTest::newRow("sizes 600 and 700") << formatRecord({"1", "600", "", "", "", "", "", "", "0"}) +
                                              formatRecord({"2", "700", "", "", "", "", "", "", "0"})
                                       << QStringList{"2", "700", "0"} << QStringList{"2", "  1 300"};
    QTest::newRow("empty Seq") << formatRecord({"", "  845", "Subject", "", "", "", "", "", "3"})
                               << QStringList{"", "845", "3"} << QStringList{"1", "   845"};
    QTest::newRow("a size that is no number adds nothing") << formatRecord({"1", "12a", "", "", "", "", "", "", "x"}) +
                                                                  formatRecord({"2", "5", "", "", "", "", "", "", "1"})
                                                           << QStringList{"2", "5", "1"} << QStringList{"2", "   5"};
    QTest::newRow("more than 32 766 records all load") << [] {
        QByteArray log;
        for (int m = 1; m <= 32800; ++m)
            log += formatRecord({QByteArray::number(m), "1", "", "", "", "", "", "", "0"});
        return log;
    }() << QStringList{"32800", "1", "0"} << QStringList{"32800", "  32 800"};
    QTest::newRow("log ending inside a record")
        << QByteArray("\"1\",\"10\",\"cut short\"\r\n") << QStringList{"1", "10", ""} << QStringList{"1", "   10"};
}

void TstGlimmetWindow::numbersAndCounters()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, counters);
    Fixture f(log);
    const int last = f.grid().Rows() - 1;
    QCOMPARE((QStringList{f.grid().TextMatrix(last, 1), f.grid().TextMatrix(last, 2), f.grid().TextMatrix(last, 9)}),
             numbers);
    QCOMPARE(f.counters(), counters);
    QCOMPARE(f.grid().TextMatrix(last, 0), QString::number(last));
}

void TstGlimmetWindow::realLogInEveryColumn()
{
    // The sweep of the sample mailbox, read on a machine in Berlin with a German locale: every date
    // shape of the sample mail reads, and the local column is winter time.
    Fixture f(kSampleLog, "Europe/Berlin", "de_DE");
    QCOMPARE(f.grid().Rows(), 16);
    QCOMPARE(f.column(10),
             (QStringList{"26/12/01 09:15:30", "26/12/01 15:15:30", "26/12/01 09:15:30", "26/12/01 15:20:04",
                          "26/12/01 09:15:30", "26/12/01 09:15:30", "26/12/01 10:15:30", "26/12/01 09:15:30",
                          "26/12/02 09:05:07", "26/12/03 06:30:00", "26/12/01 11:02:45", "26/12/01 09:15:30",
                          "26/12/02 05:15:30", "26/12/01 18:40:12", "26/12/01 15:33:09"}));
    QCOMPARE(f.column(11),
             (QStringList{"26/12/01 10:15:30", "26/12/01 16:15:30", "26/12/01 10:15:30", "26/12/01 16:20:04",
                          "26/12/01 10:15:30", "26/12/01 10:15:30", "26/12/01 11:15:30", "26/12/01 10:15:30",
                          "26/12/02 10:05:07", "26/12/03 07:30:00", "26/12/01 12:02:45", "26/12/01 10:15:30",
                          "26/12/02 06:15:30", "26/12/01 19:40:12", "26/12/01 16:33:09"}));
    QCOMPARE(f.row(4).mid(1, 9), (QStringList{"4", "1427", "failure notice", "Tue, 01 Dec 2026 15:20:04 GMT",
                                              "MAILER-DAEMON@mail.example.org", "bounces@example.com",
                                              "r.vandermeer@example.org", "Réunion budget 2027, jeudi 10h", "19"}));
    QCOMPARE(f.counters(), (QStringList{"15", "  29 510"}));
}

void TstGlimmetWindow::loadTwiceGivesTheSameGrid()
{
    Fixture f(kSampleLog);
    QList<QStringList> before;
    for (int r = 0; r < f.grid().Rows(); ++r)
        before << f.row(r);
    f.grid().setTextMatrix(3, 3, "edited");
    f.grid().cells().removeGridRows(5, 2);
    f.grid().cells().setPicture(2, 0, QIcon(":/mailshell/icons/glimmet.svg"), Qt::AlignRight | Qt::AlignVCenter);
    f.click(f.window->cmd_LOAD);
    QList<QStringList> after;
    for (int r = 0; r < f.grid().Rows(); ++r)
        after << f.row(r);
    QCOMPARE(after, before);
    QVERIFY(!f.grid().cells().picture(2, 0));
    f.window->MnuLoad->trigger();
    QCOMPARE(f.grid().Rows(), 16);
}

void TstGlimmetWindow::roundTripKeepsEveryByte()
{
    // Text fields keep their bytes (UTF-8, Latin-1, blanks, commas); the numbers lose their blanks.
    const QByteArray log = kSampleLog + formatRecord({" 16", "  845", "Caf\xe9 \xc3\xa9t\xc3\xa9,  x ", "", "  lead",
                                                      "trail  ", "", "\x01\x1f", "  0"});
    Fixture f(log);
    QVERIFY(QFile::setPermissions(f.logPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.window->statusText(), QString());
    // The new log keeps the old one's mode.
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeOther;
    QCOMPARE(QFile::permissions(f.logPath()) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QByteArray expected;
    QuotedRecordReader reader(log);
    QList<QByteArray> fields;
    while (reader.readRecord(fields, 9)) {
        for (int n : {0, 1, 8})
            fields[n] = fields[n].replace(' ', "");
        expected += formatRecord(fields);
    }
    QCOMPARE(f.logBytes(), expected);
    QVERIFY(f.logBytes().contains("\"Caf\xe9 \xc3\xa9t\xc3\xa9,  x \""));
    // And the saved log reads back to the same grid.
    QList<QStringList> saved;
    for (int r = 0; r < f.grid().Rows(); ++r)
        saved << f.row(r);
    f.window->Load();
    QList<QStringList> reread;
    for (int r = 0; r < f.grid().Rows(); ++r)
        reread << f.row(r);
    QCOMPARE(reread, saved);
}

void TstGlimmetWindow::saveAfterEdits()
{
    Fixture f(threeRecordLog());
    f.grid().cells().removeGridRows(2, 1);
    f.grid().setTextMatrix(1, 3, QString::fromUtf8("Édité \"quoted\"\r\nnext line"));
    f.grid().setTextMatrix(1, 2, "not a number");
    f.window->MnuSave->trigger();
    QCOMPARE(f.logBytes(),
             formatRecord({"1", "not a number",
                           "\xc3\x89"
                           "dit\xc3\xa9 quoted  next line",
                           "Mon, 22 May 2000 10:00:00 +0200", "Mail Delivery System <MAILER-DAEMON@example.net>",
                           "bounces@example.com", "someone@example.org", "Inner subject", "70"}) +
                 formatRecord({"3", "12345", "Third", "never", "Mail Delivery System <MAILER-DAEMON@example.net>",
                               "bounces@example.com", "someone@example.org", "Inner subject", "70"}));
    f.window->Load();
    QCOMPARE(f.column(0), (QStringList{"1", "2"}));
    QCOMPARE(f.grid().TextMatrix(1, 2), QString()); // a size that does not read
    QCOMPARE(f.grid().TextMatrix(1, 3), QString::fromUtf8("Édité quoted  next line"));
}

void TstGlimmetWindow::saveOfTheResetGrid()
{
    Fixture f(std::nullopt);
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.logBytes(), QByteArray("\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"));
    f.window->Load();
    QCOMPARE(f.grid().Rows(), 2);
    QCOMPARE(f.row(1),
             (QStringList{"1", "", "", "", "", "", "", "", "", "", "99/12/30 00:00:00", "99/12/30 01:00:00"}));
}

void TstGlimmetWindow::resequenceSortedRows()
{
    Fixture f(kSampleLog);
    FlexGrid& grid = f.grid();
    // Sort by Size descending, as the header menu will.
    grid.setRow(0);
    grid.setCol(2);
    grid.setSort(2);
    QCOMPARE(grid.TextMatrix(1, 2), QString("4401"));
    const QStringList numbers = f.column(0);
    f.click(f.window->cmd_RESEQUENCE);
    QCOMPARE(f.column(1),
             (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}));
    QCOMPARE(f.column(0), numbers); // N° stays
    f.window->MnuReSequence->trigger();
    f.window->Save();
    QCOMPARE(f.logBytes().left(24), QByteArray("\"1\",\"4401\",\"Undeliverabl"));
    f.window->Load();
    QCOMPARE(f.column(2).first(3), (QStringList{"4401", "3740", "2639"}));
    QCOMPARE(f.column(1).last(1), QStringList{"15"});
}

void TstGlimmetWindow::failedSaveLeavesTheLogWhole()
{
    Fixture f(kSampleLog);
    f.grid().setTextMatrix(1, 3, QString(5000, u'x'));
    const QList<QStringList> rows{f.row(1), f.row(15)};
    {
        // The disk fills up in the middle of writing the new log.
        FileSizeLimit limit(rlim_t(kSampleLog.size()));
        f.window->Save();
    }
    QCOMPARE(f.logBytes(), kSampleLog);
    QVERIFY2(f.window->statusText().startsWith("Cannot save"), qPrintable(f.window->statusText()));
    QVERIFY(f.window->statusText().contains("the grid is as it was"));
    QCOMPARE((QList<QStringList>{f.row(1), f.row(15)}), rows);
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"Skelby.log", "Skelby.log.lock"})); // no half-written file beside it
    // The next Save clears the failure.
    f.window->Save();
    QCOMPARE(f.window->statusText(), QString());
    QVERIFY(f.logBytes().contains(QByteArray(5000, 'x')));
}

void TstGlimmetWindow::appendedRecordsSurviveSaves()
{
    Fixture f(threeRecordLog());
    // The sweeper appends two records after the Load.
    const QByteArray later = sweptRecord(1, 900, "Later one", "x") + sweptRecord(2, 901, "Later two", "y");
    QVERIFY(appendToFile(f.logPath(), later));
    f.grid().cells().removeGridRows(1, 1);
    f.window->Save();
    const QByteArray gridRows = gridRecords(f.grid().cells());
    QCOMPARE(f.logBytes(), gridRows + later);
    // One more, then a second Save: the earlier ones are carried again, the new one too.
    const QByteArray latest = sweptRecord(3, 902, "Latest", "z");
    QVERIFY(appendToFile(f.logPath(), latest));
    f.grid().setTextMatrix(1, 3, "Edited between the Saves");
    f.window->Save();
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + later + latest);
    // A record the sweeper has not finished (no CR LF yet) is no record.
    QVERIFY(appendToFile(f.logPath(), "\"4\",\"1\""));
    f.window->Save();
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + later + latest);
    f.window->Load();
    QCOMPARE(f.column(3), (QStringList{"Edited between the Saves", "Third", "Later one", "Later two", "Latest"}));
}

void TstGlimmetWindow::clearedLogBetweenLoadAndSave()
{
    Fixture f(threeRecordLog());
    const QByteArray after = sweptRecord(1, 5, "Swept after a Clear", "x");
    f.write(after);
    f.window->Save();
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + after);
    // Replaced by a longer file that does not begin with what was read: all of it is carried.
    const QByteArray replaced = sweptRecord(7, 7, "Other", "x") + threeRecordLog();
    f.write(replaced);
    f.window->Save();
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + replaced);
}

void TstGlimmetWindow::sameRecordsSweptAgainAfterAClear()
{
    // The sweeper's Clear, then a sweep of the same messages (their QUIT never came): the log begins
    // with the very bytes that were loaded, yet each of its records was appended after the Load.
    Fixture f(threeRecordLog());
    f.grid().cells().removeGridRows(1, 2);
    {
        FileLock menu(f.folder.filePath("Skelby.log.lock"), 1000);
        QVERIFY(menu.held());
        f.write({});
    }
    RunLog sweep(f.logPath(), 1000);
    QVERIFY(sweep.open());
    for (const QByteArray& record : {sweptRecord(1, 600, "First", "Mon, 22 May 2000 10:00:00 +0200"),
                                     sweptRecord(2, 700, "Second, with a comma", "Tue, 23 May 2000 10:00:00 -0500"),
                                     sweptRecord(3, 12345, "Third", "never")})
        QVERIFY(sweep.appendLine(record));
    QVERIFY(sweep.close());
    QCOMPARE(f.logBytes(), threeRecordLog());
    f.window->Save();
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + threeRecordLog());
}

void TstGlimmetWindow::lockedLog()
{
    Fixture f(threeRecordLog());
    {
        FileLock sweeper(f.folder.filePath("Skelby.log.lock"), 0);
        QVERIFY(sweeper.held());
        f.window->Save();
        QVERIFY2(f.window->statusText().startsWith("Cannot save"), qPrintable(f.window->statusText()));
        QVERIFY(f.window->statusText().contains("another program holds"));
        QCOMPARE(f.logBytes(), threeRecordLog());
        f.click(f.window->cmd_LOAD);
        QVERIFY2(f.window->statusText().startsWith("Cannot load"), qPrintable(f.window->statusText()));
        QCOMPARE(f.row(1), kEmptyRow);
        QCOMPARE(f.counters(), (QStringList{kZeroCounts, kZeroCounts}));
        // The failure stays told while the pointer passes over the menus.
        QStatusTipEvent passing{QString()};
        QApplication::sendEvent(f.window.get(), &passing);
        QVERIFY(f.window->statusText().startsWith("Cannot load"));
    }
    // The Load failed, so nothing counts as read: a Save of the empty grid keeps every record.
    f.window->Save();
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()) + threeRecordLog());
    f.window->Load();
    QCOMPARE(f.grid().Rows(), 5);
}

void TstGlimmetWindow::closedDuringLockWait_data()
{
    QTest::addColumn<QString>("work");
    for (const char* work : {"Load", "Clear", "Kill", "Save"})
        QTest::newRow(work) << QString::fromLatin1(work);
}

void TstGlimmetWindow::closedDuringLockWait()
{
    // Another program holds the log's lock: a close during the wait for it gets through. It ends
    // the wait of a Load, a Clear or a Kill long before its 5 s, the log as it was, and the window
    // closes; a Save's wait goes on, so that its edits are not lost, and the
    // window closes once the Save is over.
    QFETCH(QString, work);
    Fixture f(threeRecordLog());
    f.window->log().setLockWaitMs(5000);
    f.window->menus->setLockWaitMs(5000);
    f.grid().setTextMatrix(1, 3, "edited");
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto sweeper = std::make_unique<FileLock>(f.folder.filePath("Skelby.log.lock"), 0);
    QVERIFY(sweeper->held());
    const bool save = work == "Save";
    QTimer::singleShot(100, f.window.get(), [&f] { f.window->close(); });
    if (save)
        QTimer::singleShot(700, f.window.get(), [&sweeper] { sweeper.reset(); });
    QElapsedTimer clock;
    clock.start();
    if (work == "Load")
        f.window->Load();
    else if (save)
        f.window->Save();
    else
        (work == "Clear" ? f.window->menus->MnuClear : f.window->menus->MnuKill)->trigger();
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    if (save) {
        QVERIFY(clock.elapsed() >= 600);
        QCOMPARE(f.window->statusText(), QString());
        QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()));
        QVERIFY(f.logBytes().contains("edited"));
        QVERIFY(f.window->isVisible());
        QTRY_VERIFY(!f.window->isVisible());
    } else {
        QVERIFY2(f.window->statusText().contains("stopped while waiting for"), qPrintable(f.window->statusText()));
        QCOMPARE(f.logBytes(), threeRecordLog());
        if (work != "Load") // a Load empties the grid before it reads, as when the lock is not had
            QCOMPARE(f.grid().TextMatrix(1, 3), QString("edited"));
        QVERIFY(!f.window->isVisible());
    }
}

void TstGlimmetWindow::clearAndKill()
{
    Fixture f(threeRecordLog());
    QCOMPARE(f.grid().Rows(), 4);
    const QString lock = f.folder.filePath("Skelby.log.lock");
    // Kill removes the log and the reload creates it again, empty; a second Kill does the same,
    // without a word. The lock file stays.
    for (int kill = 0; kill < 2; ++kill) {
        f.window->menus->MnuKill->trigger();
        QCOMPARE(f.logBytes(), QByteArray());
        QCOMPARE(f.grid().Rows(), 2);
        QCOMPARE(f.row(1), kEmptyRow);
        QCOMPARE(f.counters(), (QStringList{kZeroCounts, kZeroCounts}));
        QCOMPARE(f.window->statusText(), QString());
        QVERIFY(QFileInfo::exists(lock));
    }
    // Clear empties the log in place and reloads.
    f.write(threeRecordLog());
    f.window->Load();
    QCOMPARE(f.grid().Rows(), 4);
    f.window->menus->MnuClear->trigger();
    QCOMPARE(f.logBytes(), QByteArray());
    QCOMPARE(f.row(1), kEmptyRow);
    // The next Save writes the grid only: nothing of the cleared records comes back.
    f.window->Save();
    QCOMPARE(f.logBytes(), gridRecords(f.grid().cells()));
}

void TstGlimmetWindow::clearAndKillWaitForTheLock()
{
    Fixture f(threeRecordLog());
    f.window->menus->setLockWaitMs(300);
    {
        FileLock sweeper(f.folder.filePath("Skelby.log.lock"), 0);
        QVERIFY(sweeper.held());
        for (QAction* item : {f.window->menus->MnuClear, f.window->menus->MnuKill}) {
            item->trigger();
            const QString told = f.window->statusText();
            QVERIFY2(told.startsWith("Cannot ") && told.contains("another program holds"), qPrintable(told));
            // Neither the log nor the grid changed.
            QCOMPARE(f.logBytes(), threeRecordLog());
            QCOMPARE(f.grid().Rows(), 4);
        }
    }
    f.window->menus->MnuClear->trigger();
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logBytes(), QByteArray());
}

QTEST_MAIN(TstGlimmetWindow)
#include "tst_glimmetwindow.moc"
