#pragma once

#include "core/grid/GridModel.h"

#include <QTableView>
#include <array>

class QAbstractButton;

namespace mailshell {

class GridHeader;

// The grid control MSFlexGrid1 of the grid hosts: a table view over a GridModel whose row 0 (the
// headers) and column 0 (the row numbers) are cells like the others: they can be current, selected
// and carry pictures, and they stay in view when the grid scrolls (the view's own headers draw them).
// The selection is the grid control's: one block between the current cell (Row, Col) and its
// corner (RowSel, ColSel). Setting Row or Col collapses the block onto the new current cell, so
// RowSel and ColSel are set after them. Sizes are in twips (15 to a logical pixel).
//
// The grid's own reactions: a left click makes the cell under the pointer current (also a header or
// row-number cell), a drag or a shift-click extends the block over data cells, the arrow, page, Home
// and End keys move the current cell over the shown data cells (with Shift they extend the block);
// hidden rows (GridModel::setHiddenRows) are not shown and are passed over, and the current cell and
// the block's corner never stay on one. It never
// edits and never sorts by itself; it reports what happened through its signals, named after the grid
// control's events.
class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);

    GridModel& cells() { return *m_model; }
    const GridModel& cells() const { return *m_model; }

    // Counts, header row and row-number column included.
    int Rows() const { return m_model->rowCount(); }
    void setRows(int rows);
    int Cols() const { return m_model->columnCount(); }
    void setCols(int cols);
    // The fixed rows and columns: always the header row and the row-number column.
    int FixedRows() const { return 1; }
    int FixedCols() const { return 1; }

    // The current cell, and the corner of the selection block.
    int Row() const { return m_row; }
    void setRow(int row);
    int Col() const { return m_col; }
    void setCol(int col);
    int RowSel() const { return m_rowSel; }
    void setRowSel(int row);
    int ColSel() const { return m_colSel; }
    void setColSel(int col);
    // Row, Col, RowSel and ColSel in that order, with one report of the change.
    void setBlock(int row, int col, int rowSel, int colSel);
    // The cell under the mouse pointer at the last mouse event over the grid, -1 outside the cells.
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    // A cell's real text (also in a masked column).
    QString TextMatrix(int row, int col) const { return m_model->text(row, col); }
    void setTextMatrix(int row, int col, const QString& text) { m_model->setText(row, col, text); }
    // The current cell's text.
    QString Text() const { return TextMatrix(m_row, m_col); }
    void setText(const QString& text) { setTextMatrix(m_row, m_col, text); }

    // The current cell's picture (null when it has none) and its alignment in the cell.
    QIcon CellPicture() const;
    void setCellPicture(const QIcon& picture);
    Qt::Alignment CellPictureAlignment() const;
    void setCellPictureAlignment(Qt::Alignment alignment);

    // Column widths in twips; column 0 is the row-number column.
    int ColWidth(int col) const;
    void setColWidth(int col, int twips);
    // The height of every row, the header row's included, in twips.
    int RowHeight() const;
    // A column's alignment, header included.
    Qt::Alignment ColAlignment(int col) const { return m_model->columnAlignment(col); }
    void setColAlignment(int col, Qt::Alignment alignment) { m_model->setColumnAlignment(col, alignment); }
    // The grid control's format string: one segment per column, separated by "|"; "<" in a segment
    // makes its column left-aligned, ">" right-aligned and "^" centred, and the rest of the segment
    // is the column's header text. Makes the grid at least that many columns wide.
    void setFormatString(const QString& format);

    // The grid control's row sort: 1 generic ascending, 2 generic descending (GridModel::sortRows);
    // other values do nothing. Sorts rows Row to RowSel, or all data rows when the two are equal, by
    // the key columns Col to ColSel, leftmost first. The selection stays as it was.
    void setSort(int how);

    // The rectangle of a cell in the grid's own coordinates, as far as the cell is in view.
    QRect cellRect(int row, int col) const;
    // The part of a cell that is on screen, in the grid's own coordinates: the cell rectangle cut to
    // the area that shows such cells (the data area, the header row, the N° column); empty when the
    // cell is scrolled wholly out of view.
    QRect visibleCellRect(int row, int col) const;
    // Scrolls the data area so that a cell is in view: only vertically for a N° cell, only
    // horizontally for a header cell.
    void showCell(int row, int col);
    // The size in twips of the column-width unit: the grid font's size in points times the twips per
    // pixel, rounded to a whole number, halves to even.
    int unitWidth() const;
    // True when the cell lies inside the selection block.
    bool inBlock(int row, int col) const;
    // What screen readers are told of a cell that carries a picture, in its description ("Flagged").
    QString pictureDescription() const { return m_pictureDescription; }
    void setPictureDescription(const QString& text) { m_pictureDescription = text; }

signals:
    // The selection block or the current cell changed (by the operator or the program).
    void SelChange();
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void DblClick();
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class GridHeader;
    // Mouse events from the headers and the corner, with the cell they happened on.
    void pointerPressed(QMouseEvent* event, int row, int col, QPoint gridPos);
    void pointerMoved(QMouseEvent* event, int row, int col, QPoint gridPos);
    void pointerReleased(QMouseEvent* event, int row, int col, QPoint gridPos);
    void pointerDoubleClicked(int row, int col);
    // The data cell under a point of the viewport, clamped to the data area while dragging.
    std::pair<int, int> viewportCell(QPoint pos) const;
    void selectionMoved();
    // Hides and shows the view's rows as the model's hidden rows say.
    void followHiddenRows();
    void updateMetrics();
    void paintCorner(QAbstractButton* corner);
    // N° cells first to last changed (their texts or pictures).
    void numberPicturesChanged(int first, int last);
    // The N° column's width: as set, and a row's height more for pictures while any N° cell has one.
    void applyNumberExtent();
    // Tells screen readers which cell is current, while the grid has the focus.
    void announceCurrentCell();

    GridModel* m_model = nullptr;
    GridHeader* m_top = nullptr;
    GridHeader* m_left = nullptr;
    QAbstractButton* m_corner = nullptr;
    int m_row = 1, m_col = 1, m_rowSel = 1, m_colSel = 1;
    int m_mouseRow = -1, m_mouseCol = -1;
    bool m_dragging = false;
    std::array<int, 4> m_reported{-1, -1, -1, -1}; // the block SelChange last told of
    std::vector<int> m_widthTwips;                 // as set, so that reading gives back what was written
    int m_numberColumnTwips = 0;
    int m_numberExtent = 16;    // the N° column's width as set, in pixels
    bool m_pictureRoom = false; // the N° column is wider by a picture
    bool m_rescanPictures = false;
    QString m_pictureDescription;
};

} // namespace mailshell
