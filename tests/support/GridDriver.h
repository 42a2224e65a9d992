#pragma once

// Drives a shown grid MSFlexGrid1 with the mouse as an operator does: presses, clicks, double
// clicks, drags and hovering over cells, each sent to the part of the grid that shows the cell (the
// data area, the header row, the N° column or the corner), which is scrolled into view first.
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

namespace mstest {

// The cells of one row as the grid shows them.
inline QStringList gridRow(const mailshell::FlexGrid& grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid.Cols(); ++c)
        cells << grid.TextMatrix(row, c);
    return cells;
}

class GridDriver {
public:
    explicit GridDriver(mailshell::FlexGrid& grid)
        : m_grid(grid)
    {
    }

    // The block as (Row, Col, RowSel, ColSel).
    QList<int> block() const { return {m_grid.Row(), m_grid.Col(), m_grid.RowSel(), m_grid.ColSel()}; }

    void press(int row, int col, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        const auto [widget, at] = target(row, col);
        QTest::mousePress(widget, button, modifiers, at);
    }
    void release(int row, int col, Qt::MouseButton button = Qt::LeftButton)
    {
        const auto [widget, at] = target(row, col);
        QTest::mouseRelease(widget, button, {}, at);
    }
    void click(int row, int col, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        const auto [widget, at] = target(row, col);
        QTest::mouseClick(widget, button, modifiers, at);
    }
    void doubleClick(int row, int col)
    {
        const auto [widget, at] = target(row, col);
        // As the window system delivers one: press, release, double click, release.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }
    // A left-button drag over data cells, from one cell to another.
    void drag(int fromRow, int fromCol, int toRow, int toCol)
    {
        QWidget* viewport = m_grid.viewport();
        const QPoint from = viewport->mapFrom(&m_grid, m_grid.cellRect(fromRow, fromCol).center());
        const QPoint to = viewport->mapFrom(&m_grid, m_grid.cellRect(toRow, toCol).center());
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        move(viewport, to, Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
    // The pointer moved over a cell, no button held.
    void hover(int row, int col)
    {
        const auto [widget, at] = target(row, col);
        move(widget, at, Qt::NoButton);
    }

    // Clicks an item of the pop-up menu that is open, as the operator picks it.
    static bool pick(QMenu* menu, QAction* item)
    {
        if (QApplication::activePopupWidget() != menu || !menu->actions().contains(item))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        return true;
    }

private:
    // The widget that shows a cell and the cell's centre in it, the cell scrolled into view first.
    std::pair<QWidget*, QPoint> target(int row, int col) const
    {
        m_grid.showCell(row, col);
        const QPoint at = m_grid.visibleCellRect(row, col).center();
        QWidget* widget = m_grid.childAt(at);
        if (!widget)
            widget = &m_grid;
        return {widget, widget->mapFrom(&m_grid, at)};
    }
    static void move(QWidget* widget, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent moved(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &moved);
    }

    mailshell::FlexGrid& m_grid;
};

} // namespace mstest
