#pragma once

#include "FlexGrid.h"
#include "core/grid/GridRules.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace mailshell {

// One column of a host's grid layout.
struct GridColumn {
    QString header; // ends in a blank, where a sort puts its "+" or "-"
    int units = 1;  // width in unit widths (FlexGrid::unitWidth)
};

// A host's grid layout, which its grid reset lays out: the format string (one segment per column,
// "<" left-aligned, ">" right-aligned) and the columns, N° first.
struct GridLayout {
    QString formatString;
    QList<GridColumn> columns;
};

// What a host window tells the record grid. Its flag picture is the host window's own icon
// (windowIcon(), read at each Flag and UnFlag).
struct RecordGridHost {
    GridLayout layout;
    QString deleteTip; // "DELETE (To Delete Selected Messages Contents)"
    QString flagTip;
    QString unflagTip;
    int maskedColumn = -1; // a column shown as one "*" per character (-1: none)
};

// RecordGrid, the grid editor that Glimmet and Ledgrin share: the controls made on the host's
// client area at their designed places (the grid MSFlexGrid1, the cross of arrow buttons, the two
// selection counters, DELETE, FLAG and UNFLAG with the host's tooltips, the hidden in-place editor
// txt_WWW) and the Grid menu with its Header and Body menus, wired to the commands below.
//
// A host
// - puts MnuGrid into its menu bar where its menus want it (menuBar()->addMenu(MnuGrid)), and its own
//   Body items at the end of MnuPOPB (MnuPOPB->addAction, addSeparator);
// - gives its layout, tooltips and masked column in RecordGridHost, and runs resetLayout() as (the
//   heart of) its grid reset; a host whose reset does more hands it over with setGridReset();
// - sets its window icon, which is the flag picture.
//
// The selection rules, the arrow table and the ranges the commands work on are gridrules' plain
// functions; this class applies them to the grid. Rows the grid hides (GridModel::setHiddenRows)
// take no part: the counters, Select All, the arrows, Delete, Flag, UnFlag and the sorts act on the
// shown rows of the block. Every command closes an open edit first, dropping
// what was typed, so that no edit box is left over cells that moved.
//
// From the keyboard: the Menu key or Shift+F10 on the grid opens the Body menu for the current
// cell (the Header menu on a header cell), F2 or Enter edits the current cell, and every menu item
// has a mnemonic (Grid, Header, Body, Sort x/+/-, Select All, Delete, Flag, UnFlag).
class RecordGrid : public QObject {
    Q_OBJECT
public:
    RecordGrid(QWidget* clientArea, const RecordGridHost& host);

    // The host's grid reset, which Delete runs when it would remove the last data row. Until one is
    // set, Delete runs resetLayout().
    void setGridReset(std::function<void()> reset);
    // The grid reset for the host's layout: every cell emptied (texts, pictures, flags, header marks),
    // one data row left, the format string, header texts and widths laid out, "001" in its N° cell,
    // the counters refreshed. An open edit is closed first.
    void resetLayout();

    // The selection counters: txt_NbSelV the rows of the selection block, txt_NbSelH its columns,
    // the header row and N° column counted when the block reaches them. The grid's reports of
    // selection changes refresh them; Select All and the grid reset call this too.
    void refreshCounters();

    // "Select All": every data cell, anchored at the first one; the counters refreshed.
    void SelectAll();
    // The arrow buttons (cmd_UP, cmd_LT, cmd_HO, cmd_RT, cmd_DN): the move of gridrules::arrowMove,
    // nothing when its condition fails; the new current cell scrolled into view.
    void arrow(gridrules::Arrow arrow);
    // Deletes the selected rows at once, without a question (the host's grid reset when the last
    // data row would go; while rows are hidden, the shown rows of the block only, never a reset);
    // then the header cell of the N° column is current.
    void Delete();
    // Shows the flag picture at the right of the N° cell of every selected data row; the selection
    // stays. Flagging a flagged row sets the same picture again.
    void Flag();
    // Removes the flag picture from the selected data rows; other pictures stay, and so does the
    // selection.
    void UnFlag();
    // Sort x: Sort - when the current column's header ends in "+", else Sort +.
    void SortX();
    // Sort + and Sort -: the grid's generic row sort (FlexGrid::setSort) over the rows and key
    // columns of the selection, then every header ends in a blank but the current column's, which
    // ends in "+" or "-".
    void SortA();
    void SortD();

    // Opens the edit on the current cell: scrolls it into view, lays txt_WWW exactly over its visible
    // part, fills it with the cell's text (masked input in the masked column), gives it the focus and
    // switches the tab stops off. With an edit open, moves it to the current cell. A cell too long to
    // be shown whole (GridModel::isCut) opens no edit (an open one closes): editRefused says why.
    void EditCellBegin();
    // Closes the edit without writing back: txt_WWW hidden and disabled, the tab stops on again, the
    // focus back on the grid when the box had it. Does nothing when no edit is open.
    void EditCellEnd();
    // Switches the tab stop of every control of the host window off (remembering which had one) or
    // back on (exactly those). Controls without a tab stop are passed over.
    void SetTabStops(bool on);
    // True from EditCellBegin to EditCellEnd.
    bool isEditing() const { return m_editing; }

    // The grid's selection as a value, and setting all of it at once.
    gridrules::Selection selection() const;
    void setSelection(const gridrules::Selection& selection);

    FlexGrid* MSFlexGrid1 = nullptr;
    QPushButton* cmd_UP = nullptr;
    QPushButton* cmd_LT = nullptr;
    QPushButton* cmd_HO = nullptr;
    QPushButton* cmd_RT = nullptr;
    QPushButton* cmd_DN = nullptr;
    QLineEdit* txt_NbSelV = nullptr;
    QLineEdit* txt_NbSelH = nullptr;
    QPushButton* cmd_DELETE = nullptr;
    QPushButton* cmd_FLAG = nullptr;
    QPushButton* cmd_UNFLAG = nullptr;
    QLineEdit* txt_WWW = nullptr;

    QMenu* MnuGrid = nullptr; // "Grid": Header, then Body
    QMenu* MnuPOPH = nullptr; // "Header", also the right-click menu of the header row
    QAction* MnuPOPHSortX = nullptr;
    QAction* MnuPOPHSortA = nullptr;
    QAction* MnuPOPHSortD = nullptr;
    QMenu* MnuPOPB = nullptr; // "Body", also the right-click menu of the data rows
    QAction* MnuPOPBSelectAll = nullptr;
    QAction* MnuPOPBDelete = nullptr;
    QAction* MnuPOPBFlag = nullptr;
    QAction* MnuPOPBUnFlag = nullptr;

signals:
    // An edit was asked for on a cell that cannot be edited; `why` is for the host's status line.
    void editRefused(const QString& why);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mouseDown(Qt::MouseButton button, QPoint gridPos);
    // What a press on a cell of column `col` does, a menu opening at `globalPos`.
    void press(gridrules::Press action, int col, QPoint globalPos);
    // The grid's keys for commands: the Menu key and Shift+F10 open the menu a right click on the
    // current cell opens; F2 and Enter edit the current cell, as a double click does. True when the
    // key was one of them.
    bool keyCommand(const QKeyEvent& key);
    // Opens the edit on the current cell unless it is a header cell.
    void editCurrentCell();
    void mouseUp();
    void mouseMove(QPoint gridPos);
    void doubleClick();
    void sort(int how, QChar mark);
    // Lays the open edit over the visible part of the current cell; closes it when none is left.
    void placeEditor();
    void writeBack();
    QIcon flagPicture() const;
    QWidget* hostWindow() const;

    QWidget* m_client;
    GridLayout m_layout;
    int m_maskedColumn;
    std::function<void()> m_reset;
    bool m_editing = false;
    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_tabStops; // switched off, to restore
};

} // namespace mailshell
