// Ledgrin's window driven as an operator would: Load, Save and ReSequence of POP3.ini in a folder of
// the test's own, ADDITEM, Copy Row, Paste Row, the masked passwords, and which rows TestConnect
// hands to the tester.
#include "FileSizeLimit.h"
#include "GridDriver.h"
#include "LedgrinWindow.h"
#include "core/ipc/AccountHandOver.h"
#include "core/text/QuotedRecord.h"
#include "ui/shell/Look.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace ledgrin;
using namespace mailshell;

namespace {

QByteArray account(const QByteArray& seq, const QByteArray& nick, const QByteArray& server, const QByteArray& user,
                   const QByteArray& password, const QByteArray& port)
{
    return formatRecord({seq, nick, nick.toLower() + "@example.test", server, user, password, port});
}

QByteArray threeAccounts()
{
    return account("10", "Work", "pop.work.test", "anna", "s3cret", "110") +
           account("20", "Home, main", "mail.home.test", "bert", "pw with blanks", "995") +
           account("30", "Old", "127.0.0.1", "demo", "demo", "11110");
}

QByteArray fiveAccounts()
{
    return threeAccounts() + account("40", "Fourth", "four.test", "dora", "pw4", "110") +
           account("50", "Fifth", "five.test", "emil", "pw5", "110");
}

// The permission bits of a file.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

// A folder with a Ledgrin window on its POP3.ini, loaded as the program's start-up loads it.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<LedgrinWindow> window;

    explicit Fixture(const std::optional<QByteArray>& store, bool shown = false)
    {
        if (store)
            write(*store);
        window = std::make_unique<LedgrinWindow>(folder.path());
        window->Load();
        if (shown) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QApplication::setActiveWindow(window.get());
        }
    }
    QString storePath() const { return folder.filePath("POP3.ini"); }
    void write(const QByteArray& bytes) const
    {
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray storeBytes() const
    {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    FlexGrid& grid() const { return *window->MSFlexGrid1; }
    QStringList row(int r) const { return mstest::gridRow(grid(), r); }
    QList<QStringList> dataRows() const
    {
        QList<QStringList> rows;
        for (int r = 1; r < grid().Rows(); ++r)
            rows << row(r);
        return rows;
    }
    QStringList buffer() const
    {
        QStringList fields;
        for (const QByteArray& field : window->recordBuffer())
            fields << QString::fromUtf8(field);
        return fields;
    }
    void click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    void select(int row, int col, int rowSel, int colSel) const
    {
        window->recordGrid->setSelection({row, col, rowSel, colSel});
    }
};

// The process's umask for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// A launcher that records the test launches instead of running the tester.
class RecordingLauncher : public Launcher {
public:
    struct Launch {
        QString commandLine;
        QString password;
    };
    QList<Launch> launches;
    LaunchResult execCmd(const QString& commandLine, const QProcessEnvironment& extra, const InputWatch&) override
    {
        launches.append({commandLine, extra.value(QString::fromLatin1(kTestPasswordVariable), "<none>")});
        return {true, {}, 0};
    }
};

const QStringList kResetRow{"001", "", "", "", "", "", "", ""};

} // namespace

class TstLedgrinWindow : public QObject {
    Q_OBJECT
private slots:
    void asDesigned();
    void load_data();
    void load();
    void storeIsTheOwnersOnly_data();
    void storeIsTheOwnersOnly();
    void roundTrip();
    void saveOfTheResetGrid();
    void failuresAreTold();
    void resequence();
    void addItem_data();
    void addItem();
    void copyAndPaste();
    void passwordsMasked();
    void testConnectRows_data();
    void testConnectRows();
};

void TstLedgrinWindow::asDesigned()
{
    Fixture f(threeAccounts());
    LedgrinWindow& w = *f.window;
    QCOMPARE(w.objectName(), QString("frm_Ledgrin"));
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.frameRecords->title(), QString("Records Processed (Number)"));
    QVERIFY(w.txt_Info1->isReadOnly() && !w.txt_Info1->isEnabled() && (w.txt_Info1->alignment() & Qt::AlignRight));
    QCOMPARE((QStringList{w.cmd_LOAD->text(), w.cmd_RESEQUENCE->text(), w.cmd_SAVE->text()}),
             (QStringList{"LOAD", "RESEQUENCE", "SAVE"}));
    QCOMPARE(f.row(0), (QStringList{"N° ", "Seq ",
                                    "NickName: ", "E-Mail: ", "POP3 Server: ", "User:     ", "PassWord: ", "Port: "}));
    const int unit = f.grid().unitWidth();
    const QList<int> units{3, 4, 10, 25, 20, 15, 10, 6};
    for (int c = 0; c < kColumnCount; ++c) {
        QCOMPARE(f.grid().ColWidth(c), units[c] * unit);
        QCOMPARE(f.grid().ColAlignment(c), QList<int>({0, 1, 7}).contains(c) ? Qt::AlignRight : Qt::AlignLeft);
    }
    QCOMPARE(f.grid().font().pointSizeF(), 8.25);

    // The row of picture buttons, left to right, with their tooltips.
    const QList<QPushButton*> buttons{w.cmd_ADDITEM,          w.recordGrid->cmd_DELETE,
                                      w.recordGrid->cmd_FLAG, w.recordGrid->cmd_UNFLAG,
                                      w.cmd_TESTCONNECT,      w.cmd_BACK};
    const QStringList tips{"ADDITEM (To Add a new (blank) record)", "DELETE (To Delete Selected Record)",
                           "FLAG (To Flag Selected Record)",        "UNFLAG (To UnFlag Selected Record)",
                           "TESTCONNECT (test Connection)",         "lBACK (Returns information to caller)"};
    for (int b = 0; b < buttons.size(); ++b) {
        QCOMPARE(buttons[b]->toolTip(), tips[b]);
        // BACK's name is its tooltip without the stray "l".
        QCOMPARE(buttons[b]->accessibleName(), b == 5 ? tips[b].mid(1) : tips[b]);
        QVERIFY(!buttons[b]->icon().isNull() && buttons[b]->text().isEmpty());
        QCOMPARE(buttons[b]->geometry(), QRect(424 + 32 * b, 48, 25, 25));
    }

    const auto items = [](QMenu* menu) {
        QStringList shown;
        for (QAction* a : menu->actions())
            shown << (a->isSeparator() ? QString("-")
                                       : a->objectName() + u'=' + a->text() + (a->isEnabled() ? "" : " (off)") +
                                             (a->shortcut().isEmpty() ? "" : u' ' + a->shortcut().toString()));
        return shown;
    };
    QCOMPARE(items(w.MnuFile), (QStringList{"MnuLoad=&Load", "MnuReSequence=&ReSequence", "MnuSave=&Save Ctrl+S",
                                            "MnuClear=&Clear (off)", "MnuKill=&Kill (off)"}));
    QCOMPARE(items(w.recordGrid->MnuPOPB),
             (QStringList{"MnuPOPBSelectAll=Select &All Ctrl+A", "-", "MnuPOPBDelete=&Delete", "MnuPOPBFlag=&Flag",
                          "MnuPOPBUnFlag=&UnFlag", "MnuTestConnect=&TestConnect", "MnuBACK=&Back", "-",
                          "MnuCopy=&Copy Row Ctrl+K", "MnuPaste=&Paste Row Ctrl+W", "-", "MnuSignIn=Sign &In..."}));
    QCOMPARE(w.menuBar()->actions().last()->menu(), w.recordGrid->MnuGrid);
    // Clear and Kill do nothing even when triggered by a program.
    const QByteArray before = f.storeBytes();
    w.MnuClear->trigger();
    w.MnuKill->trigger();
    QCOMPARE(f.storeBytes(), before);
}

void TstLedgrinWindow::load_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("counter");
    QTest::newRow("empty store") << QByteArray() << QList<QStringList>{kResetRow} << "0";
    QTest::newRow("three records")
        << threeAccounts()
        << QList<QStringList>{{"1", "10", "Work", "work@example.test", "pop.work.test", "anna", "s3cret", "110"},
                              {"2", "20", "Home, main", "home, main@example.test", "mail.home.test", "bert",
                               "pw with blanks", "995"},
                              {"3", "30", "Old", "old@example.test", "127.0.0.1", "demo", "demo", "11110"}}
        << "3";
    QTest::newRow("a line of six items takes the next line's first as its seventh")
        << QByteArray("\"1\",\"a\",\"\",\"s\",\"u\",\"p\"\r\n\"110\",\"2\",\"b\",\"\",\"s2\",\"u2\",\"p2\"\r\n"
                      "\"995\"\r\n")
        << QList<QStringList>{{"1", "1", "a", "", "s", "u", "p", "110"}, {"2", "2", "b", "", "s2", "u2", "p2", "995"}}
        << "2";
    QTest::newRow("a store that ends inside a record, in trailing blank lines")
        << QByteArray("\"1\",\"a\",\"\",\"s\",\"u\",\"p\",\"110\"\r\n\"2\",\"cut\"\r\n\r\n  \r\n")
        << QList<QStringList>{{"1", "1", "a", "", "s", "u", "p", "110"}, {"2", "2", "cut", "", "", "", "", ""}} << "2";
    QTest::newRow("unquoted items, text after a quote, a quote left open")
        << QByteArray(
               " 7 ,nick , \"e\"mail,srv,\"us\"er,\"pw, \"with\" quote\",port\n\"8\",\"\",\"\",\"\",\"\",\"open,\r\n")
        << QList<QStringList>{{"1", "7", "nick", "email", "srv", "user", "pw, with\" quote\"", "port"},
                              {"2", "8", "", "", "", "", "open,", ""}}
        << "2";
}

void TstLedgrinWindow::load()
{
    QFETCH(QByteArray, store);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, counter);
    Fixture f(store);
    QCOMPARE(f.dataRows(), rows);
    QCOMPARE(f.window->txt_Info1->text(), counter);
    QCOMPARE(f.window->statusText(), QString());
    // The buffer holds the last record read, or stays empty when there was none.
    const QStringList last = counter == "0" ? QStringList(kFieldCount, QString()) : rows.last().mid(1);
    QCOMPARE(f.buffer(), last);
    // A Load discards edits, flags and header marks, and gives the same grid again.
    f.grid().setTextMatrix(1, 2, "edited");
    f.window->ADDITEM();
    f.grid().cells().setPicture(1, 0, f.window->windowIcon(), Qt::AlignRight);
    f.grid().setTextMatrix(0, 3, "E-Mail:+");
    f.window->MnuLoad->trigger();
    QCOMPARE(f.dataRows(), rows);
    QVERIFY(!f.grid().cells().picture(1, 0));
    QCOMPARE(f.grid().TextMatrix(0, 3), QString("E-Mail: "));
}

void TstLedgrinWindow::storeIsTheOwnersOnly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("created empty by Load") << "load";
    QTest::newRow("created by Save") << "save";
    QTest::newRow("loaded and saved over a store readable by all") << "save over 0644";
}

void TstLedgrinWindow::storeIsTheOwnersOnly()
{
    QFETCH(QString, how);
    Umask usual(022);
    Fixture f(how == "save over 0644" ? std::optional(threeAccounts()) : std::nullopt);
    if (how == "load") {
        QCOMPARE(f.storeBytes(), QByteArray());
    } else {
        if (how == "save")
            QVERIFY(QFile::remove(f.storePath()));
        else
            QCOMPARE(modeOf(f.storePath()), mode_t(0600)); // the start-up's Load closed it already
        f.window->Save();
        QCOMPARE(f.window->statusText(), QString());
        QCOMPARE(f.storeBytes().contains("s3cret"), how != "save");
    }
    QCOMPARE(modeOf(f.storePath()), mode_t(0600));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"POP3.ini"});
}

void TstLedgrinWindow::roundTrip()
{
    Fixture f(threeAccounts(), true);
    // Commas, blanks at both ends, UTF-8, bytes that are not UTF-8, a quote and line ends.
    f.grid().cells().setBytes(1, 2, "  lead, and trail  ");
    f.grid().cells().setBytes(2, 3, "caf\xc3\xa9@example.test");
    f.grid().cells().setBytes(2, 6, "Lat\xe9in,1 \x01");
    f.grid().setTextMatrix(3, 5, "a\"quoted\"\r\nuser");
    f.window->ADDITEM();
    // Sorted by NickName descending before the Save: the file takes the display order.
    f.select(0, 2, 0, 2);
    f.window->recordGrid->SortD();
    QTest::keyClick(f.window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.window->statusText(), QString());
    const QByteArray expected =
        formatRecord({"30", "Old", "old@example.test", "127.0.0.1", "aquoted  user", "demo", "11110"}) +
        formatRecord(
            {"20", "Home, main", "caf\xc3\xa9@example.test", "mail.home.test", "bert", "Lat\xe9in,1 \x01", "995"}) +
        formatRecord({"10", "  lead, and trail  ", "work@example.test", "pop.work.test", "anna", "s3cret", "110"}) +
        QByteArray("\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    QCOMPARE(f.storeBytes(), expected);
    // And back: the same data rows in the same order, N° from 1.
    QList<QStringList> saved = f.dataRows();
    f.window->Load();
    QList<QStringList> reread = f.dataRows();
    for (int r = 0; r < saved.size(); ++r) {
        saved[r][0] = QString::number(r + 1);
        saved[r][5].remove(u'"').replace("\r\n", "  ");
    }
    QCOMPARE(reread, saved);
    QCOMPARE(f.grid().cells().bytes(2, 6), QByteArrayView("Lat\xe9in,1 \x01"));
}

void TstLedgrinWindow::saveOfTheResetGrid()
{
    Fixture f(std::nullopt);
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.storeBytes(), QByteArray("\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"));
    f.window->Load();
    QCOMPARE(f.dataRows(), (QList<QStringList>{{"1", "", "", "", "", "", "", ""}}));
    QCOMPARE(f.window->txt_Info1->text(), QString("1"));
}

void TstLedgrinWindow::failuresAreTold()
{
    Fixture f(fiveAccounts());
    f.grid().setTextMatrix(1, 2, QString(5000, u'x'));
    {
        // The disk fills up in the middle of writing the new store.
        mstest::FileSizeLimit limit(rlim_t(fiveAccounts().size()));
        f.window->Save();
    }
    QCOMPARE(f.storeBytes(), fiveAccounts());
    QVERIFY2(f.window->statusText().startsWith("Cannot save"), qPrintable(f.window->statusText()));
    QVERIFY(f.window->statusText().endsWith("the grid is as it was."));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"POP3.ini"});
    QCOMPARE(f.grid().TextMatrix(1, 2), QString(5000, u'x'));
    f.window->Save();
    QCOMPARE(f.window->statusText(), QString());

    // A store that cannot be read: told, and the grid is the reset one.
    QVERIFY(QFile::remove(f.storePath()));
    QVERIFY(QDir(f.folder.path()).mkdir("POP3.ini"));
    f.click(f.window->cmd_LOAD);
    QVERIFY2(f.window->statusText().startsWith("Cannot load"), qPrintable(f.window->statusText()));
    QCOMPARE(f.dataRows(), QList<QStringList>{kResetRow});
    QCOMPARE(f.window->txt_Info1->text(), QString("0"));
}

void TstLedgrinWindow::resequence()
{
    Fixture f(account("7", "d", "", "", "", "") + account("", "b", "", "", "", "") + account("x", "a", "", "", "", "") +
              account("99", "c", "", "", "", ""));
    f.select(0, 2, 0, 2);
    f.window->recordGrid->SortA();
    f.click(f.window->cmd_RESEQUENCE);
    const auto column = [&f](int c) {
        QStringList cells;
        for (int r = 1; r < f.grid().Rows(); ++r)
            cells << f.grid().TextMatrix(r, c);
        return cells;
    };
    QCOMPARE(column(kSeqColumn), (QStringList{"10", "20", "30", "40"}));
    QCOMPARE(column(2), (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(column(0), (QStringList{"3", "2", "4", "1"})); // N° moves with its row and stays
    QCOMPARE(f.storeBytes().left(4), QByteArray("\"7\",")); // only the grid changed
    f.window->MnuReSequence->trigger();
    QCOMPARE(column(kSeqColumn), (QStringList{"10", "20", "30", "40"}));
}

void TstLedgrinWindow::addItem_data()
{
    QTest::addColumn<std::optional<QByteArray>>("store");
    QTest::addColumn<QStringList>("numbers"); // N° after two ADDITEMs
    QTest::newRow("three accounts") << std::optional(threeAccounts()) << QStringList{"1", "2", "3", "004", "005"};
    QTest::newRow("the reset grid") << std::optional<QByteArray>() << QStringList{"001", "002", "003"};
}

void TstLedgrinWindow::addItem()
{
    QFETCH(std::optional<QByteArray>, store);
    QFETCH(QStringList, numbers);
    Fixture f(store);
    const QByteArray before = f.storeBytes();
    f.select(1, 3, 1, 5);
    const gridrules::Selection selection = f.window->recordGrid->selection();
    const QString counter = f.window->txt_Info1->text();
    f.click(f.window->cmd_ADDITEM);
    f.click(f.window->cmd_ADDITEM);
    QStringList shown;
    for (int r = 1; r < f.grid().Rows(); ++r)
        shown << f.grid().TextMatrix(r, 0);
    QCOMPARE(shown, numbers);
    QCOMPARE(f.row(f.grid().Rows() - 1).mid(1), QStringList(kFieldCount, QString()));
    QCOMPARE(f.window->recordGrid->selection(), selection);
    QCOMPARE(f.window->txt_Info1->text(), counter);
    QCOMPARE(f.storeBytes(), before);
    // The new rows reach the store at the next Save.
    f.window->Save();
    QCOMPARE(f.storeBytes().count("\r\n"), numbers.size());
}

void TstLedgrinWindow::copyAndPaste()
{
    Fixture f(fiveAccounts() + formatRecord({"60", "Sixth", "", "six.test", "f\xe9lix", "pw6", "110"}), true);
    // Right after a Load, Paste Row gives the file's last record.
    f.select(1, 3, 1, 3);
    QTest::keyClick(&f.grid(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(f.grid().cells().bytes(1, kUserColumn), QByteArrayView("f\xe9lix"));
    QCOMPARE(f.grid().TextMatrix(1, 0), QString("1"));

    // Copy Row takes the moving end of the selection; Paste Row replaces that row's fields.
    const QStringList row2 = f.row(2);
    const QStringList row3 = f.row(3);
    f.select(4, 2, 2, 6);
    QTest::keyClick(&f.grid(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(f.buffer(), row2.mid(1));
    f.select(5, 1, 5, 1);
    f.window->MnuPaste->trigger();
    QCOMPARE(f.row(5), QStringList{"5"} + row2.mid(1));
    QCOMPARE(f.row(2), row2);
    QCOMPARE(f.row(3), row3);

    // On the header row (after Delete) neither does anything.
    f.select(2, 1, 2, 1);
    f.window->recordGrid->Delete();
    QCOMPARE(f.window->recordGrid->selection(), gridrules::cellAt(0, 0));
    const QList<QStringList> rows = f.dataRows();
    f.window->MnuCopy->trigger();
    f.window->MnuPaste->trigger();
    QCOMPARE(f.buffer(), row2.mid(1));
    QCOMPARE(f.dataRows(), rows);
    QCOMPARE(f.row(0).first(), QString("N° "));
}

void TstLedgrinWindow::passwordsMasked()
{
    Fixture f(threeAccounts(), true);
    mstest::GridDriver mouse(f.grid());
    const QModelIndex cell = f.grid().cells().index(2, kPasswordColumn);
    QCOMPARE(cell.data(Qt::DisplayRole).toString(), QString(14, u'*'));
    QCOMPARE(f.grid().cells().index(2, kUserColumn).data(Qt::DisplayRole).toString(), QString("bert"));
    mouse.hover(2, kPasswordColumn);
    QCOMPARE(f.grid().toolTip(), plainToolTip(QString(14, u'*')));
    QLineEdit* box = f.window->recordGrid->txt_WWW;
    mouse.doubleClick(1, kPasswordColumn);
    QVERIFY(box->isVisible());
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    QCOMPARE(box->displayText(), QString(6, u'*'));
    QTest::keyClicks(box, "!");
    QTest::keyClick(box, Qt::Key_Enter);
    f.window->Save();
    QVERIFY(f.storeBytes().contains("\"anna\",\"s3cret!\",\"110\""));
}

void TstLedgrinWindow::testConnectRows_data()
{
    QTest::addColumn<std::optional<QByteArray>>("store");
    QTest::addColumn<QList<int>>("selection"); // Row, Col, RowSel, ColSel; Select All when empty
    QTest::addColumn<QStringList>("launched");
    QTest::addColumn<QList<int>>("restored");
    const QStringList rows3to5{"Pindle 127.0.0.1 demo  11110", "Pindle four.test dora  110",
                               "Pindle five.test emil  110"};
    QTest::newRow("rows 5 to 3 dragged upwards")
        << std::optional(fiveAccounts()) << QList<int>{5, 6, 3, 2} << rows3to5 << QList<int>{3, 2, 5, 6};
    QTest::newRow("Select All: every data row")
        << std::optional(threeAccounts()) << QList<int>{}
        << QStringList{"Pindle pop.work.test anna  110", "Pindle mail.home.test bert  995", rows3to5[0]}
        << QList<int>{1, 1, 3, 7};
    QTest::newRow("from the header row: the header is passed over")
        << std::optional(threeAccounts()) << QList<int>{0, 0, 2, 3}
        << QStringList{"Pindle pop.work.test anna  110", "Pindle mail.home.test bert  995"} << QList<int>{1, 0, 2, 3};
    QTest::newRow("a single blank row: empty words")
        << std::optional<QByteArray>() << QList<int>{1, 1, 1, 1} << QStringList{"Pindle    "} << QList<int>{1, 1, 1, 1};
    QTest::newRow("the header cell alone (after Delete): nothing")
        << std::optional(threeAccounts()) << QList<int>{0, 0, 0, 0} << QStringList{} << QList<int>{0, 0, 0, 0};
}

void TstLedgrinWindow::testConnectRows()
{
    QFETCH(std::optional<QByteArray>, store);
    QFETCH(QList<int>, selection);
    QFETCH(QStringList, launched);
    QFETCH(QList<int>, restored);
    Fixture f(store);
    RecordingLauncher recorder;
    ScopedLauncher scoped(&recorder);
    if (selection.isEmpty())
        f.window->recordGrid->SelectAll();
    else
        f.select(selection[0], selection[1], selection[2], selection[3]);
    f.click(f.window->cmd_TESTCONNECT);
    QStringList lines;
    for (const auto& launch : recorder.launches)
        lines << launch.commandLine;
    QCOMPARE(lines, launched);
    const gridrules::Selection after = f.window->recordGrid->selection();
    QCOMPARE((QList<int>{after.row, after.col, after.rowSel, after.colSel}), restored);
    if (launched.isEmpty())
        return;
    // The password goes in the tester's environment; the buffer holds the row tested last.
    const int last = restored[2];
    QCOMPARE(recorder.launches.last().password, f.grid().TextMatrix(last, kPasswordColumn));
    QCOMPARE(f.buffer(), f.row(last).mid(1));
    // The menu item does the same.
    f.window->MnuTestConnect->trigger();
    QCOMPARE(recorder.launches.size(), 2 * launched.size());
}

QTEST_MAIN(TstLedgrinWindow)
#include "tst_ledgrinwindow.moc"
