#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVariant>
#include <vector>

namespace mailshell {

// A cell's picture as the grid keeps it: the window side's image (a QIcon) held as a QVariant,
// with that image's cache key, so that the model tells one picture from another without knowing
// what draws it.
class GridPicture {
public:
    GridPicture() = default;
    template <class Image>
    requires requires(const Image& image) { image.cacheKey(); }
    GridPicture(const Image& image)
        : m_image(QVariant::fromValue(image))
        , m_cacheKey(image.cacheKey())
    {
    }
    qint64 cacheKey() const { return m_cacheKey; }
    const QVariant& variant() const { return m_image; }
    template <class Image> Image image() const { return m_image.value<Image>(); }

private:
    QVariant m_image;
    qint64 m_cacheKey = 0;
};

// A picture drawn in a cell, with its place in the cell.
struct CellPicture {
    int col = 0;
    GridPicture picture;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
};

// One row of a grid: the bytes of all its cells packed into one buffer (one allocation a row), and
// the pictures of the few cells that have one.
class GridRow {
public:
    // The most bytes the cells of one row hold together (their ends are counted in 32 bits); of
    // the cells of a row made of more, those that fit stay whole, in order, and the others empty.
    static constexpr qsizetype kMostBytes = 0xffffffff;

    GridRow() = default;
    // A row of `cols` empty cells.
    explicit GridRow(int cols);
    // A row holding these cells, in order.
    explicit GridRow(const QList<QByteArrayView>& cells);

    int cellCount() const;
    // The bytes of cell `col` (0-based); valid until the row changes.
    QByteArrayView cell(int col) const;
    // The bytes of all its cells, back to back; valid until the row changes.
    QByteArrayView allCells() const;
    // Where each cell ends in allCells(), column 0 first, into `ends`.
    void cellEnds(std::vector<qsizetype>& ends) const;
    void setCell(int col, QByteArrayView bytes);
    // Keeps the first `cols` cells, adding empty ones as needed.
    void resize(int cols);
    // Empties every cell and drops every picture.
    void clear();

    const CellPicture* picture(int col) const;
    void setPicture(int col, const GridPicture& picture, Qt::Alignment alignment);
    void removePicture(int col);
    bool hasPictures() const { return !m_pictures.empty(); }

    // Hidden from the view (GridModel::setHiddenRows); the row keeps its place and its cells.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }

private:
    QByteArray m_packed;
    std::vector<CellPicture> m_pictures;
    bool m_hidden = false;
};

} // namespace mailshell
