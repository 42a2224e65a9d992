#include "SpreadsheetCell.h"

#include "FieldText.h"

namespace mailshell {

QString spreadsheetCell(const QString& text)
{
    QString cell = visibleText(text);
    qsizetype first = 0;
    while (first < cell.size() && cell[first] == u' ')
        ++first;
    if (first < cell.size() && QStringView(u"=+-@").contains(cell[first]))
        cell.prepend(u'\'');
    return cell;
}

} // namespace mailshell
