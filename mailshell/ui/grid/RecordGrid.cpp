/*
 * Ties one FlexGrid to the buttons, menus, counters and text box around it, and carries out
 * editing, sorting, flagging, deleting and selecting. A command closes an open edit, takes the
 * selection as a snapshot, lets helpers such as deletePlan or flagPlan work out the result, then
 * applies it to the grid or its model. A single text box edits whichever cell is current, so the
 * current cell may move under an open edit only by way of Tab, which writes the text back first.
 * m_editing, the filter on the application and the widgets' tab stops change together when an edit
 * opens and closes.
 */
#include "RecordGrid.h"

#include "core/text/FieldText.h"
#include "core/text/NumberPattern.h"
#include "ui/shell/Look.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QValidator>

namespace mailshell {

using namespace gridrules;

namespace {

// With a null picture the button stays without an icon; cmd_HO uses that and gets a colour
// instead. The tip becomes only the accessible name here, and a caller that wants a visible
// tooltip sets it itself.
QPushButton* pictureButton(QWidget* parent, const char* name, const char* picture, const QString& tip,
                           const QRect& place)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    if (picture) {
        button->setIcon(QIcon(QStringLiteral(":/mailshell/icons/%1.svg").arg(QString::fromLatin1(picture))));
        // Three pixels stay free on each side: a place of 25 by 25 gives an icon of 19 by 19.
        button->setIconSize(place.size() - QSize(6, 6));
    }
    button->setAccessibleName(tip);
    return button;
}

QLineEdit* counterBox(QWidget* parent, const char* name, const QString& accessibleName, const QRect& place)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    box->setReadOnly(true);
    // Disabled, the box takes neither focus nor clicks; the style sheet below keeps it white in
    // spite of that.
    box->setEnabled(false);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setAccessibleName(accessibleName);
    box->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(255, 255, 255); }"));
    return box;
}

QAction* menuItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Neither record file can carry a double quote, so the editor refuses it: a typed one goes nowhere
// and a pasted text comes in without its quotes.
class NoQuoteValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        // The search goes on at the same index, since removing a quote moves the next character
        // there. For a"b"c with the cursor at 5, the quote at 1 goes (cursor 4), then the one now
        // at 2 (cursor 3), which leaves abc with the cursor at its end.
        for (qsizetype at = input.indexOf(u'"'); at >= 0; at = input.indexOf(u'"', at)) {
            input.remove(at, 1);
            if (at < pos)
                --pos;
        }
        return Acceptable;
    }
};

} // namespace

RecordGrid::RecordGrid(QWidget* clientArea, const RecordGridHost& host)
    : QObject(clientArea)
    , m_client(clientArea)
    , m_layout(host.layout)
    , m_maskedColumn(host.maskedColumn)
{
    MSFlexGrid1 = new FlexGrid(clientArea);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setGeometry(twipsRect(120, 1200, 11655, 6975));
    MSFlexGrid1->setFont(gridFont());
    MSFlexGrid1->setToolTip(
        QStringLiteral("Double-Click to Modify, Right-Click for PopupMenu,Left-Click on Hd to Sort"));
    MSFlexGrid1->setAccessibleName(QStringLiteral("Records"));
    MSFlexGrid1->setPictureDescription(QStringLiteral("Flagged"));
    // EditCellBegin turns the editor into a password box for this same column.
    MSFlexGrid1->cells().setMaskedColumn(m_maskedColumn);

    cmd_UP =
        pictureButton(clientArea, "cmd_UP", "arrow-up", QStringLiteral("One row up"), twipsRect(5160, 120, 255, 375));
    cmd_LT = pictureButton(clientArea, "cmd_LT", "arrow-left", QStringLiteral("One column left"),
                           twipsRect(4800, 480, 375, 255));
    cmd_HO = pictureButton(clientArea, "cmd_HO", nullptr, QStringLiteral("To the top left cell"),
                           twipsRect(5160, 480, 255, 255));
    makeColourButton(cmd_HO, look::homeButton);
    cmd_RT = pictureButton(clientArea, "cmd_RT", "arrow-right", QStringLiteral("One column right"),
                           twipsRect(5400, 480, 375, 255));
    cmd_DN = pictureButton(clientArea, "cmd_DN", "arrow-down", QStringLiteral("One row down"),
                           twipsRect(5160, 720, 255, 375));
    txt_NbSelV = counterBox(clientArea, "txt_NbSelV", QStringLiteral("Selected rows"), twipsRect(4800, 840, 375, 285));
    txt_NbSelH =
        counterBox(clientArea, "txt_NbSelH", QStringLiteral("Selected columns"), twipsRect(5400, 840, 375, 285));

    // The table holds the addresses of the button members, so that the loop can fill them in; this
    // has to happen before the connects below use them.
    const struct {
        QPushButton** button;
        const char* name;
        const char* picture;
        QString tip;
        int left;
    } rowButtons[] = {{&cmd_DELETE, "cmd_DELETE", "delete", host.deleteTip, 6840},
                      {&cmd_FLAG, "cmd_FLAG", "flag", host.flagTip, 7320},
                      {&cmd_UNFLAG, "cmd_UNFLAG", "unflag", host.unflagTip, 7800}};
    for (const auto& entry : rowButtons) {
        *entry.button =
            pictureButton(clientArea, entry.name, entry.picture, entry.tip, twipsRect(entry.left, 720, 375, 375));
        (*entry.button)->setToolTip(entry.tip);
    }

    txt_WWW = new QLineEdit(QStringLiteral("Text1"), clientArea);
    txt_WWW->setObjectName(QStringLiteral("txt_WWW"));
    txt_WWW->setGeometry(twipsRect(2400, 4200, 2055, 375));
    const QColor yellow = look::cellEditor;
    // Masked input shows "*", as the password boxes of the suite do, whatever the host's style.
    txt_WWW->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(%1, %2, %3); border: 1px solid "
                                          "rgb(0, 0, 0); padding: 0; lineedit-password-character: 42; }")
                               .arg(yellow.red())
                               .arg(yellow.green())
                               .arg(yellow.blue()));
    txt_WWW->setFont(MSFlexGrid1->font());
    txt_WWW->setAccessibleName(QStringLiteral("Cell text"));
    txt_WWW->setValidator(new NoQuoteValidator(txt_WWW));
    // The one editor lives as long as the client area; between edits it is hidden and disabled, so
    // that it can't take the focus.
    txt_WWW->setEnabled(false);
    txt_WWW->hide();
    txt_WWW->installEventFilter(this);

    MnuGrid = new QMenu(QStringLiteral("&Grid"), clientArea);
    MnuGrid->setObjectName(QStringLiteral("MnuGrid"));
    MnuPOPH = MnuGrid->addMenu(QStringLiteral("&Header"));
    MnuPOPH->setObjectName(QStringLiteral("MnuPOPH"));
    MnuPOPHSortX = menuItem(MnuPOPH, "MnuPOPHSortX", "Sort &x");
    MnuPOPHSortA = menuItem(MnuPOPH, "MnuPOPHSortA", "Sort &+");
    MnuPOPHSortD = menuItem(MnuPOPH, "MnuPOPHSortD", "Sort &-");
    MnuPOPB = MnuGrid->addMenu(QStringLiteral("&Body"));
    MnuPOPB->setObjectName(QStringLiteral("MnuPOPB"));
    MnuPOPBSelectAll = menuItem(MnuPOPB, "MnuPOPBSelectAll", "Select &All");
    MnuPOPBSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    MnuPOPB->addSeparator();
    MnuPOPBDelete = menuItem(MnuPOPB, "MnuPOPBDelete", "&Delete");
    MnuPOPBFlag = menuItem(MnuPOPB, "MnuPOPBFlag", "&Flag");
    MnuPOPBUnFlag = menuItem(MnuPOPB, "MnuPOPBUnFlag", "&UnFlag");

    connect(MnuPOPHSortX, &QAction::triggered, this, &RecordGrid::SortX);
    connect(MnuPOPHSortA, &QAction::triggered, this, &RecordGrid::SortA);
    connect(MnuPOPHSortD, &QAction::triggered, this, &RecordGrid::SortD);
    connect(MnuPOPBSelectAll, &QAction::triggered, this, &RecordGrid::SelectAll);
    connect(MnuPOPBDelete, &QAction::triggered, this, &RecordGrid::Delete);
    connect(MnuPOPBFlag, &QAction::triggered, this, &RecordGrid::Flag);
    connect(MnuPOPBUnFlag, &QAction::triggered, this, &RecordGrid::UnFlag);
    connect(cmd_DELETE, &QPushButton::clicked, this, &RecordGrid::Delete);
    connect(cmd_FLAG, &QPushButton::clicked, this, &RecordGrid::Flag);
    connect(cmd_UNFLAG, &QPushButton::clicked, this, &RecordGrid::UnFlag);
    const std::pair<QPushButton*, Arrow> arrows[] = {{cmd_UP, Arrow::Up},
                                                     {cmd_LT, Arrow::Left},
                                                     {cmd_HO, Arrow::Home},
                                                     {cmd_RT, Arrow::Right},
                                                     {cmd_DN, Arrow::Down}};
    for (const auto& [button, way] : arrows)
        connect(button, &QPushButton::clicked, this, [this, way = way] { arrow(way); });

    FlexGrid* grid = MSFlexGrid1;
    connect(grid, &FlexGrid::SelChange, this, &RecordGrid::refreshCounters);
    connect(grid, &FlexGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos) { mouseDown(button, pos); });
    connect(grid, &FlexGrid::MouseUp, this, [this] { mouseUp(); });
    connect(grid, &FlexGrid::MouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint pos) { mouseMove(pos); });
    connect(grid, &FlexGrid::DblClick, this, &RecordGrid::doubleClick);
    // Delete acts when the key is released over the grid. The editor is a child of the client
    // area, not of the grid, so the same key pressed there only edits text.
    connect(grid, &FlexGrid::KeyUp, this, [this](int key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Delete)
            Delete();
    });
    // An open edit follows its cell when the grid scrolls or changes size.
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordGrid::placeEditor);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, &RecordGrid::placeEditor);
    // The filter sees the grid's key presses before the grid does (keyCommand) and its resizes
    // (placeEditor).
    grid->installEventFilter(this);

    m_reset = [this] { resetLayout(); };
    refreshCounters();
}

// An empty function brings back the built-in reset, so that m_reset can be called without a test.
void RecordGrid::setGridReset(std::function<void()> reset)
{
    m_reset = reset ? std::move(reset) : std::function<void()>([this] { resetLayout(); });
}

void RecordGrid::resetLayout()
{
    // The edit goes first, as its cell is about to be removed or cleared.
    EditCellEnd();
    FlexGrid* grid = MSFlexGrid1;
    GridModel& cells = grid->cells();
    // The rows go before the cells are cleared, so that a large grid is not cleared in vain.
    cells.removeGridRows(2, cells.rowCount() - 2);
    cells.showAllRows();
    if (cells.rowCount() < 2)
        grid->setRows(2);
    const int cols = int(m_layout.columns.size());
    if (grid->Cols() != cols)
        grid->setCols(cols);
    cells.clearCells();
    const int unit = grid->unitWidth();
    // The format string comes before the loop, so that the header texts and widths set there have
    // the last word.
    grid->setFormatString(m_layout.formatString);
    for (int col = 0; col < cols; ++col) {
        grid->setTextMatrix(0, col, m_layout.columns[col].header);
        // Widths are designed in units of the grid's font: 12 units at a unit width of 7 give 84.
        grid->setColWidth(col, m_layout.columns[col].units * unit);
    }
    // The one blank data row that is left still shows its row number.
    grid->setTextMatrix(1, 0, formatNumber(1, u"000"));
    refreshCounters();
}

void RecordGrid::refreshCounters()
{
    const Selection s = selection();
    int rows = selectedRows(s);
    if (const GridModel& cells = MSFlexGrid1->cells(); cells.hiddenRowCount() > 0) {
        // The hidden rows of the block are not counted: the operator does not see them.
        const int dataRows = std::max(0, s.bottom() - std::max(s.top(), kFixedRows) + 1);
        rows -= dataRows - cells.shownRowCount(s.top(), s.bottom());
    }
    txt_NbSelV->setText(QString::number(rows));
    txt_NbSelH->setText(QString::number(selectedCols(s)));
}

// A snapshot: row and col are the current cell, rowSel and colSel the opposite corner of the
// block. It does not follow later changes of the grid.
Selection RecordGrid::selection() const
{
    const FlexGrid* grid = MSFlexGrid1;
    return {grid->Row(), grid->Col(), grid->RowSel(), grid->ColSel()};
}

void RecordGrid::setSelection(const Selection& s)
{
    MSFlexGrid1->setBlock(s.row, s.col, s.rowSel, s.colSel);
}

void RecordGrid::SelectAll()
{
    EditCellEnd();
    Selection all = selectAll(MSFlexGrid1->Rows(), MSFlexGrid1->Cols());
    // With rows hidden, the block runs from the first shown row to the last.
    if (const GridModel& cells = MSFlexGrid1->cells(); cells.hiddenRowCount() > 0) {
        const int first = cells.shownRow(kFixedRows, 0);
        // A negative row means that no data row is shown; the block from selectAll then stands.
        if (first >= 0) {
            all.row = first;
            all.rowSel = cells.shownRow(MSFlexGrid1->Rows() - 1, 0);
        }
    }
    setSelection(all);
    refreshCounters();
}

void RecordGrid::arrow(Arrow arrow)
{
    EditCellEnd();
    const Selection now = selection();
    // No result means the arrow leads nowhere from here, and the selection stays.
    if (auto moved = arrowMove(arrow, now, MSFlexGrid1->Rows(), MSFlexGrid1->Cols())) {
        if (moved->row != now.row && moved->row >= kFixedRows) {
            // Up and Down pass over hidden rows, and do nothing when no shown row lies that way.
            const int row = MSFlexGrid1->cells().shownRow(now.row, moved->row - now.row);
            if (row < 0 || row == now.row)
                return;
            *moved = cellAt(row, moved->col);
        }
        setSelection(*moved);
        MSFlexGrid1->showCell(moved->row, moved->col);
    }
}

// Deletes the selected rows in one of three ways: only the shown ones while rows are hidden, the
// whole grid through m_reset when the plan asks for it, or else the planned run of rows. The
// selection afterwards is the same in each case, even when nothing was removed.
void RecordGrid::Delete()
{
    EditCellEnd();
    GridModel& cells = MSFlexGrid1->cells();
    const Selection s = selection();
    // Worked out before anything is removed, as it depends on the present row count.
    const DeletePlan plan = deletePlan(s, MSFlexGrid1->Rows());
    if (cells.hiddenRowCount() > 0)
        cells.removeShownRows(s.top(), s.bottom()); // the hidden rows stay, so no reset is needed
    else if (plan.reset)
        m_reset();
    else if (plan.count > 0)
        cells.removeGridRows(plan.first, plan.count);
    setSelection(afterDelete());
}

void RecordGrid::Flag()
{
    EditCellEnd();
    // A plan whose first row lies after its last is empty: there is nothing to flag, and the
    // selection is left alone.
    const FlagPlan plan = flagPlan(selection());
    if (plan.first > plan.last)
        return;
    // The flag is a picture in column 0, so it sits beside the row number and the cell's text does
    // not change.
    MSFlexGrid1->cells().setPictures(plan.first, plan.last, 0, flagPicture(), Qt::AlignRight | Qt::AlignVCenter);
    setSelection(plan.restored);
}

void RecordGrid::UnFlag()
{
    EditCellEnd();
    const FlagPlan plan = flagPlan(selection());
    if (plan.first > plan.last)
        return;
    MSFlexGrid1->cells().removePictures(plan.first, plan.last, 0, flagPicture());
    setSelection(plan.restored);
}

// The direction is read from the current column's header text, where sort() leaves its mark; no
// field remembers it. Code that rewrites a header therefore also changes what the next SortX does.
void RecordGrid::SortX()
{
    if (sortXAscends(MSFlexGrid1->TextMatrix(0, MSFlexGrid1->Col())))
        SortA();
    else
        SortD();
}

void RecordGrid::SortA()
{
    sort(1, u'+');
}

void RecordGrid::SortD()
{
    sort(2, u'-');
}

void RecordGrid::sort(int how, QChar mark)
{
    EditCellEnd();
    FlexGrid* grid = MSFlexGrid1;
    grid->setSort(how);
    // The current column gets the new mark and the others a blank, which wipes the mark of an
    // earlier sort on another column. Headers that come out unchanged are not written.
    for (int col = 0; col < grid->Cols(); ++col) {
        const QString header = grid->TextMatrix(0, col);
        const QString marked = markedHeader(header, col == grid->Col() ? mark : QChar(u' '));
        if (marked != header)
            grid->setTextMatrix(0, col, marked);
    }
}

// Opens the editor on the current cell, or moves it there when Tab calls this with an edit still
// open.
void RecordGrid::EditCellBegin()
{
    FlexGrid* grid = MSFlexGrid1;
    // Tab can arrive here with the box open on the cell before, so a refusal has to close it too.
    if (grid->cells().isCut(grid->Row(), grid->Col())) {
        // The editor holds no more than that; what it held would replace the whole field.
        EditCellEnd();
        emit editRefused(QStringLiteral("This cell holds %1 bytes, more than the %2 a cell can be edited with; "
                                        "it stays as it is, and Save writes it whole.")
                             .arg(grid->cells().bytes(grid->Row(), grid->Col()).size())
                             .arg(kLongestShownField));
        return;
    }
    const bool moving = m_editing;
    // Set before the box is placed, because placeEditor does nothing without it.
    m_editing = true;
    grid->showCell(grid->Row(), grid->Col());
    const bool masked = grid->Col() == m_maskedColumn;
    const QLineEdit::EchoMode echo = masked ? QLineEdit::Password : QLineEdit::Normal;
    txt_WWW->setEchoMode(echo);
    placeEditor();
    // placeEditor ends the edit when no part of the cell is in view, and the box must then stay
    // hidden.
    if (!m_editing)
        return;
    txt_WWW->show();
    // Shown and enabled before setFocus, as a hidden or disabled widget can't take the focus.
    txt_WWW->setEnabled(true);
    txt_WWW->raise();
    txt_WWW->setText(grid->Text());
    txt_WWW->setFocus(Qt::OtherFocusReason);
    // A moving edit already has its filter and its tab stops off; they are set once for each edit.
    if (!moving) {
        SetTabStops(false);
        // On the application, the filter also sees presses on widgets that RecordGrid does not
        // watch one by one.
        qApp->installEventFilter(this);
    }
}

// Closes the editor and drops its text: whoever wants to keep that calls writeBack first. Without
// an open edit it does nothing, so commands call it freely.
void RecordGrid::EditCellEnd()
{
    if (!m_editing)
        return;
    // Cleared before the focus moves: the FocusOut this causes comes back through eventFilter,
    // which would otherwise end the edit a second time.
    m_editing = false;
    qApp->removeEventFilter(this);
    // The grid gets the focus only if the box still has it; when the operator has gone to another
    // control, the focus stays there.
    if (txt_WWW->hasFocus())
        MSFlexGrid1->setFocus(Qt::OtherFocusReason);
    txt_WWW->hide();
    txt_WWW->setEnabled(false);
    SetTabStops(true);
}

// Takes the Tab stop from each widget of the host window while an edit is open, and gives back the
// exact policies afterwards.
void RecordGrid::SetTabStops(bool on)
{
    if (on) {
        for (const auto& [widget, policy] : m_tabStops)
            if (widget)
                widget->setFocusPolicy(policy);
        m_tabStops.clear();
        return;
    }
    if (!m_tabStops.empty())
        return; // already off; the policies to restore are the ones remembered then
    for (QWidget* widget : hostWindow()->findChildren<QWidget*>()) {
        const Qt::FocusPolicy policy = widget->focusPolicy();
        if (!(policy & Qt::TabFocus))
            continue;
        m_tabStops.emplace_back(widget, policy);
        // Only the Tab bit goes: a StrongFocus widget still takes the focus by a click, which is
        // how a click elsewhere closes the edit.
        widget->setFocusPolicy(Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

void RecordGrid::placeEditor()
{
    if (!m_editing)
        return;
    FlexGrid* grid = MSFlexGrid1;
    // Only the part of the cell in view counts, so on a half scrolled cell the box shrinks with
    // it.
    const QRect visible = grid->visibleCellRect(grid->Row(), grid->Col());
    if (visible.isEmpty()) {
        // Scrolled wholly out of view: the edit is left, as by a click elsewhere.
        EditCellEnd();
        return;
    }
    // From the grid's coordinates to those of the client area, the box's parent: with the grid at
    // (8, 80), a cell at (40, 20) puts the box at (48, 100).
    txt_WWW->setGeometry(visible.translated(grid->mapTo(m_client, QPoint(0, 0))));
}

// Compares with and writes to the grid's current cell, so it has to run before that cell changes;
// the Tab key calls it ahead of setCol.
void RecordGrid::writeBack()
{
    // An unchanged text leaves the cell's bytes as they came from the file.
    const QString typed = txt_WWW->text();
    if (typed != MSFlexGrid1->Text())
        MSFlexGrid1->setText(typed);
}

void RecordGrid::mouseDown(Qt::MouseButton button, QPoint gridPos)
{
    press(pressAction(MSFlexGrid1->MouseRow(), MSFlexGrid1->MouseCol(), button), MSFlexGrid1->MouseCol(),
          MSFlexGrid1->mapToGlobal(gridPos));
}

// Carries out a press for the mouse and for the menu key alike. The header cases select the header
// cell first, because sorting works on the current column; the body menu leaves the block alone,
// so that its Delete and Flag act on it.
void RecordGrid::press(Press action, int col, QPoint globalPos)
{
    switch (action) {
    case Press::Nothing: return;
    case Press::BodyMenu: MnuPOPB->popup(globalPos); return;
    case Press::SortHeader:
        setSelection(cellAt(0, col));
        SortX();
        return;
    case Press::HeaderMenu:
        setSelection(cellAt(0, col));
        MnuPOPH->popup(globalPos);
        return;
    }
}

// Returns true for a key it has dealt with; eventFilter passes that on, and the grid then never
// sees the key.
bool RecordGrid::keyCommand(const QKeyEvent& key)
{
    FlexGrid* grid = MSFlexGrid1;
    // Enter on the keypad carries the keypad modifier and would fail the NoModifier test below.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                         (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (menuKey) {
        // The menu a right click on the current cell opens, below the cell.
        grid->showCell(grid->Row(), grid->Col());
        QRect cell = grid->visibleCellRect(grid->Row(), grid->Col());
        // With the cell out of view even now, the menu opens at the viewport's top left corner
        // instead.
        if (cell.isEmpty())
            cell = QRect(grid->viewport()->geometry().topLeft(), QSize(1, 1));
        press(pressAction(grid->Row(), grid->Col(), Qt::RightButton), grid->Col(),
              grid->mapToGlobal(cell.bottomLeft()));
        return true;
    }
    const bool editKey = key.key() == Qt::Key_F2 || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (editKey && modifiers == Qt::NoModifier) {
        editCurrentCell();
        return true;
    }
    return false;
}

void RecordGrid::editCurrentCell()
{
    // Header rows are not edited. F2, Enter and the double click come through here.
    if (MSFlexGrid1->Row() >= MSFlexGrid1->FixedRows())
        EditCellBegin();
}

void RecordGrid::mouseUp()
{
    // afterRelease returns a block only when the one the drag left has to be replaced.
    if (const auto kept = afterRelease(MSFlexGrid1->MouseRow(), MSFlexGrid1->MouseCol(), selection()))
        setSelection(*kept);
}

void RecordGrid::mouseMove(QPoint gridPos)
{
    FlexGrid* grid = MSFlexGrid1;
    const int row = grid->MouseRow(), col = grid->MouseCol();
    QString tip;
    if (showsCellTip(row, col, grid->Rows(), grid->Cols())) {
        const QString text = grid->cells().shownText(row, col);
        if (!text.isEmpty())
            tip = plainToolTip(text);
    }
    // Moves within one cell end here, so the tooltip is not set again at each pixel.
    if (tip == grid->toolTip())
        return;
    grid->setToolTip(tip);
    // A tooltip on show follows the pointer to the next cell at once.
    if (QToolTip::isVisible())
        QToolTip::showText(grid->mapToGlobal(gridPos), tip, grid);
}

void RecordGrid::doubleClick()
{
    FlexGrid* grid = MSFlexGrid1;
    // Only on a cell: a double click beside the last row or column edits nothing.
    if (grid->MouseRow() < 0 || grid->MouseCol() < 0)
        return;
    editCurrentCell();
}

QIcon RecordGrid::flagPicture() const
{
    // The flag is the host window's own icon, asked for at each use, so the window needs its icon
    // before rows are flagged.
    return hostWindow()->windowIcon();
}

QWidget* RecordGrid::hostWindow() const
{
    return m_client->window();
}

// Serves three watched objects: the editor, the grid and, during an edit, the whole application.
// An event for the editor or the grid can then pass here twice, first by way of the application;
// returning true stops it at the first pass.
bool RecordGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_WWW && m_editing) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            // Escape closes without writeBack, so the cell keeps its old text.
            case Qt::Key_Escape: EditCellEnd(); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                writeBack();
                EditCellEnd();
                return true;
            case Qt::Key_Tab:
                // Tab with Ctrl or Alt is not meant for the cell and goes on as usual.
                if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
                    break;
                writeBack();
                // The edit moves to the next column without closing, so the filter and the tab
                // stops stay as they are. Past the last column there is no target and the edit
                // ends.
                if (const auto next = tabTarget(MSFlexGrid1->Col(), MSFlexGrid1->Cols())) {
                    MSFlexGrid1->setCol(*next);
                    EditCellBegin();
                } else {
                    EditCellEnd();
                }
                return true;
            case Qt::Key_Backtab: return true; // Tab goes along the row only, and never out of the box
            default: break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box for another control closes it; a menu or another window does not.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::MenuBarFocusReason)
                EditCellEnd();
        }
        return false;
    }
    if (watched == MSFlexGrid1) {
        if (event->type() == QEvent::Resize)
            placeEditor();
        else if (event->type() == QEvent::KeyPress)
            return keyCommand(*static_cast<QKeyEvent*>(event));
        return false;
    }
    // While an edit is open: a press anywhere else in the host window closes it, before that press
    // does what it does.
    if (m_editing && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The application's filter also sees objects that are not widgets, and widgets of other
        // windows such as a menu; neither closes the edit.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget->window() == hostWindow() && widget != txt_WWW && !txt_WWW->isAncestorOf(widget))
            EditCellEnd();
    }
    return false;
}

} // namespace mailshell
