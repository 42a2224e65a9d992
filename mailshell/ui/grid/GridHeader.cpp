/*
 * Paints the grid's header cells and hands mouse events on the headers to the grid. One class
 * serves both headers: the orientation decides whether a section is a column of row 0 or a row of
 * column 0, and painting and mouse handling share that mapping. Text, picture, selection and
 * current cell are read from the grid and its model at each paint, so the header holds no cell
 * state that could go stale.
 */
#include "GridHeader.h"

#include "FlexGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace mailshell {

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant picture = index.data(GridModel::PictureRole);
    if (picture.isValid()) {
        const auto alignment = Qt::Alignment(index.data(GridModel::PictureAlignmentRole).toInt());
        picture.value<QIcon>().paint(painter, option.rect.adjusted(1, 1, -1, -1), alignment);
    }
}

QIcon pictureOf(const GridModel& model, int row, int col)
{
    const CellPicture* picture = model.picture(row, col);
    return picture ? picture->picture.image<QIcon>() : QIcon();
}

void paintFixedCell(QPainter* painter, QWidget* widget, const QFont& font, const QRect& rect, const GridModel& model,
                    int row, int col, bool selected, bool current)
{
    QStyleOptionHeader option;
    option.initFrom(widget);
    option.rect = rect;
    option.state |= QStyle::State_Raised | QStyle::State_Enabled;
    // CE_HeaderSection draws only the background and border; the text and picture are drawn by
    // hand below, because they follow the model's alignments.
    widget->style()->drawControl(QStyle::CE_HeaderSection, &option, painter, widget);
    // The corner button is disabled (it takes no clicks of its own), yet draws like the other cells.
    const QPalette& palette = widget->palette();
    // The fill stops one pixel short at the right and bottom so that the section's border stays in
    // view. The Active colours keep the look the same when the window loses the focus.
    if (selected)
        painter->fillRect(rect.adjusted(0, 0, -1, -1), palette.brush(QPalette::Active, QPalette::Highlight));
    painter->setPen(palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::ButtonText));
    painter->setFont(font);
    const Qt::Alignment alignment = model.columnAlignment(col) | Qt::AlignVCenter;
    QRect textArea = rect.adjusted(2, 0, -2, 0);
    const QIcon picture = pictureOf(model, row, col);
    if (!picture.isNull()) {
        // The text keeps clear of the picture's square at its side, so that both show.
        const Qt::Alignment side = model.picture(row, col)->alignment & Qt::AlignHorizontal_Mask;
        // In a cell 100 wide and 16 high the text runs from 2 to 97; a picture at the left makes
        // that 18 to 97, one at the right or centre 2 to 81.
        const int square = rect.height();
        if (side & Qt::AlignLeft)
            textArea.setLeft(textArea.left() + square);
        else if (side & (Qt::AlignRight | Qt::AlignHCenter))
            textArea.setRight(textArea.right() - square);
    }
    painter->drawText(textArea, int(alignment) | Qt::TextSingleLine, model.shownText(row, col));
    if (!picture.isNull())
        picture.paint(painter, rect.adjusted(1, 1, -1, -1), model.picture(row, col)->alignment);
    if (current) {
        QPen pen(palette.color(QPalette::Active, QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // drawRect covers one pixel more than the rectangle's width and height, hence -2 at the
        // right and bottom: the dotted frame ends one pixel inside the cell on each side.
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

GridHeader::GridHeader(Qt::Orientation orientation, FlexGrid* grid)
    : QHeaderView(orientation, grid)
    , m_grid(grid)
{
    // The base class's own clicking, moving and highlighting stay off: the grid decides what a
    // press means, and paintSection draws the selection.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setMouseTracking(true);
    // Mouse events of a scroll area arrive at its viewport, so moves without a button held need
    // tracking there.
    viewport()->setMouseTracking(true);
}

void GridHeader::setExtent(int pixels)
{
    m_extent = pixels;
    updateGeometry();
}

QSize GridHeader::sizeHint() const
{
    return orientation() == Qt::Horizontal ? QSize(length(), m_extent) : QSize(m_extent, length());
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int section) const
{
    const auto [row, col] = cellOf(section);
    // paintFixedCell changes the pen and font of a painter that the other sections use too.
    painter->save();
    paintFixedCell(painter, const_cast<GridHeader*>(this), m_grid->font(), rect, m_grid->cells(), row, col,
                   m_grid->inBlock(row, col), row == m_grid->Row() && col == m_grid->Col());
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent* event)
{
    // This handler and the three below do not call the base class, so QHeaderView does nothing of
    // its own with the mouse.
    const auto [row, col] = cellAt(event);
    m_grid->pointerPressed(event, row, col, gridPos(event));
}

void GridHeader::mouseMoveEvent(QMouseEvent* event)
{
    const auto [row, col] = cellAt(event);
    m_grid->pointerMoved(event, row, col, gridPos(event));
}

void GridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    const auto [row, col] = cellAt(event);
    m_grid->pointerReleased(event, row, col, gridPos(event));
}

void GridHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto [row, col] = cellAt(event);
    m_grid->pointerDoubleClicked(row, col);
}

std::pair<int, int> GridHeader::cellOf(int section) const
{
    // Section 3 is cell (0, 3) in the horizontal header and (3, 0) in the vertical one.
    return orientation() == Qt::Horizontal ? std::pair{0, section} : std::pair{section, 0};
}

std::pair<int, int> GridHeader::cellAt(QMouseEvent* event) const
{
    const QPoint pos = event->position().toPoint();
    const int section = logicalIndexAt(orientation() == Qt::Horizontal ? pos.x() : pos.y());
    // Beside the last section there is no index; the grid then gets (-1, -1), which stands for no
    // cell.
    if (section < 0)
        return {-1, -1};
    return cellOf(section);
}

QPoint GridHeader::gridPos(QMouseEvent* event) const
{
    // The event's position is relative to the viewport. mapTo needs the grid to be an ancestor,
    // which it is as the header's parent.
    return viewport()->mapTo(m_grid, event->position().toPoint());
}

} // namespace mailshell
