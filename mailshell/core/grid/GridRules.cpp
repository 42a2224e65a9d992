#include "GridRules.h"

#include <algorithm>

namespace mailshell::gridrules {

std::optional<Selection> arrowMove(Arrow arrow, const Selection& now, int rows, int cols)
{
    switch (arrow) {
    case Arrow::Up:
        if (now.row > kFixedRows)
            return cellAt(now.row - 1, now.col);
        break;
    case Arrow::Down:
        if (now.row < rows - 1)
            return cellAt(now.row + 1, now.col);
        break;
    case Arrow::Left:
        if (now.col > kFixedCols)
            return cellAt(now.row, now.col - 1);
        break;
    case Arrow::Right:
        if (now.col < cols - 1)
            return cellAt(now.row, now.col + 1);
        break;
    case Arrow::Home: return cellAt(0, 0);
    }
    return std::nullopt;
}

Selection selectAll(int rows, int cols)
{
    return {kFixedRows, kFixedCols, std::max(rows - 1, kFixedRows), std::max(cols - 1, kFixedCols)};
}

Press pressAction(int mouseRow, int mouseCol, Qt::MouseButton button)
{
    const bool left = button == Qt::LeftButton;
    if (mouseRow != 0)
        return left ? Press::Nothing : Press::BodyMenu;
    // Beside the last header there is no column to sort or to act on.
    if (mouseCol < 0)
        return Press::Nothing;
    return left ? Press::SortHeader : Press::HeaderMenu;
}

std::optional<Selection> afterRelease(int mouseRow, int mouseCol, const Selection& now)
{
    if (mouseRow != 0 && mouseCol != 0)
        return std::nullopt;
    // Row first, then Col, each collapsing the block, as the grid control's properties do.
    Selection s = now;
    if (mouseRow == 0)
        s = cellAt(0, s.col);
    if (mouseCol == 0)
        s = cellAt(s.row, 0);
    return s;
}

bool showsCellTip(int mouseRow, int mouseCol, int rows, int cols)
{
    return mouseRow >= kFixedRows && mouseRow < rows && mouseCol >= kFixedCols && mouseCol < cols;
}

DeletePlan deletePlan(const Selection& s, int rows)
{
    const int first = std::max(s.top(), kFixedRows);
    const int last = std::min(s.bottom(), rows - 1);
    const int count = last - first + 1;
    if (count <= 0)
        return {first, 0, false};
    // Rows go one by one from the top; the last data row is never removed but reset.
    const int dataRows = rows - kFixedRows;
    if (count >= dataRows)
        return {first, 0, true};
    return {first, count, false};
}

FlagPlan flagPlan(const Selection& s)
{
    const int first = std::max(s.top(), kFixedRows);
    const int last = s.bottom();
    return {first, last, {first, s.left(), last, s.right()}};
}

SortRange sortRange(const Selection& s, int rows)
{
    SortRange range{s.top(), s.bottom(), s.left(), s.right()};
    if (s.row == s.rowSel) {
        range.first = kFixedRows;
        range.last = rows - 1;
    }
    range.first = std::max(range.first, kFixedRows);
    return range;
}

QString markedHeader(const QString& header, QChar mark)
{
    return header.isEmpty() ? QString(mark) : header.left(header.size() - 1) + mark;
}

bool sortXAscends(const QString& header)
{
    return !header.endsWith(u'+');
}

HeaderSort headerSort(const QString& header)
{
    if (header.endsWith(u'+'))
        return HeaderSort::Ascending;
    if (header.endsWith(u'-'))
        return HeaderSort::Descending;
    return HeaderSort::None;
}

QString headerCaption(const QString& header)
{
    QStringView caption(header);
    if (headerSort(header) != HeaderSort::None)
        caption.chop(1);
    while (caption.endsWith(u' '))
        caption.chop(1);
    return caption.toString();
}

std::optional<int> tabTarget(int col, int cols)
{
    if (col < cols - 1)
        return col + 1;
    return std::nullopt;
}

QString maskedText(const QString& text)
{
    // One mark per character as the operator sees it, not per UTF-16 unit.
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++characters;
    }
    return QString(characters, u'*');
}

} // namespace mailshell::gridrules
