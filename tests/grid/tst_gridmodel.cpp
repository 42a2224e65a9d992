// The grid model under Qt's own model checker: every change of shape and content that the grid
// programs make (loading, appending, deleting, sorting, masking, pictures, clearing) keeps the
// model's signals and indexes consistent for the views and screen readers that watch it; and the
// index of the shown rows that the screen readers' table counts follows every change of the rows.
#include "core/grid/GridModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using mailshell::GridModel;
using mailshell::GridRow;

class TstGridModel : public QObject {
    Q_OBJECT
private slots:
    void everyChangeKeepsTheModelConsistent();
    void shownIndexFollowsTheRows_data();
    void shownIndexFollowsTheRows();
};

namespace {

// A stand-in for a picture of the window side: anything with a cache key.
struct Mark {
    qint64 key;
    qint64 cacheKey() const { return key; }
};

std::vector<GridRow> rows(int count, int cols, int from)
{
    std::vector<GridRow> made;
    for (int r = 0; r < count; ++r) {
        GridRow row(cols);
        row.setCell(0, QByteArray::number(from + r));
        row.setCell(1, QByteArray::number((from + r) * 7 % 5));
        row.setCell(2, "text " + QByteArray::number(r));
        made.push_back(std::move(row));
    }
    return made;
}

} // namespace

void TstGridModel::everyChangeKeepsTheModelConsistent()
{
    GridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.setColumnCount(4);
    model.setRowCount(2);
    model.setText(0, 1, QStringLiteral("Seq "));
    model.insertGridRows(1, rows(50, 4, 1));
    model.setBytes(3, 2, "edited");
    model.sortRows(1, model.rowCount() - 1, 1, 2, false);
    model.sortRows(1, model.rowCount() - 1, 0, 0, true);
    model.setPictures(1, 10, 0, Mark{7}, Qt::AlignRight | Qt::AlignVCenter);
    model.removePictures(1, 5, 0, Mark{7});
    model.setPicture(2, 3, Mark{9}, Qt::AlignLeft);
    model.removePicture(2, 3);
    model.setMaskedColumn(2);
    model.setMaskedColumn(-1);
    model.removeGridRows(5, 10);
    model.insertGridRows(model.rowCount(), rows(3, 4, 100));
    model.removeGridRows(1, model.rowCount() - 1);
    model.setColumnCount(12);
    model.insertGridRows(1, rows(20, 12, 1));
    model.setColumnCount(3);
    model.clearCells();
    model.setRowCount(1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 3);
}

void TstGridModel::shownIndexFollowsTheRows_data()
{
    // Ten data rows; `hidden` their numbers hidden first; then `change` acts on the rows.
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QString>("change");
    QTest::newRow("no row hidden") << QList<int>{} << "";
    QTest::newRow("some hidden") << QList<int>{2, 3, 7} << "";
    QTest::newRow("every row hidden") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << "";
    QTest::newRow("rows inserted above hidden ones") << QList<int>{2, 7} << "insert";
    QTest::newRow("rows removed among hidden ones") << QList<int>{2, 7} << "remove";
    QTest::newRow("the shown rows removed") << QList<int>{2, 7} << "remove shown";
    QTest::newRow("shown again") << QList<int>{2, 7} << "show all";
    QTest::newRow("sorted") << QList<int>{2, 7} << "sort";
}

void TstGridModel::shownIndexFollowsTheRows()
{
    QFETCH(QList<int>, hidden);
    QFETCH(QString, change);
    GridModel model;
    model.setColumnCount(3);
    model.insertGridRows(1, rows(10, 3, 1));
    std::vector<bool> flags(11, false);
    for (const int row : hidden)
        flags[size_t(row)] = true;
    model.setHiddenRows(flags);
    (void)model.shownDataRow(0); // the index is made now, before the change
    if (change == "insert")
        model.insertGridRows(1, rows(2, 3, 20));
    else if (change == "remove")
        model.removeGridRows(3, 3);
    else if (change == "remove shown")
        model.removeShownRows(1, 6);
    else if (change == "show all")
        model.showAllRows();
    else if (change == "sort")
        model.sortRows(1, model.rowCount() - 1, 1, 1, true);
    // As a plain count of the rows says.
    int index = 0;
    for (int row = 0; row < model.rowCount() + 1; ++row) {
        const bool shown = row >= 1 && row < model.rowCount() && !model.isRowHidden(row);
        QCOMPARE(model.shownDataIndex(row), shown ? index : -1);
        if (shown)
            QCOMPARE(model.shownDataRow(index++), row);
    }
    QCOMPARE(model.shownDataRow(index), -1);
    QCOMPARE(model.shownDataRow(-1), -1);
    QCOMPARE(index, model.rowCount() - 1 - model.hiddenRowCount());
}

QTEST_APPLESS_MAIN(TstGridModel)

#include "tst_gridmodel.moc"