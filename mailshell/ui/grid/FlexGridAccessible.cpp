#include "FlexGridAccessible.h"

#include "FlexGrid.h"
#include "core/grid/GridRules.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>

namespace mailshell {

namespace {

// The data part of the selection block, in grid rows and columns; empty when the block lies on the
// header row or the N° column alone.
struct DataBlock {
    int top = 1, left = 1, bottom = 0, right = 0;
    bool isEmpty() const { return bottom < top || right < left; }
};

DataBlock dataBlock(const FlexGrid& grid)
{
    DataBlock block;
    block.top = std::max(std::min(grid.Row(), grid.RowSel()), grid.FixedRows());
    block.bottom = std::max(grid.Row(), grid.RowSel());
    block.left = std::max(std::min(grid.Col(), grid.ColSel()), grid.FixedCols());
    block.right = std::max(grid.Col(), grid.ColSel());
    return block;
}

class FlexGridTable;

// One cell of the grid, the header row's and the N° column's included, by its place in the grid.
class FlexGridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    FlexGridCell(FlexGrid* grid, int row, int col)
        : m_grid(grid)
        , m_row(row)
        , m_col(col)
    {
    }

    bool isData() const { return m_row >= 1 && m_col >= 1; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface && isData())
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }
    // A cell of a hidden row is no cell of the table while the row is hidden.
    bool isValid() const override
    {
        return m_grid && m_row < m_grid->Rows() && m_col < m_grid->Cols() && !m_grid->cells().isRowHidden(m_row);
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QString shown = m_grid->cells().shownText(m_row, m_col);
        // A column header is heard by its caption, and its sort mark as the column's sort.
        const bool columnHeader = m_row == 0 && m_col >= 1;
        switch (t) {
        case QAccessible::Name: return columnHeader ? gridrules::headerCaption(shown) : shown;
        case QAccessible::Description: {
            if (columnHeader) {
                switch (gridrules::headerSort(shown)) {
                case gridrules::HeaderSort::Ascending: return QStringLiteral("Sorted ascending");
                case gridrules::HeaderSort::Descending: return QStringLiteral("Sorted descending");
                case gridrules::HeaderSort::None: return {};
                }
            }
            const CellPicture* picture = m_grid->cells().picture(m_row, m_col);
            return picture && !picture->picture.image<QIcon>().isNull() ? m_grid->pictureDescription() : QString();
        }
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect shown = m_grid->visibleCellRect(m_row, m_col);
        return shown.isEmpty() ? QRect() : QRect(m_grid->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override
    {
        if (m_row == 0)
            return QAccessible::ColumnHeader;
        return m_col == 0 ? QAccessible::RowHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Header and N° cells can be current and selected like the others.
        s.selectable = true;
        s.focusable = true;
        s.selected = m_grid->inBlock(m_row, m_col);
        const bool current = m_row == m_grid->Row() && m_col == m_grid->Col();
        s.active = current;
        s.focused = current && m_grid->hasFocus();
        if (m_grid->visibleCellRect(m_row, m_col).isEmpty()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

    bool isSelected() const override { return isValid() && m_grid->inBlock(m_row, m_col); }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return m_col - 1; }
    // Among the shown rows: the table has no place for the rows a filter hides.
    int rowIndex() const override { return m_grid ? m_grid->cells().shownDataIndex(m_row) : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<FlexGrid> m_grid;
    int m_row, m_col;
};

class FlexGridTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit FlexGridTable(FlexGrid* grid)
        : QAccessibleWidget(grid, QAccessible::Table)
    {
    }
    ~FlexGridTable() override { dropCells(); }

    FlexGrid* grid() const { return static_cast<FlexGrid*>(widget()); }

    // Cell (row, col) of the grid, made once and kept until the grid's rows or columns change;
    // none for a hidden row.
    QAccessibleInterface* cell(int row, int col) const
    {
        if (row < 0 || col < 0 || row >= grid()->Rows() || col >= grid()->Cols() || grid()->cells().isRowHidden(row))
            return nullptr;
        const qint64 place = qint64(row) * grid()->Cols() + col;
        if (const QAccessible::Id id = m_cells.value(place))
            return QAccessible::accessibleInterface(id);
        auto* made = new FlexGridCell(grid(), row, col);
        m_cells.insert(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // The grid row of the table's row `row` (the shown data rows only).
    int gridRow(int row) const { return grid()->cells().shownDataRow(row); }
    int shownRows() const { return grid()->Rows() - grid()->FixedRows() - grid()->cells().hiddenRowCount(); }
    // The shown rows among the block's rows, in grid rows.
    QList<int> shownBlockRows(const DataBlock& b) const
    {
        QList<int> rows;
        for (int row = b.top; row <= b.bottom; ++row)
            if (!grid()->cells().isRowHidden(row))
                rows << row;
        return rows;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The header row and the shown rows, cell by cell.
    int childCount() const override { return (grid()->FixedRows() + shownRows()) * grid()->Cols(); }
    QAccessibleInterface* child(int index) const override
    {
        const int cols = grid()->Cols();
        if (index < 0 || cols <= 0)
            return nullptr;
        const int row = index / cols;
        return row == 0 ? cell(0, index % cols) : cell(gridRow(row - 1), index % cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->parent() != this)
            return -1;
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return flexGridChildIndex(*grid(), int(it.key() / grid()->Cols()), int(it.key() % grid()->Cols()));
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const FlexGrid* g = grid();
        const QPoint at = g->mapFromGlobal(QPoint(x, y));
        const QRect data = g->viewport()->geometry();
        const QRect top = g->horizontalHeader()->geometry();
        const QRect left = g->verticalHeader()->geometry();
        int row = -1, col = -1;
        if (at.y() >= top.top() && at.y() <= top.bottom())
            row = 0;
        else if (at.y() >= data.top() && at.y() <= data.bottom())
            row = g->rowAt(at.y() - data.top());
        if (at.x() >= left.left() && at.x() <= left.right())
            col = 0;
        else if (at.x() >= data.left() && at.x() <= data.right())
            col = g->columnAt(at.x() - data.left());
        return row < 0 || col < 0 ? nullptr : cell(row, col);
    }
    QAccessibleInterface* focusChild() const override
    {
        return grid()->hasFocus() ? cell(grid()->Row(), grid()->Col()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        const int shown = row < 0 ? -1 : gridRow(row);
        return shown < 0 || column < 0 ? nullptr : cell(shown, column + 1);
    }
    int rowCount() const override { return shownRows(); }
    int columnCount() const override { return grid()->Cols() - grid()->FixedCols(); }
    QString columnDescription(int column) const override
    {
        return gridrules::headerCaption(grid()->cells().shownText(0, column + 1));
    }
    QString rowDescription(int row) const override
    {
        const int shown = gridRow(row);
        return shown < 0 ? QString() : grid()->cells().shownText(shown, 0);
    }

    int selectedCellCount() const override
    {
        const DataBlock b = dataBlock(*grid());
        return b.isEmpty() ? 0 : grid()->cells().shownRowCount(b.top, b.bottom) * (b.right - b.left + 1);
    }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        const DataBlock b = dataBlock(*grid());
        if (b.isEmpty())
            return cells;
        for (const int row : shownBlockRows(b))
            for (int col = b.left; col <= b.right; ++col)
                cells << cell(row, col);
        return cells;
    }
    // A row is selected when the block spans all its data cells; a column likewise.
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        const DataBlock b = dataBlock(*grid());
        if (!b.isEmpty() && b.left == grid()->FixedCols() && b.right == grid()->Cols() - 1)
            for (const int row : shownBlockRows(b))
                rows << grid()->cells().shownDataIndex(row);
        return rows;
    }
    QList<int> selectedColumns() const override
    {
        QList<int> cols;
        const DataBlock b = dataBlock(*grid());
        if (!b.isEmpty() && b.top == grid()->FixedRows() && b.bottom == grid()->Rows() - 1)
            for (int col = b.left; col <= b.right; ++col)
                cols << col - 1;
        return cols;
    }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    // The block becomes the row or the column; the grid always has a block, so nothing unselects.
    bool selectRow(int row) override
    {
        const int shown = gridRow(row);
        if (shown < 0)
            return false;
        grid()->setBlock(shown, grid()->FixedCols(), shown, grid()->Cols() - 1);
        return true;
    }
    bool selectColumn(int column) override
    {
        if (column < 0 || column >= columnCount())
            return false;
        grid()->setBlock(grid()->FixedRows(), column + 1, grid()->Rows() - 1, column + 1);
        return true;
    }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // A cell is its place in the grid and reads its text afresh; only places that may be gone
        // are dropped.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            dropCells();
    }

private:
    void dropCells()
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    mutable QHash<qint64, QAccessible::Id> m_cells; // by place in the grid: row * Cols() + col
};

QList<QAccessibleInterface*> FlexGridCell::columnHeaderCells() const
{
    auto* table = dynamic_cast<FlexGridTable*>(parent());
    QAccessibleInterface* header = table && isValid() ? table->cell(0, m_col) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QList<QAccessibleInterface*> FlexGridCell::rowHeaderCells() const
{
    auto* table = dynamic_cast<FlexGridTable*>(parent());
    QAccessibleInterface* header = table && isValid() ? table->cell(m_row, 0) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* flexGridFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("mailshell::FlexGrid") && object && object->isWidgetType())
        return new FlexGridTable(static_cast<FlexGrid*>(object));
    return nullptr;
}

} // namespace

void installFlexGridAccessible()
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(flexGridFactory), true);
}

int flexGridChildIndex(const FlexGrid& grid, int row, int col)
{
    if (row == 0)
        return col;
    const int shown = grid.cells().shownDataIndex(row);
    return shown < 0 ? -1 : (shown + 1) * grid.Cols() + col;
}

} // namespace mailshell
