// Glimmet's grid driven as an operator drives it: mouse presses and drags on the grid, the arrow
// buttons, keys, the Header and Body menus opened with right clicks; then Save and Load of what
// the grid commands left.
#include "GlimmetWindow.h"
#include "GridDriver.h"
#include "core/text/QuotedRecord.h"
#include "ui/shell/Look.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace glimmet;
using namespace mailshell;
using mstest::GridDriver;

namespace {

// The log's records: N° r holds kSizes[r - 1] and kSubjects[r - 1]; Seq counts 1 to n.
const QList<int> kSizes{1200, 900, 15000, 80, 900, 4401, 37, 2639, 900, 100};
const QStringList kSubjects{"delta",   "Alpha", "charlie", "bravo", "echo",
                            "Foxtrot", "golf",  "hotel",   "India", "juliet"};
const QByteArray kDate = "Mon, 22 May 2000 10:00:00 +0200";
constexpr int kSeq = 1, kSize = 2, kSubject = 3, kDateCol = 4, kLast = 11;

QByteArray bounceLog(int records, const QByteArray& longSubject = {})
{
    QByteArray log;
    for (int r = 1; r <= records; ++r) {
        const QByteArray subject = r == 3 && !longSubject.isEmpty() ? longSubject : kSubjects[(r - 1) % 10].toUtf8();
        log += formatRecord({QByteArray::number(r), QByteArray::number(kSizes[(r - 1) % 10]), subject, kDate,
                             "MAILER-DAEMON@example.net", "bounces@example.com", "someone@example.org", "Inner subject",
                             "70"});
    }
    return log;
}

QStringList numbers(int first, int last)
{
    QStringList texts;
    for (int n = first; n <= last; ++n)
        texts << QString::number(n);
    return texts;
}

// A shown Glimmet window on a log of its own, the machine in UTC.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<GlimmetWindow> window;

    explicit Fixture(int records = 10, const QByteArray& longSubject = {})
    {
        QFile file(folder.filePath("Skelby.log"));
        if (file.open(QIODevice::WriteOnly))
            file.write(bounceLog(records, longSubject));
        file.close();
        window = std::make_unique<GlimmetWindow>(folder.path());
        window->log().setLockWaitMs(300);
        window->startUp(QTimeZone("UTC"), QLocale(QLocale::English, QLocale::UnitedStates));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    FlexGrid& grid() const { return *window->MSFlexGrid1; }
    RecordGrid& rg() const { return *window->recordGrid; }
    GridDriver mouse() const { return GridDriver(grid()); }
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 1; r < grid().Rows(); ++r)
            cells << grid().TextMatrix(r, c);
        return cells;
    }
    QStringList row(int r) const { return mstest::gridRow(grid(), r); }
    QStringList counters() const { return {rg().txt_NbSelV->text(), rg().txt_NbSelH->text()}; }
    // The rows whose N° cell shows a picture, and whether each is the window's icon at the right.
    QStringList flagged() const
    {
        QStringList rows;
        for (int r = 1; r < grid().Rows(); ++r)
            if (const CellPicture* p = grid().cells().picture(r, 0))
                rows << grid().TextMatrix(r, 0) + (p->picture.cacheKey() == window->windowIcon().cacheKey() &&
                                                           p->alignment == (Qt::AlignRight | Qt::AlignVCenter)
                                                       ? ""
                                                       : "?");
        return rows;
    }
    void click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
    // A right click on a cell and an item of the menu it opens.
    bool menuPick(int row, int col, QMenu* menu, QAction* item) const
    {
        mouse().press(row, col, Qt::RightButton);
        return GridDriver::pick(menu, item);
    }
    QList<QList<QByteArray>> logRecords() const
    {
        QFile file(folder.filePath("Skelby.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        QuotedRecordReader reader(bytes);
        QList<QList<QByteArray>> records;
        QList<QByteArray> fields;
        while (reader.readRecord(fields, 9))
            records << fields;
        return records;
    }
};

// Columns of a row and their new texts.
using CellChanges = QMap<int, QString>;

bool tabStopsOn(const GlimmetWindow& w)
{
    return w.cmd_LOAD->focusPolicy() & Qt::TabFocus && w.MSFlexGrid1->focusPolicy() & Qt::TabFocus;
}

} // namespace

class TstGlimmetGrid : public QObject {
    Q_OBJECT
private slots:
    void gridMenus();
    void arrowButtons_data();
    void arrowButtons();
    void mouseRules_data();
    void mouseRules();
    void counters_data();
    void counters();
    void cellToolTips();
    void deleteRows_data();
    void deleteRows();
    void flagAndUnflag();
    void sortByHeaderClicks();
    void sortFromTheHeaderMenu();
    void editor_data();
    void editor();
    void editorPlacement();
    void deleteTwoRowsThenSave();
    void sortResequenceSave();
    void flagsAndMarkGoneAfterSaveAndLoad();
    void editsReachTheLog();
};

void TstGlimmetGrid::gridMenus()
{
    Fixture f(1);
    QStringList items;
    for (QMenu* menu : {f.rg().MnuGrid, f.rg().MnuPOPH, f.rg().MnuPOPB})
        for (QAction* item : menu->actions())
            items << (item->isSeparator()
                          ? QString("-")
                          : (item->menu() ? item->menu()->objectName() : item->objectName()) + "=" + item->text());
    QCOMPARE(items, (QStringList{"MnuPOPH=&Header", "MnuPOPB=&Body", "MnuPOPHSortX=Sort &x", "MnuPOPHSortA=Sort &+",
                                 "MnuPOPHSortD=Sort &-", "MnuPOPBSelectAll=Select &All", "-", "MnuPOPBDelete=&Delete",
                                 "MnuPOPBFlag=&Flag", "MnuPOPBUnFlag=&UnFlag"}));
    QCOMPARE(f.rg().MnuPOPBSelectAll->shortcut(), QKeySequence("Ctrl+A"));
    QCOMPARE(f.window->menuBar()->actions().last()->menu(), f.rg().MnuGrid);
    QCOMPARE(f.rg().MnuGrid->title(), QString("&Grid"));
}

void TstGlimmetGrid::arrowButtons_data()
{
    QTest::addColumn<QList<int>>("start"); // the cell clicked first
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QList<int>>("block"); // Row, Col, RowSel, ColSel afterwards

    QTest::newRow("UP on row 1 changes nothing") << QList<int>{1, 3} << QStringList{"UP"} << QList<int>{1, 3, 1, 3};
    QTest::newRow("LT on column 1 changes nothing") << QList<int>{2, 1} << QStringList{"LT"} << QList<int>{2, 1, 2, 1};
    QTest::newRow("DN on the last row changes nothing")
        << QList<int>{10, 2} << QStringList{"DN"} << QList<int>{10, 2, 10, 2};
    QTest::newRow("RT on the last column changes nothing")
        << QList<int>{3, kLast} << QStringList{"RT"} << QList<int>{3, kLast, 3, kLast};
    QTest::newRow("HO then DN: row 1 of N°") << QList<int>{3, 4} << QStringList{"HO", "DN"} << QList<int>{1, 0, 1, 0};
    QTest::newRow("HO then UP and LT do nothing")
        << QList<int>{3, 4} << QStringList{"HO", "UP", "LT"} << QList<int>{0, 0, 0, 0};
    QTest::newRow("HO then RT: a header cell") << QList<int>{3, 4} << QStringList{"HO", "RT"} << QList<int>{0, 1, 0, 1};
    QTest::newRow("a walk") << QList<int>{2, 2} << QStringList{"DN", "DN", "RT", "UP", "LT", "LT", "LT"}
                            << QList<int>{3, 1, 3, 1};
}

void TstGlimmetGrid::arrowButtons()
{
    QFETCH(QList<int>, start);
    QFETCH(QStringList, buttons);
    QFETCH(QList<int>, block);
    Fixture f;
    const QMap<QString, QPushButton*> named{{"UP", f.rg().cmd_UP},
                                            {"LT", f.rg().cmd_LT},
                                            {"HO", f.rg().cmd_HO},
                                            {"RT", f.rg().cmd_RT},
                                            {"DN", f.rg().cmd_DN}};
    f.mouse().click(start[0], start[1]);
    QCOMPARE(f.mouse().block(), (QList<int>{start[0], start[1], start[0], start[1]}));
    for (const QString& button : buttons)
        f.click(named[button]);
    QCOMPARE(f.mouse().block(), block);
    QCOMPARE(f.counters(), (QStringList{"1", "1"}));
}

void TstGlimmetGrid::mouseRules_data()
{
    QTest::addColumn<QList<int>>("cell");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("menu"); // the pop-up menu that opened, if any
    QTest::addColumn<QList<int>>("block");
    QTest::addColumn<int>("sortedBy"); // the column whose header ends in "+", -1 for none

    // Each row starts from a click on cell (2, 2).
    QTest::newRow("left on a data cell") << QList<int>{4, 3} << Qt::LeftButton << "" << QList<int>{4, 3, 4, 3} << -1;
    QTest::newRow("left on a N° cell keeps it current")
        << QList<int>{4, 0} << Qt::LeftButton << "" << QList<int>{4, 0, 4, 0} << -1;
    QTest::newRow("left on a header sorts by it")
        << QList<int>{0, kSize} << Qt::LeftButton << "" << QList<int>{0, kSize, 0, kSize} << kSize;
    QTest::newRow("left on the corner sorts by N°")
        << QList<int>{0, 0} << Qt::LeftButton << "" << QList<int>{0, 0, 0, 0} << 0;
    QTest::newRow("right on a data row: the Body menu")
        << QList<int>{4, 3} << Qt::RightButton << "MnuPOPB" << QList<int>{2, 2, 2, 2} << -1;
    QTest::newRow("right on a N° cell: the Body menu")
        << QList<int>{4, 0} << Qt::RightButton << "MnuPOPB" << QList<int>{2, 2, 2, 2} << -1;
    QTest::newRow("right on a header: the Header menu on that column")
        << QList<int>{0, 5} << Qt::RightButton << "MnuPOPH" << QList<int>{0, 5, 0, 5} << -1;
}

void TstGlimmetGrid::mouseRules()
{
    QFETCH(QList<int>, cell);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, menu);
    QFETCH(QList<int>, block);
    QFETCH(int, sortedBy);
    Fixture f;
    f.mouse().click(2, 2);
    if (button == Qt::LeftButton)
        f.mouse().click(cell[0], cell[1]);
    else
        f.mouse().press(cell[0], cell[1], button); // the menu that opens takes the release
    QWidget* popup = QApplication::activePopupWidget();
    QCOMPARE(popup ? popup->objectName() : QString(), menu);
    if (popup)
        popup->close();
    QCOMPARE(f.mouse().block(), block);
    for (int c = 0; c < f.grid().Cols(); ++c)
        QCOMPARE(f.grid().TextMatrix(0, c).back(), QChar(c == sortedBy ? u'+' : u' '));
    if (sortedBy == kSize)
        QCOMPARE(f.column(kSize).first(4), (QStringList{"37", "80", "100", "900"}));
}

void TstGlimmetGrid::counters_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("counters");

    QTest::newRow("drag from row 7 up to row 3") << 10 << "drag 7 3" << QStringList{"5", "1"};
    QTest::newRow("drag from row 3 down to row 7") << 10 << "drag 3 7" << QStringList{"5", "1"};
    QTest::newRow("drag across columns") << 10 << "drag across" << QStringList{"2", "5"};
    QTest::newRow("a drag out over N° stops at column 1") << 10 << "drag out" << QStringList{"3", "3"};
    QTest::newRow("Select All with Ctrl+A, 5 records") << 5 << "ctrl+a" << QStringList{"5", "11"};
    QTest::newRow("Select All from the Body menu, 5 records") << 5 << "menu" << QStringList{"5", "11"};
    QTest::newRow("Select All on the reset grid") << 0 << "ctrl+a" << QStringList{"1", "11"};
}

void TstGlimmetGrid::counters()
{
    QFETCH(int, records);
    QFETCH(QString, action);
    QFETCH(QStringList, counters);
    Fixture f(records);
    if (action == "drag 7 3")
        f.mouse().drag(7, 2, 3, 2);
    else if (action == "drag 3 7")
        f.mouse().drag(3, 2, 7, 2);
    else if (action == "drag across")
        f.mouse().drag(3, 6, 4, 2);
    else if (action == "drag out")
        f.mouse().drag(5, 3, 3, 0);
    else if (action == "ctrl+a")
        QTest::keyClick(&f.grid(), Qt::Key_A, Qt::ControlModifier);
    else
        QVERIFY(f.menuPick(1, 3, f.rg().MnuPOPB, f.rg().MnuPOPBSelectAll));
    QCOMPARE(f.counters(), counters);
    if (action == "ctrl+a" || action == "menu")
        QCOMPARE(f.mouse().block(), (QList<int>{1, 1, std::max(records, 1), kLast}));
}

void TstGlimmetGrid::cellToolTips()
{
    const QByteArray subject = "A subject much longer than its column, <b>not bold</b> & " + QByteArray(300, 'x');
    Fixture f(5, subject);
    const QString design = f.grid().toolTip();
    QVERIFY(design.startsWith("Double-Click to Modify"));
    f.mouse().hover(3, kSubject);
    QCOMPARE(f.grid().toolTip(), plainToolTip(QString::fromUtf8(subject)));
    QVERIFY(f.grid().toolTip().contains("&lt;b&gt;not bold&lt;/b&gt; &amp;"));
    f.mouse().hover(3, 0);
    QCOMPARE(f.grid().toolTip(), QString());
    f.mouse().hover(2, kSize);
    QCOMPARE(f.grid().toolTip(), plainToolTip("900"));
    f.mouse().hover(0, kSubject);
    QCOMPARE(f.grid().toolTip(), QString());
    // As shown: a short subject on one line, a long one in lines of at most 80 characters.
    auto shownTip = [&f](const QString& text) -> QSize {
        QToolTip::showText(f.grid().mapToGlobal(QPoint(20, 20)), plainToolTip(text), &f.grid());
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "qtooltip_label" && widget->isVisible())
                return widget->size() / widget->fontMetrics().height();
        return {};
    };
    QCOMPARE(shownTip("Undelivered Mail Returned to Sender").height(), 1);
    const QSize lines = shownTip(QString::fromUtf8(subject));
    QVERIFY2(lines.height() >= 4 && lines.height() <= 6, qPrintable(QString::number(lines.height())));
    QToolTip::hideText();
}

void TstGlimmetGrid::deleteRows_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("left"); // N° of the rows left

    QStringList rowsThreeToFiveGone = numbers(1, 10);
    rowsThreeToFiveGone.remove(2, 3);
    QTest::newRow("rows 3 to 5 with DELETE") << 10 << "drag 3 5, DELETE" << rowsThreeToFiveGone;
    QTest::newRow("rows 5 up to 3 with the Delete key") << 10 << "drag 5 3, key" << rowsThreeToFiveGone;
    QTest::newRow("the last row from the Body menu") << 10 << "click 10, menu" << numbers(1, 9);
    QTest::newRow("the only data row: the reset grid") << 1 << "click 1, DELETE" << QStringList{"001"};
    QTest::newRow("Select All then Delete: the reset grid") << 10 << "ctrl+a, DELETE" << QStringList{"001"};
    QTest::newRow("right after a header click: nothing") << 10 << "header, DELETE" << numbers(1, 10);
}

void TstGlimmetGrid::deleteRows()
{
    QFETCH(int, records);
    QFETCH(QString, steps);
    QFETCH(QStringList, left);
    Fixture f(records);
    if (steps == "drag 3 5, DELETE") {
        f.mouse().drag(3, 2, 5, 2);
        f.click(f.rg().cmd_DELETE);
    } else if (steps == "drag 5 3, key") {
        f.mouse().drag(5, 4, 3, 4);
        QTest::keyClick(&f.grid(), Qt::Key_Delete);
    } else if (steps == "click 10, menu") {
        f.mouse().click(10, 3);
        QVERIFY(f.menuPick(10, 3, f.rg().MnuPOPB, f.rg().MnuPOPBDelete));
    } else if (steps == "click 1, DELETE") {
        f.mouse().click(1, 3);
        f.click(f.rg().cmd_DELETE);
    } else if (steps == "ctrl+a, DELETE") {
        QTest::keyClick(&f.grid(), Qt::Key_A, Qt::ControlModifier);
        f.click(f.rg().cmd_DELETE);
    } else {
        f.mouse().click(0, kSeq); // Seq is in loading order already
        f.click(f.rg().cmd_DELETE);
    }
    QCOMPARE(f.column(0), left);
    if (left == QStringList{"001"})
        QCOMPARE(f.row(1), (QStringList{"001", "", "", "", "", "", "", "", "", "", "", ""}));
    // The header cell of N° is current, and the selection is that one cell.
    QCOMPARE(f.mouse().block(), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(f.counters(), (QStringList{"1", "1"}));
}

void TstGlimmetGrid::flagAndUnflag()
{
    Fixture f;
    f.mouse().drag(2, 3, 4, 5);
    f.click(f.rg().cmd_FLAG);
    QCOMPARE(f.flagged(), (QStringList{"2", "3", "4"}));
    QCOMPARE(f.mouse().block(), (QList<int>{2, 3, 4, 5}));
    // Flagging again sets the same picture.
    QVERIFY(f.menuPick(3, 3, f.rg().MnuPOPB, f.rg().MnuPOPBFlag));
    QCOMPARE(f.flagged(), (QStringList{"2", "3", "4"}));
    // Rows 1 to 5 from the Body menu: the three flags go, nothing else changes.
    const QList<QStringList> before{f.row(1), f.row(5)};
    f.mouse().drag(5, 2, 1, 2);
    QVERIFY(f.menuPick(3, 2, f.rg().MnuPOPB, f.rg().MnuPOPBUnFlag));
    QCOMPARE(f.flagged(), QStringList());
    QCOMPARE(f.mouse().block(), (QList<int>{1, 2, 5, 2}));
    QCOMPARE((QList<QStringList>{f.row(1), f.row(5)}), before);
    // A flag moves with its row when the grid sorts.
    f.mouse().click(2, 6);
    f.click(f.rg().cmd_FLAG);
    f.mouse().click(0, kSize);
    QCOMPARE(f.column(0), (QStringList{"7", "4", "10", "2", "5", "9", "1", "8", "6", "3"}));
    QCOMPARE(f.flagged(), QStringList{"2"});
    QVERIFY(f.grid().cells().picture(4, 0));
}

void TstGlimmetGrid::sortByHeaderClicks()
{
    Fixture f;
    auto marks = [&f] {
        QString ends;
        for (int c = 0; c < f.grid().Cols(); ++c)
            ends += f.grid().TextMatrix(0, c).back();
        return ends;
    };
    // Sizes as numbers; equal sizes keep their order (N° 2, 5, 9), also descending.
    f.mouse().click(0, kSize);
    QCOMPARE(f.column(kSize), (QStringList{"37", "80", "100", "900", "900", "900", "1200", "2639", "4401", "15000"}));
    QCOMPARE(f.column(0).mid(3, 3), (QStringList{"2", "5", "9"}));
    QCOMPARE(f.grid().TextMatrix(0, kSize), QString("Size:+"));
    QCOMPARE(marks(), QString("  +         "));
    f.mouse().click(0, kSize);
    QCOMPARE(f.column(kSize), (QStringList{"15000", "4401", "2639", "1200", "900", "900", "900", "100", "80", "37"}));
    QCOMPARE(f.column(0).mid(4, 3), (QStringList{"2", "5", "9"}));
    QCOMPARE(marks(), QString("  -         "));
    // Texts alphabetically, whatever their letter case; the mark moves.
    f.mouse().click(0, kSubject);
    QCOMPARE(f.column(kSubject), (QStringList{"Alpha", "bravo", "charlie", "delta", "echo", "Foxtrot", "golf", "hotel",
                                              "India", "juliet"}));
    QCOMPARE(marks(), QString("   +        "));
    QCOMPARE(f.grid().TextMatrix(0, kSize), QString("Size: "));
    // N° ascending gives back the loading order.
    f.mouse().click(0, 0);
    QCOMPARE(f.column(0), numbers(1, 10));
    QCOMPARE(f.column(kSubject), kSubjects);
    QCOMPARE(marks(), QString("+           "));
}

void TstGlimmetGrid::sortFromTheHeaderMenu()
{
    Fixture f;
    // A right click on the Size header makes it current; "Sort -" then sorts by it.
    QVERIFY(f.menuPick(0, kSize, f.rg().MnuPOPH, f.rg().MnuPOPHSortD));
    QCOMPARE(f.column(kSize).first(3), (QStringList{"15000", "4401", "2639"}));
    QCOMPARE(f.grid().TextMatrix(0, kSize), QString("Size:-"));
    QVERIFY(f.menuPick(0, kSize, f.rg().MnuPOPH, f.rg().MnuPOPHSortX));
    QCOMPARE(f.column(kSize).first(3), (QStringList{"37", "80", "100"}));
    // A block of data cells: only its rows, by its columns left to right; the mark on the current
    // column. Rows 6 to 9 hold 900 India, 1200 delta, 2639 hotel, 4401 Foxtrot; by Size then
    // Subject descending: the sizes decide.
    f.mouse().drag(6, kSize, 9, kSubject);
    f.rg().MnuPOPHSortD->trigger();
    QCOMPARE(f.column(kSize), (QStringList{"37", "80", "100", "900", "900", "4401", "2639", "1200", "900", "15000"}));
    QCOMPARE(f.column(kSubject).mid(5, 4), (QStringList{"Foxtrot", "hotel", "delta", "India"}));
    QCOMPARE(f.grid().TextMatrix(0, kSize), QString("Size:-"));
    QCOMPARE(f.mouse().block(), (QList<int>{6, kSize, 9, kSubject}));
}

void TstGlimmetGrid::editor_data()
{
    QTest::addColumn<QList<int>>("cell"); // double-clicked
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QList<int>>("clickAfter"); // a cell clicked after the keys, if any
    QTest::addColumn<CellChanges>("changes");   // columns of row 2 and their new texts
    QTest::addColumn<int>("openAt");            // the column edited at the end, -1 when closed

    const QString date = QString::fromLatin1(kDate);
    QTestEventList enter;
    enter.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    enter.addKeyClicks("New subject, typed");
    enter.addKeyClick(Qt::Key_Return);
    QTest::newRow("Enter writes back") << QList<int>{2, kSubject} << "" << enter << QList<int>{}
                                       << CellChanges{{kSubject, "New subject, typed"}} << -1;
    QTestEventList escape;
    escape.addKeyClicks(" and more");
    escape.addKeyClick(Qt::Key_Escape);
    QTest::newRow("Escape keeps the old text")
        << QList<int>{2, kSubject} << "" << escape << QList<int>{} << CellChanges{} << -1;
    QTestEventList tab;
    tab.addKeyClicks("!");
    tab.addKeyClick(Qt::Key_Tab);
    tab.addKeyClicks("?");
    QTest::newRow("Tab writes and opens the next cell")
        << QList<int>{2, kSubject} << "" << tab << QList<int>{} << CellChanges{{kSubject, "Alpha!"}} << kDateCol;
    QTestEventList tabEnter = tab;
    tabEnter.addKeyClick(Qt::Key_Enter);
    QTest::newRow("Tab, then Enter on the next cell")
        << QList<int>{2, kSubject} << "" << tabEnter << QList<int>{}
        << CellChanges{{kSubject, "Alpha!"}, {kDateCol, date + "?"}} << -1;
    QTestEventList lastTab;
    lastTab.addKeyClicks(" x");
    lastTab.addKeyClick(Qt::Key_Tab);
    QTest::newRow("Tab in the last column writes and closes")
        << QList<int>{2, kLast} << "" << lastTab << QList<int>{} << CellChanges{{kLast, "00/05/22 08:00:00 x"}} << -1;
    QTestEventList typed;
    typed.addKeyClicks("zzz");
    QTest::newRow("a click elsewhere drops the change")
        << QList<int>{2, kSubject} << "" << typed << QList<int>{5, 5} << CellChanges{} << -1;
    QTest::newRow("a click on the header row drops the change")
        << QList<int>{2, kSubject} << "" << typed << QList<int>{0, kSeq} << CellChanges{} << -1;
    QTestEventList quoted;
    quoted.addKeyClicks("\"Q\" ");
    quoted.addKeyClick(Qt::Key_Return);
    QTest::newRow("a double quote typed is refused")
        << QList<int>{2, kSubject} << "" << quoted << QList<int>{} << CellChanges{{kSubject, "AlphaQ "}} << -1;
    QTestEventList paste;
    paste.addKeyClick(Qt::Key_V, Qt::ControlModifier);
    paste.addKeyClick(Qt::Key_Return);
    QTest::newRow("a double quote pasted is refused") << QList<int>{2, kSubject} << " said \"no\"" << paste
                                                      << QList<int>{} << CellChanges{{kSubject, "Alpha said no"}} << -1;
    QTest::newRow("a double click on the header row opens nothing")
        << QList<int>{0, kSeq} << "" << typed << QList<int>{} << CellChanges{} << -1;
    QTestEventList number;
    number.addKeyClicks("7");
    number.addKeyClick(Qt::Key_Return);
    QTest::newRow("a double click on N° edits N°")
        << QList<int>{2, 0} << "" << number << QList<int>{} << CellChanges{{0, "27"}} << -1;
}

void TstGlimmetGrid::editor()
{
    QFETCH(QList<int>, cell);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QList<int>, clickAfter);
    QFETCH(CellChanges, changes);
    QFETCH(int, openAt);
    Fixture f;
    QStringList expected = f.row(2);
    for (auto change = changes.cbegin(); change != changes.cend(); ++change)
        expected[change.key()] = change.value();
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);
    QLineEdit* box = f.rg().txt_WWW;

    f.mouse().doubleClick(cell[0], cell[1]);
    if (cell[0] > 0) {
        QVERIFY(box->isVisible() && box->isEnabled() && box->hasFocus());
        QCOMPARE(box->text(), f.grid().TextMatrix(cell[0], cell[1]));
        QVERIFY(!tabStopsOn(*f.window));
    }
    keys.simulate(box);
    if (!clickAfter.isEmpty())
        f.mouse().click(clickAfter[0], clickAfter[1]);

    QCOMPARE(f.row(2), expected);
    QCOMPARE(f.column(0), numbers(1, 10).replaceInStrings(QRegularExpression("^2$"), expected[0]));
    QCOMPARE(box->isVisible(), openAt >= 0);
    if (openAt >= 0) {
        QCOMPARE(f.grid().Col(), openAt);
        QVERIFY(box->hasFocus() && !tabStopsOn(*f.window));
        return;
    }
    QVERIFY(!box->isEnabled());
    QVERIFY(tabStopsOn(*f.window));
    if (clickAfter.isEmpty() && cell[0] > 0)
        QVERIFY(f.grid().hasFocus());
}

void TstGlimmetGrid::editorPlacement()
{
    Fixture f(400);
    FlexGrid& grid = f.grid();
    QLineEdit* box = f.rg().txt_WWW;
    auto boxInGrid = [&] { return box->geometry().translated(-grid.pos()); };
    f.mouse().doubleClick(2, kSubject);
    QCOMPARE(boxInGrid(), grid.cellRect(2, kSubject));
    QTest::keyClick(box, Qt::Key_Escape);

    // Far down the log: the box lies on the cell where it is now.
    grid.verticalScrollBar()->setValue(300);
    const int row = grid.rowAt(grid.viewport()->height() / 2);
    QVERIFY(row > 250);
    f.mouse().doubleClick(row, kSubject);
    QCOMPARE(boxInGrid(), grid.cellRect(row, kSubject));
    // It follows its cell while the grid scrolls, and closes when the cell has left the view.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 2);
    QCOMPARE(boxInGrid(), grid.cellRect(row, kSubject));
    QVERIFY(box->isVisible());
    grid.verticalScrollBar()->setValue(0);
    QVERIFY(!box->isVisible());
    QCOMPARE(grid.TextMatrix(row, kSubject), kSubjects[(row - 1) % 10]);

    // Tab onto a column beyond the right edge scrolls it into view; the box stays inside the grid.
    f.mouse().doubleClick(3, 5);
    for (int c = 5; c < kLast; ++c)
        QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(grid.Col(), kLast);
    QVERIFY(grid.horizontalScrollBar()->value() > 0);
    QCOMPARE(boxInGrid(), grid.visibleCellRect(3, kLast));
    QVERIFY(grid.viewport()->geometry().contains(boxInGrid()));
    QTest::keyClick(box, Qt::Key_Return);
    // The Tab key moves the focus between controls again.
    QVERIFY(grid.hasFocus());
    QTest::keyClick(&grid, Qt::Key_Tab);
    QVERIFY(!grid.hasFocus());
}

void TstGlimmetGrid::deleteTwoRowsThenSave()
{
    Fixture f(5);
    f.mouse().drag(2, kSubject, 3, kSubject);
    f.click(f.rg().cmd_DELETE);
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.logRecords().size(), 3);
    f.click(f.window->cmd_LOAD);
    QCOMPARE(f.column(0), (QStringList{"1", "2", "3"}));
    QCOMPARE(f.column(kSubject), (QStringList{"delta", "bravo", "echo"}));
}

void TstGlimmetGrid::sortResequenceSave()
{
    Fixture f;
    f.mouse().click(0, kSize);
    f.mouse().click(0, kSize);
    f.click(f.window->cmd_RESEQUENCE);
    f.click(f.window->cmd_SAVE);
    QStringList seq, sizes;
    for (const QList<QByteArray>& record : f.logRecords()) {
        seq << record[0];
        sizes << record[1];
    }
    QCOMPARE(seq, numbers(1, 10));
    QCOMPARE(sizes, (QStringList{"15000", "4401", "2639", "1200", "900", "900", "900", "100", "80", "37"}));
}

void TstGlimmetGrid::flagsAndMarkGoneAfterSaveAndLoad()
{
    Fixture f;
    f.mouse().drag(1, 2, 3, 2);
    f.click(f.rg().cmd_FLAG);
    f.mouse().click(0, kSubject);
    QCOMPARE(f.flagged().size(), 3);
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.logRecords().size(), 10);
    f.click(f.window->cmd_LOAD);
    QCOMPARE(f.flagged(), QStringList());
    QCOMPARE(f.row(0), (QStringList{"N° ", "Seq ", "Size: ", "Subject: ", "Date: ", "From: ", "To: ", "To_In: ",
                                    "Sub_In: ", "LL: ", "GMT: ", "LCL: "}));
    QCOMPARE(f.column(kSubject).first(3), (QStringList{"Alpha", "bravo", "charlie"})); // saved in sorted order
}

void TstGlimmetGrid::editsReachTheLog()
{
    Fixture f(3);
    QLineEdit* box = f.rg().txt_WWW;
    // An edited date keeps its GMT and LCL until the next Load after a Save.
    f.mouse().doubleClick(1, kDateCol);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "Tue, 23 May 2000 10:00:00 +0000");
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.row(1).mid(kDateCol, 1), QStringList{"Tue, 23 May 2000 10:00:00 +0000"});
    QCOMPARE(f.row(1).mid(10), (QStringList{"00/05/22 08:00:00", "00/05/22 08:00:00"}));
    // A size edited to a text that is not a number is saved as typed.
    f.mouse().doubleClick(2, kSize);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "lots");
    QTest::keyClick(box, Qt::Key_Return);
    f.click(f.window->cmd_SAVE);
    QCOMPARE(f.row(1).mid(10), (QStringList{"00/05/22 08:00:00", "00/05/22 08:00:00"}));
    const QList<QList<QByteArray>> records = f.logRecords();
    QCOMPARE(records[0][3], QByteArray("Tue, 23 May 2000 10:00:00 +0000"));
    QCOMPARE(records[1][1], QByteArray("lots"));
    f.click(f.window->cmd_LOAD);
    QCOMPARE(f.row(1).mid(10), (QStringList{"00/05/23 10:00:00", "00/05/23 10:00:00"}));
    QCOMPARE(f.grid().TextMatrix(2, kSize), QString());
    QCOMPARE(f.window->txt_Info2->text().trimmed(), QString("16 200")); // "lots" adds nothing
}

QTEST_MAIN(TstGlimmetGrid)
#include "tst_glimmetgrid.moc"
