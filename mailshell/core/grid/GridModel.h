#pragma once

#include "GridRow.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVariant>
#include <vector>

namespace mailshell {

// The cells of a grid control as bytes: rows 0 to rowCount() - 1 and columns 0 to columnCount() - 1,
// row 0 being the header row and column 0 the row-number column, both cells like any other (a view
// shows them as its headers). A cell's bytes are kept as they came from a file and shown decoded
// (fieldText); what the operator types is stored as UTF-8.
//
// Data rows can be hidden (a filter's work): a hidden row stays in the grid with its place and its
// cells, so whatever reads every row (a Save) still reads it, but the commands the operator gives
// on rows (the sort, setting and removing pictures, removeShownRows) pass it over, as the view
// does not show it.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A picture in the cell (the image a GridPicture holds) and its alignment in the cell (Qt::Alignment).
    static constexpr int PictureRole = Qt::UserRole + 1;
    static constexpr int PictureAlignmentRole = Qt::UserRole + 2;

    explicit GridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Horizontal section c: cell (0, c); vertical section r: cell (r, 0).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QByteArrayView bytes(int row, int col) const;
    // The bytes of every cell of a row back to back, without separators, for a search over a whole
    // row at once: a text found in no row's bytes is in none of its cells.
    QByteArrayView rowBytes(int row) const;
    // Where each cell of a row ends in its rowBytes, column 0 first, into `ends`.
    void cellEnds(int row, std::vector<qsizetype>& ends) const;
    void setBytes(int row, int col, QByteArrayView bytes);
    QString text(int row, int col) const;
    void setText(int row, int col, const QString& text);
    const CellPicture* picture(int row, int col) const;
    void setPicture(int row, int col, const GridPicture& picture, Qt::Alignment alignment);
    void removePicture(int row, int col);
    // Sets the picture of column `col` in the shown rows first to last, in one step.
    void setPictures(int first, int last, int col, const GridPicture& picture, Qt::Alignment alignment);
    // Removes the picture of column `col` in the shown rows first to last where it is `picture`
    // itself (the same picture, not one that looks alike); other pictures stay. In one step.
    void removePictures(int first, int last, int col, const GridPicture& picture);

    // The masked column (-1 for none): its data cells show one "*" per character wherever the grid
    // shows them (the display text that views and screen readers get); text() and bytes() stay real.
    int maskedColumn() const { return m_maskedColumn; }
    void setMaskedColumn(int col);
    // A cell's text as the operator sees it: masked in the masked column, else text() as
    // visibleText() shows it (the editor still gets text() itself). A cell longer than
    // kLongestShownField bytes shows its shownPart() and the cutMark() (its bytes stay whole).
    QString shownText(int row, int col) const;
    // Whether the cell is too long to be shown whole (or edited).
    bool isCut(int row, int col) const;

    // Row and column counts, header row and column included; rows and columns are added or removed at
    // the end. There is always at least the header row and at least one column.
    void setRowCount(int rows);
    void setColumnCount(int cols);
    // Inserts the rows before row `at` (1 to rowCount()), in one step; each is cut or padded to the
    // column count.
    void insertGridRows(int at, std::vector<GridRow> rows);
    // Removes `count` rows from row `first` (at least 1: the header row stays), in one step.
    void removeGridRows(int first, int count);
    // Removes the shown rows among rows first to last (hidden rows stay, in their order), in one
    // step: rows removed together when they follow one another, else the model reset once.
    void removeShownRows(int first, int last);
    // Empties every cell, the header row's included, and removes every picture.
    void clearCells();

    // The alignment of a column's cells, header included (left when never set).
    Qt::Alignment columnAlignment(int col) const;
    void setColumnAlignment(int col, Qt::Alignment alignment);

    // Hidden data rows. `hidden` has one flag a row (row 0's is ignored: the header row is never
    // hidden; missing flags count as shown); hiddenRowsChanged() tells the view. An inserted row is
    // shown.
    void setHiddenRows(const std::vector<bool>& hidden);
    void showAllRows();
    bool isRowHidden(int row) const;
    int hiddenRowCount() const { return m_hiddenCount; }
    // The number of shown data rows among rows first to last.
    int shownRowCount(int first, int last) const;
    // Moving through the shown data rows: the one `steps` shown rows below `row` (above when
    // negative), or the last (first) one when fewer lie that way; with no shown row that way, `row`
    // when it is a shown data row, else the nearest shown data row (downwards first). With no
    // hidden row at all this is `row + steps` kept within the data rows. -1 when no data row is shown.
    int shownRow(int row, int steps) const;
    // The shown data rows counted on their own, as screen readers see the grid's table: the grid
    // row of shown data row `index` (0 the first shown one), or -1 when fewer rows are shown; and
    // the other way, the index of a shown data row among the shown ones, or -1 for a hidden row,
    // the header row or a row out of range. Quick for any number of rows: with rows hidden, an
    // index of the shown ones is made at the first question after a change.
    int shownDataRow(int index) const;
    int shownDataIndex(int row) const;

    // Sorts rows first to last (inclusive) by the key columns keyFirst to keyLast, leftmost first,
    // in the grid control's generic order: a cell that reads as a number ("12", "-3.5", "1 234" with
    // blanks between digit groups) compares as that number and comes before every other text, empty
    // cells included; other texts compare without regard to letter case first, then with it. Equal
    // keys keep their order (a stable sort, also descending, which reverses the order of the keys
    // only). Whole rows move, pictures included, so a row's flag stays with it. Hidden rows keep
    // their places: the shown rows are sorted among the places of the shown rows.
    void sortRows(int first, int last, int keyFirst, int keyLast, bool descending);

signals:
    // The hidden rows changed through setHiddenRows or showAllRows (not through inserting or
    // removing rows, which views follow by themselves).
    void hiddenRowsChanged();

private:
    void announceCell(int row, int col);
    void announceRows(int first, int last, int col);

    const std::vector<int>& shownIndex() const;

    std::vector<GridRow> m_rows;
    int m_cols = 1;
    // The shown data rows in order, made when asked for while rows are hidden; made afresh after
    // every change of the rows.
    mutable std::vector<int> m_shownIndex;
    mutable bool m_shownIndexMade = false;
    std::vector<Qt::Alignment> m_alignment;
    int m_maskedColumn = -1;
    int m_hiddenCount = 0;
};

// Columns 1 to `fieldCount` of every data row, in display order, one quoted record each: what a
// grid program's Save writes.
QByteArray gridRecords(const GridModel& grid, int fieldCount);

} // namespace mailshell
