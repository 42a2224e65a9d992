#pragma once

#include "core/grid/GridModel.h"

#include <QHeaderView>
#include <QIcon>
#include <QStyledItemDelegate>
#include <utility>

// How a FlexGrid draws: its cells' pictures, its fixed cells, and the headers that stand for its
// row 0 and column 0.

namespace mailshell {

class FlexGrid;

// Draws a cell's picture over what the standard delegate drew.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A cell's picture; null when it has none (or only an alignment).
QIcon pictureOf(const GridModel& model, int row, int col);

// Paints a fixed cell (a header or row-number cell) as the grid control shows it: the header look,
// its plain text with the column's alignment, its picture, the selection and the current cell.
void paintFixedCell(QPainter* painter, QWidget* widget, const QFont& font, const QRect& rect, const GridModel& model,
                    int row, int col, bool selected, bool current);

// The view's headers, which draw and report the grid's row 0 and column 0.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, FlexGrid* grid);

    // Height of the header row, or width of the row-number column, in pixels.
    void setExtent(int pixels);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int section) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::pair<int, int> cellOf(int section) const;
    std::pair<int, int> cellAt(QMouseEvent* event) const;
    QPoint gridPos(QMouseEvent* event) const;

    FlexGrid* m_grid;
    int m_extent = 16;
};

} // namespace mailshell
