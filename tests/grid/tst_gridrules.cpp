// The record grid's rules as plain values: the arrow buttons, the mouse rules, and the rows and
// columns that Delete, Flag and the sorts work on, for a grid of 10 data rows and 11 data columns
// (rows 11, cols 12) unless a row says otherwise.
#include "core/grid/GridRules.h"

#include <QTest>

using namespace mailshell::gridrules;

Q_DECLARE_METATYPE(mailshell::gridrules::Arrow)
Q_DECLARE_METATYPE(mailshell::gridrules::Press)

namespace {

Selection block(const QList<int>& v)
{
    return {v[0], v[1], v[2], v[3]};
}

QList<int> listed(const Selection& s)
{
    return {s.row, s.col, s.rowSel, s.colSel};
}

} // namespace

class TstGridRules : public QObject {
    Q_OBJECT
private slots:
    void arrows_data();
    void arrows();
    void pointer_data();
    void pointer();
    void deletePlans_data();
    void deletePlans();
    void flagPlans_data();
    void flagPlans();
    void sortRanges_data();
    void sortRanges();
    void texts();
};

void TstGridRules::arrows_data()
{
    QTest::addColumn<QList<int>>("start"); // Row, Col, RowSel, ColSel
    QTest::addColumn<int>("rows");
    QTest::addColumn<Arrow>("arrow");
    QTest::addColumn<QList<int>>("expected"); // empty: the button does nothing

    QTest::newRow("up") << QList<int>{3, 2, 3, 2} << 11 << Arrow::Up << QList<int>{2, 2, 2, 2};
    QTest::newRow("up collapses a block") << QList<int>{3, 2, 6, 5} << 11 << Arrow::Up << QList<int>{2, 2, 2, 2};
    QTest::newRow("up stops at row 1") << QList<int>{1, 4, 1, 4} << 11 << Arrow::Up << QList<int>{};
    QTest::newRow("up from the header row") << QList<int>{0, 0, 0, 0} << 11 << Arrow::Up << QList<int>{};
    QTest::newRow("down") << QList<int>{3, 2, 1, 1} << 11 << Arrow::Down << QList<int>{4, 2, 4, 2};
    QTest::newRow("down stops at the last row") << QList<int>{10, 2, 10, 2} << 11 << Arrow::Down << QList<int>{};
    QTest::newRow("down from the header row into N°")
        << QList<int>{0, 0, 0, 0} << 11 << Arrow::Down << QList<int>{1, 0, 1, 0};
    QTest::newRow("down on a reset grid") << QList<int>{1, 1, 1, 1} << 2 << Arrow::Down << QList<int>{};
    QTest::newRow("left") << QList<int>{3, 5, 3, 5} << 11 << Arrow::Left << QList<int>{3, 4, 3, 4};
    QTest::newRow("left stops at column 1") << QList<int>{3, 1, 3, 1} << 11 << Arrow::Left << QList<int>{};
    QTest::newRow("left from N°") << QList<int>{3, 0, 3, 0} << 11 << Arrow::Left << QList<int>{};
    QTest::newRow("right") << QList<int>{3, 5, 3, 5} << 11 << Arrow::Right << QList<int>{3, 6, 3, 6};
    QTest::newRow("right stops at the last column") << QList<int>{3, 11, 3, 11} << 11 << Arrow::Right << QList<int>{};
    QTest::newRow("right from the header cell")
        << QList<int>{0, 0, 0, 0} << 11 << Arrow::Right << QList<int>{0, 1, 0, 1};
    QTest::newRow("home from a block") << QList<int>{3, 2, 6, 5} << 11 << Arrow::Home << QList<int>{0, 0, 0, 0};
    QTest::newRow("home at home") << QList<int>{0, 0, 0, 0} << 11 << Arrow::Home << QList<int>{0, 0, 0, 0};
}

void TstGridRules::arrows()
{
    QFETCH(QList<int>, start);
    QFETCH(int, rows);
    QFETCH(Arrow, arrow);
    QFETCH(QList<int>, expected);
    const auto moved = arrowMove(arrow, block(start), rows, 12);
    QCOMPARE(moved ? listed(*moved) : QList<int>{}, expected);
}

void TstGridRules::pointer_data()
{
    QTest::addColumn<int>("mouseRow");
    QTest::addColumn<int>("mouseCol");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QList<int>>("before"); // the block when the button comes up
    QTest::addColumn<Press>("press");
    QTest::addColumn<QList<int>>("released"); // empty: the release changes nothing
    QTest::addColumn<bool>("tip");

    const QList<int> cell{4, 3, 4, 3};
    QTest::newRow("left on a data cell") << 4 << 3 << Qt::LeftButton << cell << Press::Nothing << QList<int>{} << true;
    QTest::newRow("right on a data cell")
        << 4 << 3 << Qt::RightButton << cell << Press::BodyMenu << QList<int>{} << true;
    QTest::newRow("middle on a data cell")
        << 4 << 3 << Qt::MiddleButton << cell << Press::BodyMenu << QList<int>{} << true;
    QTest::newRow("right below the last row")
        << -1 << -1 << Qt::RightButton << cell << Press::BodyMenu << QList<int>{} << false;
    QTest::newRow("left on a header") << 0 << 5 << Qt::LeftButton << QList<int>{0, 5, 0, 5} << Press::SortHeader
                                      << QList<int>{0, 5, 0, 5} << false;
    QTest::newRow("right on a header") << 0 << 5 << Qt::RightButton << QList<int>{0, 5, 0, 5} << Press::HeaderMenu
                                       << QList<int>{0, 5, 0, 5} << false;
    QTest::newRow("left on the corner") << 0 << 0 << Qt::LeftButton << QList<int>{0, 0, 0, 0} << Press::SortHeader
                                        << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("left beside the last header")
        << 0 << -1 << Qt::LeftButton << QList<int>{4, 3, 6, 5} << Press::Nothing << QList<int>{0, 3, 0, 3} << false;
    QTest::newRow("left on a N° cell") << 4 << 0 << Qt::LeftButton << QList<int>{4, 0, 4, 0} << Press::Nothing
                                       << QList<int>{4, 0, 4, 0} << false;
    QTest::newRow("a drag ending over N° keeps its anchor row only")
        << 3 << 0 << Qt::LeftButton << QList<int>{7, 3, 3, 5} << Press::Nothing << QList<int>{7, 0, 7, 0} << false;
    QTest::newRow("beyond the last column")
        << 4 << 12 << Qt::LeftButton << cell << Press::Nothing << QList<int>{} << false;
}

void TstGridRules::pointer()
{
    QFETCH(int, mouseRow);
    QFETCH(int, mouseCol);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QList<int>, before);
    QFETCH(Press, press);
    QFETCH(QList<int>, released);
    QFETCH(bool, tip);
    QCOMPARE(pressAction(mouseRow, mouseCol, button), press);
    const auto kept = afterRelease(mouseRow, mouseCol, block(before));
    QCOMPARE(kept ? listed(*kept) : QList<int>{}, released);
    QCOMPARE(showsCellTip(mouseRow, mouseCol, 11, 12), tip);
}

void TstGridRules::deletePlans_data()
{
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("plan"); // first, count, reset

    QTest::newRow("rows 3 to 5") << QList<int>{3, 1, 5, 4} << 11 << QList<int>{3, 3, 0};
    QTest::newRow("rows 5 up to 3") << QList<int>{5, 4, 3, 1} << 11 << QList<int>{3, 3, 0};
    QTest::newRow("the last row") << QList<int>{10, 2, 10, 2} << 11 << QList<int>{10, 1, 0};
    QTest::newRow("all but the first") << QList<int>{2, 1, 10, 11} << 11 << QList<int>{2, 9, 0};
    QTest::newRow("all rows: reset") << QList<int>{1, 1, 10, 11} << 11 << QList<int>{1, 0, 1};
    QTest::newRow("the only data row: reset") << QList<int>{1, 3, 1, 3} << 2 << QList<int>{1, 0, 1};
    QTest::newRow("the header row alone: nothing") << QList<int>{0, 3, 0, 3} << 11 << QList<int>{1, 0, 0};
    QTest::newRow("from the header row down") << QList<int>{0, 0, 4, 0} << 11 << QList<int>{1, 4, 0};
}

void TstGridRules::deletePlans()
{
    QFETCH(QList<int>, selection);
    QFETCH(int, rows);
    QFETCH(QList<int>, plan);
    const DeletePlan got = deletePlan(block(selection), rows);
    QCOMPARE((QList<int>{got.first, got.count, int(got.reset)}), plan);
}

void TstGridRules::flagPlans_data()
{
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<QList<int>>("rows"); // first, last
    QTest::addColumn<QList<int>>("restored");

    QTest::newRow("rows 2 to 4") << QList<int>{2, 1, 4, 3} << QList<int>{2, 4} << QList<int>{2, 1, 4, 3};
    QTest::newRow("dragged upwards: the same block")
        << QList<int>{4, 3, 2, 1} << QList<int>{2, 4} << QList<int>{2, 1, 4, 3};
    QTest::newRow("from the header row") << QList<int>{0, 0, 3, 2} << QList<int>{1, 3} << QList<int>{1, 0, 3, 2};
    QTest::newRow("the header row alone: no rows")
        << QList<int>{0, 2, 0, 2} << QList<int>{1, 0} << QList<int>{1, 2, 0, 2};
}

void TstGridRules::flagPlans()
{
    QFETCH(QList<int>, selection);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, restored);
    const FlagPlan plan = flagPlan(block(selection));
    QCOMPARE((QList<int>{plan.first, plan.last}), rows);
    QCOMPARE(listed(plan.restored), restored);
}

void TstGridRules::sortRanges_data()
{
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<QList<int>>("range"); // first, last, keyFirst, keyLast

    QTest::newRow("a header click: every row by that column") << QList<int>{0, 3, 0, 3} << QList<int>{1, 10, 3, 3};
    QTest::newRow("a block: its rows by its columns") << QList<int>{2, 2, 5, 4} << QList<int>{2, 5, 2, 4};
    QTest::newRow("a block dragged upwards") << QList<int>{5, 4, 2, 2} << QList<int>{2, 5, 2, 4};
    QTest::newRow("one row, several columns: every row") << QList<int>{3, 2, 3, 5} << QList<int>{1, 10, 2, 5};
    QTest::newRow("a block from the header row") << QList<int>{0, 1, 4, 1} << QList<int>{1, 4, 1, 1};
    QTest::newRow("the N° column") << QList<int>{0, 0, 0, 0} << QList<int>{1, 10, 0, 0};
}

void TstGridRules::sortRanges()
{
    QFETCH(QList<int>, selection);
    QFETCH(QList<int>, range);
    const SortRange got = sortRange(block(selection), 11);
    QCOMPARE((QList<int>{got.first, got.last, got.keyFirst, got.keyLast}), range);
}

void TstGridRules::texts()
{
    QCOMPARE(markedHeader("Size: ", u'+'), QString("Size:+"));
    QCOMPARE(markedHeader("Size:+", u' '), QString("Size: "));
    QCOMPARE(markedHeader("", u'-'), QString("-"));
    QVERIFY(sortXAscends("Size: ") && sortXAscends("Size:-") && !sortXAscends("Size:+"));
    QCOMPARE(tabTarget(3, 12), std::optional<int>(4));
    QCOMPARE(tabTarget(0, 12), std::optional<int>(1));
    QCOMPARE(tabTarget(11, 12), std::nullopt);
    QCOMPARE(maskedText("s3cret"), QString("******"));
    QCOMPARE(maskedText(QString::fromUtf8("é😀 ")), QString("***"));
    QCOMPARE(maskedText(""), QString());
}

QTEST_MAIN(TstGridRules)
#include "tst_gridrules.moc"
