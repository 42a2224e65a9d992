#include "GridModel.h"

#include "GridRules.h"
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace mailshell {

namespace {

// A cell's text as the generic sort sees it: a number, or a text with its case-folded form.
struct SortKey {
    bool isNumber = false;
    double number = 0;
    QString text;
    QString folded;
};

// A number as the suite writes and reads them: blanks ignored (the digit-group blanks of the number
// patterns), an optional sign, digits with at most one decimal point.
std::optional<double> readNumber(QByteArrayView bytes)
{
    QByteArray compact;
    compact.reserve(bytes.size());
    bool digits = false, point = false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == ' ')
            continue;
        const bool sign = (c == '+' || c == '-') && compact.isEmpty();
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else if (!sign)
            return std::nullopt;
        compact.append(c);
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = compact.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

int compareKeys(const SortKey& a, const SortKey& b)
{
    if (a.isNumber != b.isNumber)
        return a.isNumber ? -1 : 1;
    if (a.isNumber)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    if (const int folded = a.folded.compare(b.folded))
        return folded;
    return a.text.compare(b.text);
}

} // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_alignment(1, Qt::AlignLeft)
{
    m_rows.emplace_back(m_cols);
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= m_cols)
        return {};
    switch (role) {
    case Qt::DisplayRole: return shownText(index.row(), index.column());
    case Qt::EditRole: return text(index.row(), index.column());
    case Qt::TextAlignmentRole: return int(columnAlignment(index.column()) | Qt::AlignVCenter);
    case PictureRole:
        if (const CellPicture* p = picture(index.row(), index.column()))
            return p->picture.variant();
        return {};
    case PictureAlignmentRole:
        if (const CellPicture* p = picture(index.row(), index.column()))
            return int(p->alignment);
        return {};
    default: return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int row = orientation == Qt::Horizontal ? 0 : section;
    const int col = orientation == Qt::Horizontal ? section : 0;
    return data(index(row, col), role);
}

QByteArrayView GridModel::bytes(int row, int col) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[size_t(row)].cell(col);
}

QByteArrayView GridModel::rowBytes(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[size_t(row)].allCells();
}

void GridModel::cellEnds(int row, std::vector<qsizetype>& ends) const
{
    ends.clear();
    if (row < 0 || row >= rowCount())
        return;
    m_rows[size_t(row)].cellEnds(ends);
}

void GridModel::setBytes(int row, int col, QByteArrayView bytes)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_cols)
        return;
    m_rows[size_t(row)].setCell(col, bytes);
    announceCell(row, col);
}

QString GridModel::text(int row, int col) const
{
    return fieldText(bytes(row, col));
}

void GridModel::setText(int row, int col, const QString& text)
{
    setBytes(row, col, fieldBytes(text));
}

const CellPicture* GridModel::picture(int row, int col) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_rows[size_t(row)].picture(col);
}

void GridModel::setPicture(int row, int col, const GridPicture& picture, Qt::Alignment alignment)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_cols)
        return;
    m_rows[size_t(row)].setPicture(col, picture, alignment);
    announceCell(row, col);
}

void GridModel::removePicture(int row, int col)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_cols)
        return;
    m_rows[size_t(row)].removePicture(col);
    announceCell(row, col);
}

void GridModel::setPictures(int first, int last, int col, const GridPicture& picture, Qt::Alignment alignment)
{
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last || col < 0 || col >= m_cols)
        return;
    for (int row = first; row <= last; ++row)
        if (!m_rows[size_t(row)].isHidden())
            m_rows[size_t(row)].setPicture(col, picture, alignment);
    announceRows(first, last, col);
}

void GridModel::removePictures(int first, int last, int col, const GridPicture& picture)
{
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last || col < 0 || col >= m_cols)
        return;
    for (int row = first; row <= last; ++row) {
        GridRow& r = m_rows[size_t(row)];
        if (r.isHidden())
            continue;
        if (const CellPicture* p = r.picture(col); p && p->picture.cacheKey() == picture.cacheKey())
            r.removePicture(col);
    }
    announceRows(first, last, col);
}

void GridModel::setMaskedColumn(int col)
{
    m_maskedColumn = col;
    if (col >= 0 && col < m_cols && rowCount() > 1)
        announceRows(1, rowCount() - 1, col);
}

QString GridModel::shownText(int row, int col) const
{
    const QByteArrayView cell = bytes(row, col);
    const QString text = fieldText(shownPart(cell));
    QString shown = col == m_maskedColumn && row >= 1 ? gridrules::maskedText(text) : visibleText(text);
    if (isCut(row, col))
        shown += cutMark(cell.size());
    return shown;
}

bool GridModel::isCut(int row, int col) const
{
    return bytes(row, col).size() > kLongestShownField;
}

void GridModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    const int now = rowCount();
    if (rows > now) {
        std::vector<GridRow> added;
        added.reserve(size_t(rows - now));
        for (int r = now; r < rows; ++r)
            added.emplace_back(m_cols);
        insertGridRows(now, std::move(added));
    } else if (rows < now) {
        removeGridRows(rows, now - rows);
    }
}

void GridModel::setColumnCount(int cols)
{
    cols = std::max(cols, 1);
    if (cols == m_cols)
        return;
    if (cols > m_cols)
        beginInsertColumns({}, m_cols, cols - 1);
    else
        beginRemoveColumns({}, cols, m_cols - 1);
    for (GridRow& row : m_rows)
        row.resize(cols);
    m_alignment.resize(size_t(cols), Qt::AlignLeft);
    const bool grew = cols > m_cols;
    m_cols = cols;
    if (grew)
        endInsertColumns();
    else
        endRemoveColumns();
}

void GridModel::insertGridRows(int at, std::vector<GridRow> rows)
{
    at = std::clamp(at, 1, rowCount());
    if (rows.empty())
        return;
    for (GridRow& row : rows) {
        row.resize(m_cols);
        row.setHidden(false);
    }
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    m_shownIndexMade = false;
    if (rows.capacity() - rows.size() >= m_rows.size()) {
        // Many rows into a few (a Load): the rows around them go into the room the new ones have,
        // so that the grid's rows never stand in memory twice.
        rows.insert(rows.begin(), std::make_move_iterator(m_rows.begin()),
                    std::make_move_iterator(m_rows.begin() + at));
        rows.insert(rows.end(), std::make_move_iterator(m_rows.begin() + at), std::make_move_iterator(m_rows.end()));
        m_rows.swap(rows);
    } else {
        m_rows.insert(m_rows.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    endInsertRows();
}

void GridModel::removeGridRows(int first, int count)
{
    first = std::max(first, 1);
    count = std::min(count, rowCount() - first);
    if (count <= 0)
        return;
    beginRemoveRows({}, first, first + count - 1);
    m_shownIndexMade = false;
    if (m_hiddenCount > 0)
        m_hiddenCount -= int(std::count_if(m_rows.begin() + first, m_rows.begin() + first + count,
                                           [](const GridRow& row) { return row.isHidden(); }));
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
    endRemoveRows();
}

void GridModel::removeShownRows(int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, rowCount() - 1);
    if (first > last)
        return;
    if (m_hiddenCount == 0) {
        removeGridRows(first, last - first + 1);
        return;
    }
    int runs = 0, runFirst = -1, runLast = -2;
    for (int row = first; row <= last; ++row) {
        if (m_rows[size_t(row)].isHidden())
            continue;
        if (row != runLast + 1) {
            ++runs;
            runFirst = row;
        }
        runLast = row;
    }
    if (runs == 1) {
        removeGridRows(runFirst, runLast - runFirst + 1);
        return;
    }
    if (runs == 0)
        return;
    // Removing run after run would move the rows below each run again and again: the rows that
    // stay are gathered once, and the views start afresh.
    beginResetModel();
    std::vector<GridRow> kept;
    kept.reserve(m_rows.size());
    for (int row = 0; row < rowCount(); ++row)
        if (row < first || row > last || m_rows[size_t(row)].isHidden())
            kept.push_back(std::move(m_rows[size_t(row)]));
    m_rows = std::move(kept);
    m_shownIndexMade = false;
    endResetModel();
}

void GridModel::setHiddenRows(const std::vector<bool>& hidden)
{
    bool changed = false;
    int count = 0;
    for (int row = 1; row < rowCount(); ++row) {
        const bool hide = size_t(row) < hidden.size() && hidden[size_t(row)];
        GridRow& r = m_rows[size_t(row)];
        if (r.isHidden() != hide) {
            r.setHidden(hide);
            changed = true;
        }
        count += hide;
    }
    m_hiddenCount = count;
    if (changed) {
        m_shownIndexMade = false;
        emit hiddenRowsChanged();
    }
}

void GridModel::showAllRows()
{
    if (m_hiddenCount > 0)
        setHiddenRows({});
}

bool GridModel::isRowHidden(int row) const
{
    return m_hiddenCount > 0 && row >= 1 && row < rowCount() && m_rows[size_t(row)].isHidden();
}

int GridModel::shownRowCount(int first, int last) const
{
    first = std::max(first, 1);
    last = std::min(last, rowCount() - 1);
    if (first > last)
        return 0;
    if (m_hiddenCount == 0)
        return last - first + 1;
    return int(std::count_if(m_rows.begin() + first, m_rows.begin() + last + 1,
                             [](const GridRow& row) { return !row.isHidden(); }));
}

const std::vector<int>& GridModel::shownIndex() const
{
    if (!m_shownIndexMade) {
        m_shownIndexMade = true;
        m_shownIndex.clear();
        m_shownIndex.reserve(size_t(rowCount() - m_hiddenCount));
        for (int row = 1; row < rowCount(); ++row)
            if (!m_rows[size_t(row)].isHidden())
                m_shownIndex.push_back(row);
    }
    return m_shownIndex;
}

int GridModel::shownDataRow(int index) const
{
    if (index < 0)
        return -1;
    if (m_hiddenCount == 0)
        return index < rowCount() - 1 ? index + 1 : -1;
    const std::vector<int>& shown = shownIndex();
    return size_t(index) < shown.size() ? shown[size_t(index)] : -1;
}

int GridModel::shownDataIndex(int row) const
{
    if (row < 1 || row >= rowCount())
        return -1;
    if (m_hiddenCount == 0)
        return row - 1;
    const std::vector<int>& shown = shownIndex();
    const auto at = std::lower_bound(shown.begin(), shown.end(), row);
    return at != shown.end() && *at == row ? int(at - shown.begin()) : -1;
}

int GridModel::shownRow(int row, int steps) const
{
    const int last = rowCount() - 1;
    if (last < 1)
        return -1;
    if (m_hiddenCount == 0)
        return int(std::clamp(qint64(row) + steps, qint64(1), qint64(last)));
    auto shown = [this](int r) { return !m_rows[size_t(r)].isHidden(); };
    int found = -1;
    if (steps > 0) {
        int left = steps;
        for (int r = std::max(row + 1, 1); r <= last && left > 0; ++r)
            if (shown(r)) {
                found = r;
                --left;
            }
    } else if (steps < 0) {
        qint64 left = -qint64(steps);
        for (int r = std::min(row - 1, last); r >= 1 && left > 0; --r)
            if (shown(r)) {
                found = r;
                --left;
            }
    }
    if (found >= 0)
        return found;
    if (row >= 1 && row <= last && shown(row))
        return row;
    const int from = std::clamp(row, 1, last);
    for (int r = from; r <= last; ++r)
        if (shown(r))
            return r;
    for (int r = from; r >= 1; --r)
        if (shown(r))
            return r;
    return -1;
}

void GridModel::clearCells()
{
    for (GridRow& row : m_rows)
        row.clear();
    emit dataChanged(index(0, 0), index(rowCount() - 1, m_cols - 1));
    emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
    emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

Qt::Alignment GridModel::columnAlignment(int col) const
{
    return col >= 0 && col < m_cols ? m_alignment[size_t(col)] : Qt::Alignment(Qt::AlignLeft);
}

void GridModel::setColumnAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= m_cols)
        return;
    m_alignment[size_t(col)] = alignment;
    emit dataChanged(index(0, col), index(rowCount() - 1, col), {Qt::TextAlignmentRole});
    emit headerDataChanged(Qt::Horizontal, col, col);
    if (col == 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

void GridModel::sortRows(int first, int last, int keyFirst, int keyLast, bool descending)
{
    first = std::max(first, 1);
    last = std::min(last, rowCount() - 1);
    keyFirst = std::max(keyFirst, 0);
    keyLast = std::min(keyLast, m_cols - 1);
    if (first >= last || keyFirst > keyLast)
        return;
    // The places of the rows that take part: every row of the range, or its shown rows.
    std::vector<int> places;
    places.reserve(size_t(last - first + 1));
    for (int row = first; row <= last; ++row)
        if (!m_rows[size_t(row)].isHidden())
            places.push_back(row);
    if (places.size() < 2)
        return;
    const int keyCount = keyLast - keyFirst + 1;
    const int count = int(places.size());
    // Each cell is read once, not at every comparison.
    std::vector<SortKey> keys(size_t(count) * size_t(keyCount));
    for (int r = 0; r < count; ++r) {
        for (int k = 0; k < keyCount; ++k) {
            SortKey& key = keys[size_t(r) * size_t(keyCount) + size_t(k)];
            const QByteArrayView cell = bytes(places[size_t(r)], keyFirst + k);
            if (const auto number = readNumber(cell)) {
                key.isNumber = true;
                key.number = *number;
            } else {
                key.text = fieldText(cell);
                key.folded = key.text.toCaseFolded();
            }
        }
    }
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < keyCount; ++k) {
            const int c = compareKeys(keys[size_t(a) * size_t(keyCount) + size_t(k)],
                                      keys[size_t(b) * size_t(keyCount) + size_t(k)]);
            if (c != 0)
                return descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<GridRow> sorted;
    sorted.reserve(size_t(count));
    for (int from : order)
        sorted.push_back(std::move(m_rows[size_t(places[size_t(from)])]));
    for (int r = 0; r < count; ++r)
        m_rows[size_t(places[size_t(r)])] = std::move(sorted[size_t(r)]);
    emit dataChanged(index(first, 0), index(last, m_cols - 1));
    emit headerDataChanged(Qt::Vertical, first, last);
}

void GridModel::announceRows(int first, int last, int col)
{
    emit dataChanged(index(first, col), index(last, col));
    if (first == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    if (col == 0)
        emit headerDataChanged(Qt::Vertical, first, last);
}

void GridModel::announceCell(int row, int col)
{
    const QModelIndex cell = index(row, col);
    emit dataChanged(cell, cell);
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    if (col == 0)
        emit headerDataChanged(Qt::Vertical, row, row);
}

QByteArray gridRecords(const GridModel& grid, int fieldCount)
{
    QByteArray out;
    QList<QByteArray> fields(fieldCount);
    for (int row = 1; row < grid.rowCount(); ++row) {
        for (int f = 0; f < fieldCount; ++f)
            fields[f] = grid.bytes(row, f + 1).toByteArray();
        out.append(formatRecord(fields));
    }
    return out;
}

} // namespace mailshell
