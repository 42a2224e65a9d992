#pragma once

namespace mailshell {

class FlexGrid;

// The grid as screen readers see it, as they expect a spreadsheet: a table of the shown data cells
// only (the shown rows among rows 1 to Rows() - 1, and columns 1 to Cols() - 1, are the table's
// rows and columns 0 up; the rows a filter hides are not there), whose column headers are the
// cells of the header row and whose row headers are the N° cells. A cell's name is its text as the
// grid shows it (masked in the masked column), its description the grid's picture description when
// it carries a picture; a column header's name is its caption without the sort mark, and its
// description tells the column's sort ("Sorted ascending", "Sorted descending"). The current cell
// is the focused child while the grid has the focus, and the shown data cells of the selection
// block are the selected cells. Children are numbered as the cells of the header row and the shown
// rows, N° column included: flexGridChildIndex().
//
// Installs the factory that gives every FlexGrid this interface; FlexGrid's constructor calls it.
void installFlexGridAccessible();
// The number of the grid's cell (row, col) among the children of its accessible table; -1 for a
// cell of a hidden row.
int flexGridChildIndex(const FlexGrid& grid, int row, int col);

} // namespace mailshell
