// The grid control of the grid hosts: cells as bytes, the fixed header row and number column as
// cells, the selection block, the mouse and keys, bulk rows and the generic sort.
#include "ui/grid/FlexGrid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace mailshell;

Q_DECLARE_METATYPE(Qt::Key)

namespace {

// A shown grid of `rows` data rows and `cols` data columns; cell (r, c) holds "r.c".
struct Fixture {
    FlexGrid grid;
    Fixture(int rows, int cols)
    {
        grid.resize(600, 300);
        grid.setCols(cols + 1);
        grid.setRows(rows + 1);
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= cols; ++c)
                grid.setTextMatrix(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }
    QList<int> block() const { return {grid.Row(), grid.Col(), grid.RowSel(), grid.ColSel()}; }
    QPoint centreOf(int row, int col) const { return grid.cellRect(row, col).center(); }
    QWidget* widgetAt(QPoint gridPos) { return grid.childAt(gridPos); }
    void click(int row, int col, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at = centreOf(row, col);
        QWidget* target = widgetAt(at);
        QTest::mouseClick(target, button, modifiers, target->mapFrom(&grid, at));
    }
    // Column c's cells top to bottom, rows first to last.
    QStringList column(int c, int first = 1) const
    {
        QStringList texts;
        for (int r = first; r < grid.Rows(); ++r)
            texts << grid.TextMatrix(r, c);
        return texts;
    }
};

} // namespace

class TstFlexGrid : public QObject {
    Q_OBJECT
private slots:
    void fixedCellsAreCells();
    void fixedCellsStayInView();
    void settingRowOrColCollapsesTheBlock();
    void keys_data();
    void keys();
    void mouse();
    void bulkRows();
    void bytesSurvive();
    void sort_data();
    void sort();
    void sortMovesPicturesAndKeepsSelection();
    void formatStringAndWidths();
    void numberAndPictureBothShow();
};

void TstFlexGrid::fixedCellsAreCells()
{
    Fixture f(3, 2);
    QCOMPARE(f.grid.Rows(), 4);
    QCOMPARE(f.grid.Cols(), 3);
    // The header row and the number column are what the view's headers show.
    QCOMPARE(f.grid.model()->headerData(2, Qt::Horizontal).toString(), QString("0.2"));
    QCOMPARE(f.grid.model()->headerData(3, Qt::Vertical).toString(), QString("3.0"));
    QVERIFY(f.grid.isRowHidden(0) && f.grid.isColumnHidden(0));
    // They can be current, selected and carry pictures like any cell.
    f.grid.setRow(0);
    f.grid.setCol(0);
    QCOMPARE(f.block(), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(f.grid.Text(), QString("0.0"));
    const QIcon flag(":/mailshell/icons/flag.svg");
    f.grid.setRow(2);
    f.grid.setCol(0);
    f.grid.setCellPicture(flag);
    f.grid.setCellPictureAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(f.grid.CellPicture().cacheKey(), flag.cacheKey());
    QCOMPARE(f.grid.CellPictureAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    f.grid.setRowSel(3);
    QVERIFY(f.grid.inBlock(3, 0) && !f.grid.inBlock(3, 1) && !f.grid.inBlock(1, 0));
    f.grid.setCellPicture(QIcon());
    QVERIFY(f.grid.CellPicture().isNull());
}

void TstFlexGrid::fixedCellsStayInView()
{
    Fixture f(500, 30);
    const QRect header = f.grid.cellRect(0, 5);
    const QRect number = f.grid.cellRect(5, 0);
    f.grid.verticalScrollBar()->setValue(f.grid.verticalScrollBar()->maximum());
    f.grid.horizontalScrollBar()->setValue(f.grid.horizontalScrollBar()->maximum());
    QVERIFY(f.grid.verticalScrollBar()->value() > 0 && f.grid.horizontalScrollBar()->value() > 0);
    // The header row keeps its height and place; the number column its left edge.
    QCOMPARE(f.grid.cellRect(0, 30).y(), header.y());
    QCOMPARE(f.grid.cellRect(500, 0).x(), number.x());
    QVERIFY(f.grid.cellRect(500, 0).y() > f.grid.cellRect(0, 30).bottom());
    QVERIFY(f.grid.horizontalHeader()->isVisible() && f.grid.verticalHeader()->isVisible());
}

void TstFlexGrid::settingRowOrColCollapsesTheBlock()
{
    Fixture f(9, 5);
    QSignalSpy changes(&f.grid, &FlexGrid::SelChange);
    f.grid.setRow(3);
    f.grid.setCol(2);
    f.grid.setRowSel(7);
    f.grid.setColSel(4);
    QCOMPARE(f.block(), (QList<int>{3, 2, 7, 4}));
    // The view's own selection shows the same block.
    const QModelIndexList selected = f.grid.selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 5 * 3);
    QCOMPARE(f.grid.selectionModel()->currentIndex(), f.grid.model()->index(3, 2));
    f.grid.setRow(5);
    QCOMPARE(f.block(), (QList<int>{5, 2, 5, 2}));
    f.grid.setRowSel(1);
    f.grid.setColSel(4);
    f.grid.setCol(3);
    QCOMPARE(f.block(), (QList<int>{5, 3, 5, 3}));
    const int before = changes.size();
    f.grid.setCol(3); // no change, no report
    QCOMPARE(changes.size(), before);
    QVERIFY(before >= 7);
    // Out-of-range values stay inside the grid.
    f.grid.setRowSel(99);
    QCOMPARE(f.grid.RowSel(), 9);
}

void TstFlexGrid::keys_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("keys"); // key codes; a negative code is the key with Shift
    QTest::addColumn<QList<int>>("block");
    QTest::newRow("down") << QList<int>{1, 1} << QList<int>{Qt::Key_Down} << QList<int>{2, 1, 2, 1};
    QTest::newRow("up stops at the first data row")
        << QList<int>{1, 3} << QList<int>{Qt::Key_Up} << QList<int>{1, 3, 1, 3};
    QTest::newRow("right stops at the last column")
        << QList<int>{2, 5} << QList<int>{Qt::Key_Right} << QList<int>{2, 5, 2, 5};
    QTest::newRow("left stops at the first data column")
        << QList<int>{2, 1} << QList<int>{Qt::Key_Left} << QList<int>{2, 1, 2, 1};
    QTest::newRow("from the header row into the data")
        << QList<int>{0, 0} << QList<int>{Qt::Key_Down} << QList<int>{1, 1, 1, 1};
    QTest::newRow("shift extends from the corner")
        << QList<int>{3, 2} << QList<int>{-Qt::Key_Down, -Qt::Key_Down, -Qt::Key_Right} << QList<int>{3, 2, 5, 3};
    QTest::newRow("a plain key after shift collapses")
        << QList<int>{3, 2} << QList<int>{-Qt::Key_Down, Qt::Key_Up} << QList<int>{2, 2, 2, 2};
    QTest::newRow("home and end") << QList<int>{4, 3} << QList<int>{Qt::Key_End} << QList<int>{4, 5, 4, 5};
    QTest::newRow("page down stays inside")
        << QList<int>{1, 1} << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << QList<int>{9, 1, 9, 1};
}

void TstFlexGrid::keys()
{
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, block);
    Fixture f(9, 5);
    f.grid.setFocus();
    f.grid.setRow(start[0]);
    f.grid.setCol(start[1]);
    QSignalSpy released(&f.grid, &FlexGrid::KeyUp);
    for (int key : keys)
        QTest::keyClick(&f.grid, Qt::Key(std::abs(key)), key < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(f.block(), block);
    int releasedKeys = 0; // Shift is reported too, as a key of its own
    for (const QList<QVariant>& report : released)
        releasedKeys += report.at(0).toInt() != Qt::Key_Shift;
    QCOMPARE(releasedKeys, keys.size());
}

void TstFlexGrid::mouse()
{
    Fixture f(9, 5);
    QList<int> seenAtMouseDown;
    connect(&f.grid, &FlexGrid::MouseDown, this, [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
        seenAtMouseDown = {f.grid.MouseRow(), f.grid.MouseCol(), f.grid.Row(), f.grid.Col()};
    });
    QSignalSpy ups(&f.grid, &FlexGrid::MouseUp);
    f.click(4, 2);
    QCOMPARE(f.block(), (QList<int>{4, 2, 4, 2}));
    QCOMPARE(seenAtMouseDown, (QList<int>{4, 2, 4, 2}));
    f.click(6, 3, Qt::ShiftModifier);
    QCOMPARE(f.block(), (QList<int>{4, 2, 6, 3}));
    // A header cell, a number cell and the corner become current under a click.
    f.click(0, 3);
    QCOMPARE(seenAtMouseDown, (QList<int>{0, 3, 0, 3}));
    f.click(5, 0);
    QCOMPARE(f.block(), (QList<int>{5, 0, 5, 0}));
    f.click(0, 0);
    QCOMPARE(f.block(), (QList<int>{0, 0, 0, 0}));
    // Other buttons leave the selection to the host.
    f.click(2, 2, {}, Qt::RightButton);
    QCOMPARE(f.block(), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(seenAtMouseDown.mid(0, 2), (QList<int>{2, 2}));
    QCOMPARE(ups.size(), 6);
    // A drag from row 7 up to row 3 makes a block of five rows.
    QWidget* viewport = f.grid.viewport();
    const QPoint from = viewport->mapFrom(&f.grid, f.centreOf(7, 1));
    const QPoint to = viewport->mapFrom(&f.grid, f.centreOf(3, 2));
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(f.block(), (QList<int>{7, 1, 3, 2}));
    QSignalSpy doubles(&f.grid, &FlexGrid::DblClick);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(doubles.size(), 1);
}

void TstFlexGrid::bulkRows()
{
    Fixture f(1, 11);
    QSignalSpy inserted(f.grid.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(f.grid.model(), &QAbstractItemModel::rowsRemoved);
    std::vector<GridRow> rows;
    for (int r = 0; r < 32766; ++r)
        rows.emplace_back(QList<QByteArrayView>{QByteArray::number(r), "subject"});
    f.grid.cells().insertGridRows(2, std::move(rows));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(f.grid.Rows(), 32768);
    QCOMPARE(f.grid.TextMatrix(2, 0), QString("0"));
    QCOMPARE(f.grid.TextMatrix(32767, 1), QString("subject"));
    QCOMPARE(f.grid.TextMatrix(32767, 11), QString()); // padded to the grid's columns
    QCOMPARE(f.grid.TextMatrix(1, 3), QString("1.3"));
    f.grid.setRow(32767);
    f.grid.cells().removeGridRows(1, 32000);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(f.grid.Rows(), 768);
    QCOMPARE(f.grid.Row(), 767); // the current cell stays inside
    QCOMPARE(f.grid.TextMatrix(1, 0), QString("31999"));
    QVERIFY(f.grid.isRowHidden(0) && !f.grid.isRowHidden(1));
    f.grid.setRows(1);
    QCOMPARE(f.grid.Rows(), 1);
    QCOMPARE(f.grid.TextMatrix(0, 4), QString("0.4"));
}

void TstFlexGrid::bytesSurvive()
{
    GridModel cells;
    cells.setColumnCount(4);
    cells.setRowCount(2);
    const QByteArray eightBit("Caf\xe9\0NUL", 8);
    cells.setBytes(1, 2, eightBit);
    cells.setBytes(1, 1, "first");
    cells.setBytes(1, 3, cells.bytes(1, 1)); // bytes that lie in the row itself
    QCOMPARE(cells.bytes(1, 2).toByteArray(), eightBit);
    QCOMPARE(cells.bytes(1, 3).toByteArray(), QByteArray("first"));
    QCOMPARE(cells.text(1, 2), QString::fromLatin1("Caf\xe9\0NUL", 8));
    cells.setText(1, 2, QString::fromUtf8("é"));
    QCOMPARE(cells.bytes(1, 2).toByteArray(), QByteArray("\xc3\xa9"));
    cells.setColumnCount(2);
    cells.setColumnCount(4);
    QCOMPARE(cells.bytes(1, 1).toByteArray(), QByteArray("first"));
    QVERIFY(cells.bytes(1, 3).isEmpty());
}

void TstFlexGrid::sort_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("block"); // Row, Col, RowSel, ColSel
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("order");  // column 2 afterwards
    QTest::addColumn<QStringList>("places"); // column 0 afterwards (where each row came from), if given
    const QStringList sizes{"1200", "900", "abc", "", "-5", "Abd", "12.5"};
    QTest::newRow("numbers as numbers, before texts")
        << sizes << QList<int>{0, 1, 0, 1} << 1 << QStringList{"-5", "12.5", "900", "1200", "", "abc", "Abd"}
        << QStringList{};
    QTest::newRow("descending") << sizes << QList<int>{0, 1, 0, 1} << 2
                                << QStringList{"Abd", "abc", "", "1200", "900", "12.5", "-5"} << QStringList{};
    QTest::newRow("letter case only breaks ties") << QStringList{"b", "B", "a", "A"} << QList<int>{0, 1, 0, 1} << 1
                                                  << QStringList{"A", "a", "B", "b"} << QStringList{};
    QTest::newRow("only the selected rows")
        << sizes << QList<int>{2, 1, 4, 1} << 1 << QStringList{"1200", "900", "", "abc", "-5", "Abd", "12.5"}
        << QStringList{};
    QTest::newRow("digit-group blanks are no text")
        << QStringList{"1 200", "900", "12 345", "- 1 000"} << QList<int>{0, 1, 0, 1} << 1
        << QStringList{"- 1 000", "900", "1 200", "12 345"} << QStringList{};
    QTest::newRow("equal keys keep their order, also descending")
        << QStringList{"x", "Y", "x", "w", "y"} << QList<int>{0, 1, 0, 1} << 2 << QStringList{"y", "Y", "x", "x", "w"}
        << QStringList{"5.0", "2.0", "1.0", "3.0", "4.0"};
    QTest::newRow("other values do nothing") << sizes << QList<int>{0, 1, 0, 1} << 9 << sizes << QStringList{};
}

void TstFlexGrid::sort()
{
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, block);
    QFETCH(int, how);
    QFETCH(QStringList, order);
    QFETCH(QStringList, places);
    Fixture f(int(keys.size()), 2);
    for (int r = 1; r <= keys.size(); ++r) {
        f.grid.setTextMatrix(r, 1, keys[r - 1]);
        f.grid.setTextMatrix(r, 2, keys[r - 1]);
    }
    f.grid.setRow(block[0]);
    f.grid.setCol(block[1]);
    f.grid.setRowSel(block[2]);
    f.grid.setColSel(block[3]);
    f.grid.setSort(how);
    QCOMPARE(f.column(2), order);
    if (!places.isEmpty())
        QCOMPARE(f.column(0), places);
}

void TstFlexGrid::sortMovesPicturesAndKeepsSelection()
{
    Fixture f(4, 2);
    const QStringList keys{"x", "y", "x", "w"};
    for (int r = 1; r <= 4; ++r)
        f.grid.setTextMatrix(r, 1, keys[r - 1]);
    const QIcon flag(":/mailshell/icons/flag.svg");
    f.grid.cells().setPicture(3, 0, flag, Qt::AlignRight | Qt::AlignVCenter);
    // Two key columns, leftmost first; equal keys keep their order.
    f.grid.setTextMatrix(1, 2, "2");
    f.grid.setTextMatrix(3, 2, "1");
    f.grid.setRow(0);
    f.grid.setCol(1);
    f.grid.setColSel(2);
    f.grid.setSort(1);
    QCOMPARE(f.column(0), (QStringList{"4.0", "3.0", "1.0", "2.0"}));
    QCOMPARE(f.grid.cells().picture(2, 0)->picture.cacheKey(), flag.cacheKey());
    QVERIFY(!f.grid.cells().picture(3, 0));
    QCOMPARE(f.block(), (QList<int>{0, 1, 0, 2}));
}

void TstFlexGrid::formatStringAndWidths()
{
    FlexGrid grid;
    grid.setFont([] {
        QFont font;
        font.setPointSizeF(8.25);
        return font;
    }());
    QCOMPARE(grid.unitWidth(), 124); // 8.25 points at 15 twips a pixel
    grid.setFormatString(" >| >|< |^Mid|<Name");
    QCOMPARE(grid.Cols(), 5);
    QCOMPARE(grid.ColAlignment(0), Qt::AlignRight);
    QCOMPARE(grid.ColAlignment(2), Qt::AlignLeft);
    QCOMPARE(grid.ColAlignment(3), Qt::AlignHCenter);
    QCOMPARE(grid.TextMatrix(0, 4), QString("Name"));
    QCOMPARE(grid.TextMatrix(0, 3), QString("Mid"));
    QCOMPARE(grid.model()->index(1, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    grid.setColWidth(0, 3 * 124);
    grid.setColWidth(3, 25 * 124);
    QCOMPARE(grid.ColWidth(0), 372);
    QCOMPARE(grid.ColWidth(3), 3100);
    QCOMPARE(grid.columnWidth(3), 207); // 3100 twips to the nearest pixel
    QCOMPARE(grid.verticalHeader()->sizeHint().width(), 25);
}

void TstFlexGrid::numberAndPictureBothShow()
{
    Fixture f(3, 2);
    const int unit = f.grid.unitWidth();
    f.grid.setColAlignment(0, Qt::AlignRight);
    f.grid.setColWidth(0, 3 * unit);
    f.grid.setTextMatrix(2, 0, "15");
    const int designed = f.grid.cellRect(2, 0).width();
    const int square = f.grid.verticalHeader()->defaultSectionSize();
    // A picture at the right of a N° cell: the column makes room for it, its width as set stays.
    const QIcon flag(":/mailshell/icons/flag.svg");
    f.grid.cells().setPictures(2, 3, 0, flag, Qt::AlignRight | Qt::AlignVCenter);
    QTRY_COMPARE(f.grid.cellRect(2, 0).width(), designed + square);
    QCOMPARE(f.grid.ColWidth(0), 3 * unit);
    // The number is drawn left of the picture's square, not under it.
    const QImage shown = f.grid.grab(f.grid.cellRect(2, 0)).toImage();
    int digitPixels = 0;
    for (int y = 2; y < shown.height() - 2; ++y)
        for (int x = 2; x < shown.width() - square; ++x)
            digitPixels += qGray(shown.pixel(x, y)) < 96;
    QVERIFY(digitPixels > 5);
    // The room goes once no N° cell has a picture.
    f.grid.cells().removePictures(2, 2, 0, flag);
    QTest::qWait(20);
    QCOMPARE(f.grid.cellRect(2, 0).width(), designed + square);
    f.grid.cells().removePictures(3, 3, 0, flag);
    QTRY_COMPARE(f.grid.cellRect(2, 0).width(), designed);
}

QTEST_MAIN(TstFlexGrid)
#include "tst_flexgrid.moc"
