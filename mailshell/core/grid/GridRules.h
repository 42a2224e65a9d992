#pragma once

#include <QString>
#include <Qt>
#include <optional>

// The record grid's rules as plain values: which cells a command works on and where the current cell
// goes. Rows and columns count as the grid control counts them: row 0 is the header row, column 0
// the N° column, data from 1; `rows` and `cols` include both.
namespace mailshell::gridrules {

inline constexpr int kFixedRows = 1;
inline constexpr int kFixedCols = 1;

// The grid control's selection: the current cell (row, col) and the corner (rowSel, colSel).
struct Selection {
    int row = 1;
    int col = 1;
    int rowSel = 1;
    int colSel = 1;

    int top() const { return std::min(row, rowSel); }
    int bottom() const { return std::max(row, rowSel); }
    int left() const { return std::min(col, colSel); }
    int right() const { return std::max(col, colSel); }
    friend bool operator==(const Selection&, const Selection&) = default;
};

// The block collapsed onto one cell, as setting Row and Col leaves it.
inline Selection cellAt(int row, int col)
{
    return {row, col, row, col};
}

// The counters: the block's rows and its columns, the header row and N° column included.
inline int selectedRows(const Selection& s)
{
    return s.bottom() - s.top() + 1;
}
inline int selectedCols(const Selection& s)
{
    return s.right() - s.left() + 1;
}

enum class Arrow { Up, Left, Home, Right, Down };

// The arrow buttons: Up and Left stop at the first data row and column (and do nothing from the
// header row or the N° column), Down and Right at the last ones, Home makes the header cell of the
// N° column current. Returns the collapsed selection after the move, or nothing when the button's
// condition fails.
std::optional<Selection> arrowMove(Arrow arrow, const Selection& now, int rows, int cols);

// "Select All": every data cell, anchored at the first one.
Selection selectAll(int rows, int cols);

// What a mouse button pressed over the grid asks for, the cell under the pointer being
// (mouseRow, mouseCol), -1 outside the cells.
enum class Press {
    Nothing,    // a left click in the body: the grid selects by itself
    BodyMenu,   // another button in the body: pop up the Body menu
    SortHeader, // a left click on a header: make it current, then Sort x on its column
    HeaderMenu, // another button on a header: make it current, pop up the Header menu
};
Press pressAction(int mouseRow, int mouseCol, Qt::MouseButton button);

// A mouse button released over the grid: the header row or the N° column under the pointer stays
// current, whatever the grid did with the click. Returns the selection to set, or nothing.
std::optional<Selection> afterRelease(int mouseRow, int mouseCol, const Selection& now);

// True when the cell under the pointer shows its text as a tooltip: data cells only.
bool showsCellTip(int mouseRow, int mouseCol, int rows, int cols);

// Delete of the selected rows: remove `count` rows from `first`, or, when that would remove the
// last data row, run the host's grid reset instead. A block on the header row alone removes nothing.
struct DeletePlan {
    int first = 1;
    int count = 0;
    bool reset = false;
    friend bool operator==(const DeletePlan&, const DeletePlan&) = default;
};
DeletePlan deletePlan(const Selection& s, int rows);
// After Delete: the header cell of the N° column, alone.
inline Selection afterDelete()
{
    return cellAt(0, 0);
}

// Flag and UnFlag: the rows they mark (first to last; none when last < first) and the selection
// they leave, which is the block again, from the first data row when it reached the header row.
struct FlagPlan {
    int first = 1;
    int last = 0;
    Selection restored;
    friend bool operator==(const FlagPlan&, const FlagPlan&) = default;
};
FlagPlan flagPlan(const Selection& s);

// The grid control's row sort from the selection: rows row to rowSel, or every data row when the
// two are equal, by the key columns col to colSel, leftmost first.
struct SortRange {
    int first = 1;
    int last = 0;
    int keyFirst = 1;
    int keyLast = 1;
    friend bool operator==(const SortRange&, const SortRange&) = default;
};
SortRange sortRange(const Selection& s, int rows);

// A header text with its last character replaced by `mark` (' ', '+' or '-'); an empty header
// becomes the mark alone.
QString markedHeader(const QString& header, QChar mark);
// "Sort x": true for ascending, unless the column's header already ends in "+".
bool sortXAscends(const QString& header);
// What a header's mark says of its column: sorted ascending ("+" at its end), descending ("-"), or
// not sorted.
enum class HeaderSort { None, Ascending, Descending };
HeaderSort headerSort(const QString& header);
// A header as a screen reader says it: without its sort mark and its trailing blanks.
QString headerCaption(const QString& header);

// Tab in the editor: the next column to the right, or nothing in the last column (no wrap).
std::optional<int> tabTarget(int col, int cols);

// A text as a masked column shows it: one "*" per character.
QString maskedText(const QString& text);

} // namespace mailshell::gridrules
