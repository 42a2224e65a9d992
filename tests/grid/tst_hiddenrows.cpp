// Rows hidden by a filter: they stay in the grid with their places, the view does not show them,
// and the keys, the arrow buttons, the counters and the row commands act on the shown rows only.
#include "GridDriver.h"
#include "ui/grid/RecordGrid.h"
#include "ui/shell/Look.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace mailshell;

Q_DECLARE_METATYPE(Qt::Key)

namespace {

// A shown record grid of ten rows: N° r, Name "name r", Size kSizes[r - 1].
struct Host {
    QMainWindow window;
    QWidget* client = new QWidget(&window);
    RecordGrid* grid = nullptr;
    int resets = 0;

    Host()
    {
        applyWindowLook(&window, "glimmet");
        window.setCentralWidget(client);
        client->setMinimumSize(800, 560);
        RecordGridHost host;
        host.layout.formatString = " >|< | > ";
        host.layout.columns = {{"N° ", 3}, {"Name: ", 10}, {"Size: ", 6}};
        grid = new RecordGrid(client, host);
        grid->setGridReset([this] {
            ++resets;
            grid->resetLayout();
        });
        grid->resetLayout();
        const QList<int> sizes{50, 10, 90, 30, 70, 20, 80, 40, 60, 100};
        flex().setRows(11);
        for (int r = 1; r <= 10; ++r) {
            flex().setTextMatrix(r, 0, QString::number(r));
            flex().setTextMatrix(r, 1, QStringLiteral("name %1").arg(r));
            flex().setTextMatrix(r, 2, QString::number(sizes[r - 1]));
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    FlexGrid& flex() const { return *grid->MSFlexGrid1; }
    GridModel& cells() const { return flex().cells(); }
    // Hides the rows whose N° is listed.
    void hide(const QList<int>& numbers) const
    {
        std::vector<bool> hidden(size_t(flex().Rows()), false);
        for (int r = 1; r < flex().Rows(); ++r)
            hidden[size_t(r)] = numbers.contains(flex().TextMatrix(r, 0).toInt());
        cells().setHiddenRows(hidden);
    }
    // N° of the rows, top to bottom, with "h" after those the view hides.
    QStringList rows() const
    {
        QStringList out;
        for (int r = 1; r < flex().Rows(); ++r)
            out << flex().TextMatrix(r, 0) + (flex().isRowHidden(r) ? "h" : "");
        return out;
    }
    QList<int> block() const { return {flex().Row(), flex().Col(), flex().RowSel(), flex().ColSel()}; }
    QString rowCounter() const { return grid->txt_NbSelV->text(); }
};

} // namespace

class TstHiddenRows : public QObject {
    Q_OBJECT
private slots:
    void viewFollowsTheModel();
    void currentCellLeavesHiddenRows();
    void keys_data();
    void keys();
    void arrowButtons();
    void countersAndSelectAll();
    void sortKeepsHiddenRowsInPlace();
    void flagsOnShownRowsOnly();
    void deleteRemovesShownRowsOnly_data();
    void deleteRemovesShownRowsOnly();
    void resetShowsEveryRow();
};

void TstHiddenRows::viewFollowsTheModel()
{
    Host h;
    QSignalSpy told(&h.cells(), &GridModel::hiddenRowsChanged);
    h.hide({2, 3, 7});
    QCOMPARE(told.size(), 1);
    QCOMPARE(h.rows(), (QStringList{"1", "2h", "3h", "4", "5", "6", "7h", "8", "9", "10"}));
    QCOMPARE(h.cells().hiddenRowCount(), 3);
    QCOMPARE(h.cells().shownRowCount(1, 10), 7);
    QCOMPARE(h.cells().shownRowCount(2, 4), 1);
    // The shown rows close up: row 4 is drawn right under row 1.
    QCOMPARE(h.flex().cellRect(4, 1).top(), h.flex().cellRect(1, 1).bottom() + 1);
    // The same hidden rows again: nothing to tell.
    h.hide({2, 3, 7});
    QCOMPARE(told.size(), 1);
    // Rows removed and inserted: the view keeps hiding the same rows, and a new row is shown.
    h.cells().removeGridRows(1, 1);
    std::vector<GridRow> added;
    added.emplace_back(QList<QByteArrayView>{"11", "name 11", "5"});
    h.cells().insertGridRows(2, std::move(added));
    QCOMPARE(h.rows(), (QStringList{"2h", "11", "3h", "4", "5", "6", "7h", "8", "9", "10"}));
    QCOMPARE(h.cells().hiddenRowCount(), 3);
    // The whole grid is still there for whatever reads every row.
    QCOMPARE(h.flex().Rows(), 11);
    QCOMPARE(h.flex().TextMatrix(1, 1), QString("name 2"));
    h.cells().showAllRows();
    QCOMPARE(h.rows().join(u' ').contains(u'h'), false);
    QCOMPARE(told.size(), 2);
}

void TstHiddenRows::currentCellLeavesHiddenRows()
{
    Host h;
    h.flex().setBlock(4, 1, 6, 2);
    // The corner's row goes: the block collapses onto the current cell.
    h.hide({6});
    QCOMPARE(h.block(), (QList<int>{4, 1, 4, 1}));
    // The current row goes: the nearest shown row below it becomes current.
    h.hide({4, 5, 6});
    QCOMPARE(h.block(), (QList<int>{7, 1, 7, 1}));
    // Nothing shown: the header row.
    h.hide({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    QCOMPARE(h.flex().Row(), 0);
}

void TstHiddenRows::keys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowSel");
    // Rows 2, 3, 7 and 10 hidden.
    const auto none = Qt::KeyboardModifiers();
    QTest::newRow("down over two hidden rows") << 1 << Qt::Key_Down << none << 4 << 4;
    QTest::newRow("up over two hidden rows") << 4 << Qt::Key_Up << none << 1 << 1;
    QTest::newRow("down at the last shown row stays") << 9 << Qt::Key_Down << none << 9 << 9;
    QTest::newRow("up at the first shown row stays") << 1 << Qt::Key_Up << none << 1 << 1;
    QTest::newRow("page down counts shown rows") << 1 << Qt::Key_PageDown << none << 9 << 9;
    QTest::newRow("ctrl+end: the last shown row")
        << 1 << Qt::Key_End << Qt::KeyboardModifiers(Qt::ControlModifier) << 9 << 9;
    QTest::newRow("ctrl+home: the first shown row")
        << 8 << Qt::Key_Home << Qt::KeyboardModifiers(Qt::ControlModifier) << 1 << 1;
    QTest::newRow("shift+down extends over hidden rows")
        << 6 << Qt::Key_Down << Qt::KeyboardModifiers(Qt::ShiftModifier) << 6 << 8;
    QTest::newRow("down from the header row: the first shown row") << 0 << Qt::Key_Down << none << 1 << 1;
}

void TstHiddenRows::keys()
{
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Host h;
    h.hide({2, 3, 7, 10});
    h.flex().setRow(from);
    h.flex().setCol(1);
    QTest::keyClick(&h.flex(), key, modifiers);
    QTEST(h.flex().Row(), "row");
    QTEST(h.flex().RowSel(), "rowSel");
}

void TstHiddenRows::arrowButtons()
{
    Host h;
    h.hide({1, 2, 5, 6, 10});
    h.flex().setRow(3);
    h.flex().setCol(1);
    QTest::mouseClick(h.grid->cmd_UP, Qt::LeftButton);
    QCOMPARE(h.flex().Row(), 3); // rows 1 and 2 are hidden: no shown row above
    QTest::mouseClick(h.grid->cmd_DN, Qt::LeftButton);
    QTest::mouseClick(h.grid->cmd_DN, Qt::LeftButton);
    QCOMPARE(h.flex().Row(), 7);
    QTest::mouseClick(h.grid->cmd_UP, Qt::LeftButton);
    QCOMPARE(h.flex().Row(), 4);
    // From the header cell, down goes to the first shown row of column 0.
    QTest::mouseClick(h.grid->cmd_HO, Qt::LeftButton);
    QTest::mouseClick(h.grid->cmd_DN, Qt::LeftButton);
    QCOMPARE(h.block(), (QList<int>{3, 0, 3, 0}));
}

void TstHiddenRows::countersAndSelectAll()
{
    Host h;
    h.hide({1, 4, 5, 10});
    h.flex().setBlock(2, 1, 8, 2);
    QCOMPARE(h.rowCounter(), QString("5")); // 2, 3, 6, 7, 8
    h.grid->SelectAll();
    QCOMPARE(h.block(), (QList<int>{2, 1, 9, 2}));
    QCOMPARE(h.rowCounter(), QString("6"));
    QCOMPARE(h.grid->txt_NbSelH->text(), QString("2"));
    // The header row counts as before.
    h.flex().setBlock(0, 1, 3, 1);
    QCOMPARE(h.rowCounter(), QString("3"));
}

void TstHiddenRows::sortKeepsHiddenRowsInPlace()
{
    Host h;
    h.hide({2, 5, 9});
    h.flex().setRow(0);
    h.flex().setCol(2);
    h.grid->SortA();
    // Sizes 50 10 90 30 70 20 80 40 60 100: the shown ones sorted among their own places.
    QCOMPARE(h.rows(), (QStringList{"6", "2h", "4", "8", "5h", "1", "7", "3", "9h", "10"}));
    h.grid->SortD();
    QCOMPARE(h.rows(), (QStringList{"10", "2h", "3", "7", "5h", "1", "8", "4", "9h", "6"}));
}

void TstHiddenRows::flagsOnShownRowsOnly()
{
    Host h;
    h.hide({3, 4});
    h.flex().setBlock(2, 1, 5, 1);
    h.grid->Flag();
    auto flagged = [&h] {
        QList<int> rows;
        for (int r = 1; r < h.flex().Rows(); ++r)
            if (h.cells().picture(r, 0))
                rows << r;
        return rows;
    };
    QCOMPARE(flagged(), (QList<int>{2, 5}));
    QCOMPARE(h.block(), (QList<int>{2, 1, 5, 1}));
    // A flag on a row that is hidden later stays through UnFlag over it.
    h.hide({5});
    h.flex().setBlock(1, 1, 10, 1);
    h.grid->UnFlag();
    QCOMPARE(flagged(), (QList<int>{5}));
}

void TstHiddenRows::deleteRemovesShownRowsOnly_data()
{
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("block"); // Row, Col, RowSel, ColSel
    QTest::addColumn<QStringList>("left");
    QTest::newRow("one run of shown rows")
        << QList<int>{7} << QList<int>{2, 1, 4, 1} << QStringList{"1", "5", "6", "7h", "8", "9", "10"};
    QTest::newRow("shown rows between hidden ones")
        << QList<int>{3, 5, 8} << QList<int>{2, 1, 9, 1} << QStringList{"1", "3h", "5h", "8h", "10"};
    QTest::newRow("select all with rows hidden: no reset")
        << QList<int>{1, 10} << QList<int>{1, 1, 10, 1} << QStringList{"1h", "10h"};
    QTest::newRow("the header row alone")
        << QList<int>{4} << QList<int>{0, 1, 0, 1} << QStringList{"1", "2", "3", "4h", "5", "6", "7", "8", "9", "10"};
}

void TstHiddenRows::deleteRemovesShownRowsOnly()
{
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, block);
    Host h;
    const int widthBefore = h.flex().ColWidth(1);
    h.hide(hidden);
    h.flex().setBlock(block[0], block[1], block[2], block[3]);
    QTest::mouseClick(h.grid->cmd_DELETE, Qt::LeftButton);
    QTEST(h.rows(), "left");
    QCOMPARE(h.resets, 0);
    QCOMPARE(h.block(), (QList<int>{0, 0, 0, 0}));
    // The view keeps its layout through the removal (the model may have started afresh).
    QCOMPARE(h.flex().ColWidth(1), widthBefore);
    QVERIFY(h.flex().isRowHidden(0) && h.flex().isColumnHidden(0));
    QCOMPARE(h.flex().TextMatrix(0, 1), QString("Name: "));
}

void TstHiddenRows::resetShowsEveryRow()
{
    Host h;
    h.hide({1, 2});
    h.grid->resetLayout();
    QCOMPARE(h.rows(), QStringList{"001"});
    QCOMPARE(h.cells().hiddenRowCount(), 0);
    // Delete on a grid without hidden rows resets it as before.
    h.flex().setRows(3);
    h.grid->SelectAll();
    h.grid->Delete();
    QCOMPARE(h.resets, 1);
}

QTEST_MAIN(TstHiddenRows)
#include "tst_hiddenrows.moc"
