#include "GridRow.h"

#include <algorithm>
#include <cstring>

namespace mailshell {

namespace {

constexpr qsizetype kWord = sizeof(quint32);

quint32 wordAt(const QByteArray& packed, qsizetype index)
{
    quint32 word;
    std::memcpy(&word, packed.constData() + index * kWord, kWord);
    return word;
}

QByteArray pack(const QList<QByteArrayView>& cells)
{
    if (cells.isEmpty())
        return {};
    qsizetype total = 0;
    for (QByteArrayView cell : cells)
        if (total + cell.size() <= GridRow::kMostBytes)
            total += cell.size();
    const qsizetype header = (cells.size() + 1) * kWord;
    QByteArray packed(header + total, Qt::Uninitialized);
    char* words = packed.data();
    char* bytes = packed.data() + header;
    const quint32 count = quint32(cells.size());
    std::memcpy(words, &count, kWord);
    words += kWord;
    qsizetype end = 0;
    for (QByteArrayView cell : cells) {
        if (!cell.isEmpty() && end + cell.size() <= total) {
            std::memcpy(bytes + end, cell.data(), size_t(cell.size()));
            end += cell.size();
        }
        const quint32 word = quint32(end);
        std::memcpy(words, &word, kWord);
        words += kWord;
    }
    return packed;
}

} // namespace

GridRow::GridRow(int cols)
    : m_packed(pack(QList<QByteArrayView>(cols)))
{
}

GridRow::GridRow(const QList<QByteArrayView>& cells)
    : m_packed(pack(cells))
{
}

int GridRow::cellCount() const
{
    return m_packed.isEmpty() ? 0 : int(wordAt(m_packed, 0));
}

QByteArrayView GridRow::cell(int col) const
{
    const int count = cellCount();
    if (col < 0 || col >= count)
        return {};
    const quint32 start = col == 0 ? 0 : wordAt(m_packed, col);
    const quint32 end = wordAt(m_packed, col + 1);
    return QByteArrayView(m_packed.constData() + (count + 1) * kWord + start, end - start);
}

QByteArrayView GridRow::allCells() const
{
    const int count = cellCount();
    if (count == 0)
        return {};
    const qsizetype start = (count + 1) * kWord;
    return QByteArrayView(m_packed.constData() + start, m_packed.size() - start);
}

void GridRow::cellEnds(std::vector<qsizetype>& ends) const
{
    const int count = cellCount();
    ends.resize(size_t(count));
    for (int col = 0; col < count; ++col)
        ends[size_t(col)] = qsizetype(wordAt(m_packed, col + 1));
}

void GridRow::setCell(int col, QByteArrayView bytes)
{
    const int count = cellCount();
    if (col < 0 || col >= count)
        return;
    // The new bytes may lie inside this row, so they are copied before the row changes.
    const QByteArray copy(bytes.data(), bytes.size());
    QList<QByteArrayView> cells(count);
    for (int c = 0; c < count; ++c)
        cells[c] = c == col ? QByteArrayView(copy) : cell(c);
    m_packed = pack(cells);
}

void GridRow::resize(int cols)
{
    if (cols == cellCount())
        return;
    QList<QByteArrayView> cells(cols);
    for (int c = 0; c < std::min(cols, cellCount()); ++c)
        cells[c] = cell(c);
    m_packed = pack(cells);
    std::erase_if(m_pictures, [cols](const CellPicture& p) { return p.col >= cols; });
}

void GridRow::clear()
{
    m_packed = pack(QList<QByteArrayView>(cellCount()));
    m_pictures.clear();
}

const CellPicture* GridRow::picture(int col) const
{
    for (const CellPicture& p : m_pictures)
        if (p.col == col)
            return &p;
    return nullptr;
}

void GridRow::setPicture(int col, const GridPicture& picture, Qt::Alignment alignment)
{
    for (CellPicture& p : m_pictures) {
        if (p.col == col) {
            p.picture = picture;
            p.alignment = alignment;
            return;
        }
    }
    m_pictures.push_back({col, picture, alignment});
}

void GridRow::removePicture(int col)
{
    std::erase_if(m_pictures, [col](const CellPicture& p) { return p.col == col; });
}

} // namespace mailshell
