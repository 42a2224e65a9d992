#include "FlexGrid.h"

#include "FlexGridAccessible.h"
#include "GridHeader.h"
#include "core/grid/GridRules.h"
#include "ui/shell/Look.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <array>
#include <cmath>

namespace mailshell {

namespace {

int pixelsOf(int twips)
{
    return twipsToPixels(twips);
}

} // namespace

FlexGrid::FlexGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new GridModel(this))
{
    installFlexGridAccessible();
    m_top = new GridHeader(Qt::Horizontal, this);
    m_left = new GridHeader(Qt::Vertical, this);
    setHorizontalHeader(m_top);
    setVerticalHeader(m_left);
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setAutoScroll(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setRowHidden(0, true);
    setColumnHidden(0, true);
    m_corner = findChild<QAbstractButton*>();
    if (m_corner) {
        m_corner->installEventFilter(this);
        m_corner->setMouseTracking(true);
    }
    auto clamp = [this] {
        const int rows = Rows(), cols = Cols();
        m_row = std::min(m_row, rows - 1);
        m_rowSel = std::min(m_rowSel, rows - 1);
        m_col = std::min(m_col, cols - 1);
        m_colSel = std::min(m_colSel, cols - 1);
        selectionMoved();
    };
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, clamp);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, clamp);
    connect(m_model, &GridModel::hiddenRowsChanged, this, &FlexGrid::followHiddenRows);
    // A reset keeps the headers' sections by their places (QHeaderView::reset), so the hidden rows
    // are put right again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, clamp] {
        followHiddenRows();
        clamp();
    });
    connect(m_model, &QAbstractItemModel::columnsInserted, this, [this] { updateMetrics(); });
    // The N° column makes room for pictures while any N° cell has one.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation == Qt::Vertical)
                    numberPicturesChanged(first, last);
            });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { numberPicturesChanged(0, -1); });
    updateMetrics();
    setCols(2);
    setRows(2);
    selectionMoved();
}

void FlexGrid::setRows(int rows)
{
    m_model->setRowCount(std::max(rows, FixedRows()));
}

void FlexGrid::setCols(int cols)
{
    m_model->setColumnCount(std::max(cols, FixedCols()));
}

void FlexGrid::setRow(int row)
{
    m_row = std::clamp(row, 0, Rows() - 1);
    m_rowSel = m_row;
    m_colSel = m_col;
    selectionMoved();
}

void FlexGrid::setCol(int col)
{
    m_col = std::clamp(col, 0, Cols() - 1);
    m_colSel = m_col;
    m_rowSel = m_row;
    selectionMoved();
}

void FlexGrid::setRowSel(int row)
{
    m_rowSel = std::clamp(row, 0, Rows() - 1);
    selectionMoved();
}

void FlexGrid::setColSel(int col)
{
    m_colSel = std::clamp(col, 0, Cols() - 1);
    selectionMoved();
}

void FlexGrid::setBlock(int row, int col, int rowSel, int colSel)
{
    m_row = std::clamp(row, 0, Rows() - 1);
    m_col = std::clamp(col, 0, Cols() - 1);
    m_rowSel = std::clamp(rowSel, 0, Rows() - 1);
    m_colSel = std::clamp(colSel, 0, Cols() - 1);
    selectionMoved();
}

QIcon FlexGrid::CellPicture() const
{
    const mailshell::CellPicture* picture = m_model->picture(m_row, m_col);
    return picture ? picture->picture.image<QIcon>() : QIcon();
}

void FlexGrid::setCellPicture(const QIcon& picture)
{
    if (picture.isNull())
        m_model->removePicture(m_row, m_col);
    else
        m_model->setPicture(m_row, m_col, picture, CellPictureAlignment());
}

Qt::Alignment FlexGrid::CellPictureAlignment() const
{
    const mailshell::CellPicture* picture = m_model->picture(m_row, m_col);
    return picture ? picture->alignment : Qt::Alignment(Qt::AlignLeft | Qt::AlignTop);
}

void FlexGrid::setCellPictureAlignment(Qt::Alignment alignment)
{
    if (const mailshell::CellPicture* picture = m_model->picture(m_row, m_col))
        m_model->setPicture(m_row, m_col, picture->picture, alignment);
    else
        m_model->setPicture(m_row, m_col, QIcon(), alignment);
}

int FlexGrid::ColWidth(int col) const
{
    if (col < 0 || col >= Cols())
        return 0;
    if (col < int(m_widthTwips.size()) && m_widthTwips[size_t(col)] > 0)
        return m_widthTwips[size_t(col)];
    return (col == 0 ? m_left->width() : columnWidth(col)) * kTwipsPerPixel;
}

void FlexGrid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= Cols())
        return;
    if (int(m_widthTwips.size()) < Cols())
        m_widthTwips.resize(size_t(Cols()), 0);
    m_widthTwips[size_t(col)] = twips;
    if (col == 0) {
        m_numberExtent = pixelsOf(twips);
        applyNumberExtent();
    } else {
        setColumnWidth(col, pixelsOf(twips));
    }
}

int FlexGrid::RowHeight() const
{
    return m_left->defaultSectionSize() * kTwipsPerPixel;
}

void FlexGrid::setFormatString(const QString& format)
{
    const QStringList segments = format.split(u'|');
    if (Cols() < segments.size())
        setCols(int(segments.size()));
    for (int col = 0; col < segments.size(); ++col) {
        QString segment = segments[col];
        Qt::Alignment alignment = Qt::AlignLeft;
        for (qsizetype i = 0; i < segment.size(); ++i) {
            const QChar c = segment[i];
            if (c == u'<' || c == u'>' || c == u'^') {
                alignment = c == u'<' ? Qt::AlignLeft : (c == u'>' ? Qt::AlignRight : Qt::AlignHCenter);
                segment.remove(i, 1);
                break;
            }
        }
        setColAlignment(col, alignment);
        setTextMatrix(0, col, segment);
    }
}

void FlexGrid::setSort(int how)
{
    if (how != 1 && how != 2)
        return;
    const gridrules::SortRange range = gridrules::sortRange({m_row, m_col, m_rowSel, m_colSel}, Rows());
    m_model->sortRows(range.first, range.last, range.keyFirst, range.keyLast, how == 2);
}

QRect FlexGrid::cellRect(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return {};
    const QRect viewportArea = viewport()->geometry();
    int x, width, y, height;
    if (col == 0) {
        x = m_left->geometry().x();
        width = m_left->width();
    } else {
        x = viewportArea.x() + columnViewportPosition(col);
        width = columnWidth(col);
    }
    if (row == 0) {
        y = m_top->geometry().y();
        height = m_top->height();
    } else {
        y = viewportArea.y() + rowViewportPosition(row);
        height = rowHeight(row);
    }
    return QRect(x, y, width, height);
}

QRect FlexGrid::visibleCellRect(int row, int col) const
{
    const QRect cell = cellRect(row, col);
    if (cell.isEmpty())
        return {};
    const QRect cells = viewport()->geometry();
    const QRect across = col == 0 ? m_left->geometry() : cells;
    const QRect down = row == 0 ? m_top->geometry() : cells;
    const QRect area(QPoint(across.left(), down.top()), QPoint(across.right(), down.bottom()));
    return cell.intersected(area);
}

void FlexGrid::showCell(int row, int col)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols() || (row == 0 && col == 0))
        return;
    QScrollBar* keptBar = nullptr;
    int kept = 0;
    if (row == 0 || col == 0) {
        keptBar = row == 0 ? verticalScrollBar() : horizontalScrollBar();
        kept = keptBar->value();
    }
    // The view cannot scroll to its hidden row 0 or column 0, so a fixed cell is shown through a data
    // cell beside it, and the direction it needs no scrolling in is put back.
    const int dataRow = row == 0 ? std::max(rowAt(0), FixedRows()) : row;
    const int dataCol = col == 0 ? std::max(columnAt(0), FixedCols()) : col;
    if (dataRow < Rows() && dataCol < Cols())
        scrollTo(m_model->index(dataRow, dataCol), QAbstractItemView::EnsureVisible);
    if (keptBar)
        keptBar->setValue(kept);
}

int FlexGrid::unitWidth() const
{
    double points = font().pointSizeF();
    if (points <= 0)
        points = QFontInfo(font()).pointSizeF();
    return int(std::nearbyint(points * kTwipsPerPixel));
}

bool FlexGrid::inBlock(int row, int col) const
{
    return row >= std::min(m_row, m_rowSel) && row <= std::max(m_row, m_rowSel) && col >= std::min(m_col, m_colSel) &&
           col <= std::max(m_col, m_colSel);
}

void FlexGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    pointerPressed(event, rowAt(pos.y()), columnAt(pos.x()), viewport()->mapTo(this, pos));
}

void FlexGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const auto [row, col] = viewportCell(pos);
        setRowSel(row);
        setColSel(col);
        scrollTo(m_model->index(row, col));
    }
    pointerMoved(event, rowAt(pos.y()), columnAt(pos.x()), viewport()->mapTo(this, pos));
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    pointerReleased(event, rowAt(pos.y()), columnAt(pos.x()), viewport()->mapTo(this, pos));
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    pointerDoubleClicked(rowAt(pos.y()), columnAt(pos.x()));
}

void FlexGrid::pointerPressed(QMouseEvent* event, int row, int col, QPoint gridPos)
{
    m_mouseRow = row;
    m_mouseCol = col;
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && row >= 0 && col >= 0) {
        if (event->modifiers() & Qt::ShiftModifier) {
            setRowSel(row);
            setColSel(col);
        } else {
            setRow(row);
            setCol(col);
        }
        m_dragging = row >= FixedRows() && col >= FixedCols();
    }
    emit MouseDown(event->button(), event->modifiers(), gridPos);
}

void FlexGrid::pointerMoved(QMouseEvent* event, int row, int col, QPoint gridPos)
{
    m_mouseRow = row;
    m_mouseCol = col;
    emit MouseMove(event->buttons(), event->modifiers(), gridPos);
}

void FlexGrid::pointerReleased(QMouseEvent* event, int row, int col, QPoint gridPos)
{
    m_mouseRow = row;
    m_mouseCol = col;
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    emit MouseUp(event->button(), event->modifiers(), gridPos);
}

void FlexGrid::pointerDoubleClicked(int row, int col)
{
    m_mouseRow = row;
    m_mouseCol = col;
    emit DblClick();
}

std::pair<int, int> FlexGrid::viewportCell(QPoint pos) const
{
    const QRect area = viewport()->rect();
    auto along = [](int at, int extent, auto cellAt, int lastCell) {
        if (at < 0)
            return std::max(cellAt(0) - 1, 1);
        if (at >= extent) {
            const int last = cellAt(extent - 1);
            return last < 0 ? lastCell : std::min(last + 1, lastCell);
        }
        const int cell = cellAt(at);
        return cell < 0 ? lastCell : cell;
    };
    const int row = along(
        pos.y(), area.height(), [this](int y) { return rowAt(y); }, Rows() - 1);
    const int col = along(
        pos.x(), area.width(), [this](int x) { return columnAt(x); }, Cols() - 1);
    return {std::max(row, FixedRows()), std::max(col, FixedCols())};
}

void FlexGrid::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    int row = extend ? m_rowSel : m_row;
    int col = extend ? m_colSel : m_col;
    const int page = std::max(1, viewport()->height() / std::max(1, m_left->defaultSectionSize()) - 1);
    int steps = 0; // rows to move, counted over the shown rows
    switch (event->key()) {
    case Qt::Key_Up: steps = -1; break;
    case Qt::Key_Down: steps = 1; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: steps = -page; break;
    case Qt::Key_PageDown: steps = page; break;
    case Qt::Key_Home:
        col = FixedCols();
        if (control)
            row = FixedRows();
        break;
    case Qt::Key_End:
        col = Cols() - 1;
        if (control)
            row = Rows() - 1;
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (Rows() <= FixedRows() || Cols() <= FixedCols())
        return;
    row = m_model->shownRow(row, steps);
    if (row < 0)
        return;
    col = std::clamp(col, FixedCols(), Cols() - 1);
    if (extend) {
        setRowSel(row);
        setColSel(col);
    } else {
        setRow(row);
        setCol(col);
    }
    scrollTo(m_model->index(row, col));
}

void FlexGrid::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        emit KeyUp(event->key(), event->modifiers());
    QWidget::keyReleaseEvent(event);
}

bool FlexGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_corner) {
        switch (event->type()) {
        case QEvent::Paint: paintCorner(m_corner); return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = m_corner->mapTo(this, mouse->position().toPoint());
            if (event->type() == QEvent::MouseButtonPress)
                pointerPressed(mouse, 0, 0, pos);
            else if (event->type() == QEvent::MouseButtonRelease)
                pointerReleased(mouse, 0, 0, pos);
            else
                pointerMoved(mouse, 0, 0, pos);
            return true;
        }
        case QEvent::MouseButtonDblClick: pointerDoubleClicked(0, 0); return true;
        default: break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void FlexGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void FlexGrid::numberPicturesChanged(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && row < Rows(); ++row) {
        if (!pictureOf(*m_model, row, 0).isNull()) {
            m_rescanPictures = false;
            if (!m_pictureRoom) {
                m_pictureRoom = true;
                applyNumberExtent();
            }
            return;
        }
    }
    if (!m_pictureRoom || m_rescanPictures)
        return;
    // Whether any picture is left is seen once the changes at hand are done, with one look at every
    // N° cell, not one for each cell that changed.
    m_rescanPictures = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_rescanPictures)
            return;
        m_rescanPictures = false;
        bool any = false;
        for (int row = 0; row < Rows() && !any; ++row)
            any = !pictureOf(*m_model, row, 0).isNull();
        if (!any) {
            m_pictureRoom = false;
            applyNumberExtent();
        }
    });
}

void FlexGrid::applyNumberExtent()
{
    m_left->setExtent(m_numberExtent + (m_pictureRoom ? m_left->defaultSectionSize() : 0));
    updateGeometries();
}

void FlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The table view would tell screen readers of its own child numbers; selectionMoved tells them.
    QAbstractItemView::currentChanged(current, previous);
}

void FlexGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
}

void FlexGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    announceCurrentCell();
}

void FlexGrid::announceCurrentCell()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(flexGridChildIndex(*this, m_row, m_col));
    QAccessible::updateAccessibility(&focus);
}

void FlexGrid::paintCorner(QAbstractButton* corner)
{
    QPainter painter(corner);
    paintFixedCell(&painter, corner, font(), corner->rect(), *m_model, 0, 0, inBlock(0, 0), m_row == 0 && m_col == 0);
}

void FlexGrid::selectionMoved()
{
    const int top = std::min(m_row, m_rowSel), bottom = std::max(m_row, m_rowSel);
    const int left = std::min(m_col, m_colSel), right = std::max(m_col, m_colSel);
    // The view's own selection shows the block's data cells (and tells screen readers).
    QItemSelection block;
    const int dataTop = std::max(top, FixedRows()), dataLeft = std::max(left, FixedCols());
    if (dataTop <= bottom && dataLeft <= right)
        block.select(m_model->index(dataTop, dataLeft), m_model->index(bottom, right));
    selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    if (m_row >= FixedRows() && m_col >= FixedCols())
        selectionModel()->setCurrentIndex(m_model->index(m_row, m_col), QItemSelectionModel::NoUpdate);
    else
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_top->viewport()->update();
    m_left->viewport()->update();
    if (m_corner)
        m_corner->update();
    const std::array<int, 4> now{m_row, m_col, m_rowSel, m_colSel};
    if (now != m_reported) {
        const bool currentMoved = now[0] != m_reported[0] || now[1] != m_reported[1];
        m_reported = now;
        if (QAccessible::isActive()) {
            QAccessibleEvent within(this, QAccessible::SelectionWithin);
            QAccessible::updateAccessibility(&within);
            if (currentMoved)
                announceCurrentCell();
        }
        emit SelChange();
    }
}

void FlexGrid::followHiddenRows()
{
    // With the header updating, each hidden section would cost a pass over all the rows; and the
    // view's own follow-up of each one (a resized section) is done once, below.
    const bool updates = m_left->updatesEnabled();
    m_left->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(m_left);
        for (int row = FixedRows(); row < Rows(); ++row) {
            const bool hidden = m_model->isRowHidden(row);
            if (m_left->isSectionHidden(row) != hidden)
                m_left->setSectionHidden(row, hidden);
        }
    }
    m_left->setUpdatesEnabled(updates);
    updateGeometries();
    viewport()->update();
    m_left->viewport()->update();
    // The current cell and the block's corner stay on shown rows.
    if (m_model->isRowHidden(m_row) || m_model->isRowHidden(m_rowSel)) {
        const int row = std::max(m_model->isRowHidden(m_row) ? m_model->shownRow(m_row, 0) : m_row, 0);
        setBlock(row, m_col, row, m_col);
    }
    // Screen readers see the shown rows only: their table changed as a whole.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    }
}

void FlexGrid::updateMetrics()
{
    // The fixed cells are drawn in the grid's font, like the others.
    m_top->setFont(font());
    m_left->setFont(font());
    // A row is as high as the grid control makes it: the font's line and a little air.
    const int height = std::max(16, fontMetrics().height() + 3);
    m_left->setMinimumSectionSize(1);
    m_left->setDefaultSectionSize(height);
    m_top->setExtent(height);
    m_top->setMinimumSectionSize(1);
    setRowHidden(0, true);
    setColumnHidden(0, true);
    updateGeometries();
}

} // namespace mailshell
