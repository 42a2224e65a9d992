#include "CsvExport.h"

#include "BounceAddresses.h"
#include "core/grid/GridModel.h"
#include "core/text/SpreadsheetCell.h"

#include <QList>

namespace glimmet {

namespace {

void appendField(QByteArray& out, QByteArrayView field, bool quoted)
{
    quoted = quoted || field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n');
    if (!quoted) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

QByteArray bytesRecord(const QList<QByteArrayView>& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, fields[i], false);
    }
    out += "\r\n";
    return out;
}

} // namespace

QByteArray csvRecord(const QStringList& fields, CsvForm form)
{
    const bool spreadsheet = form == CsvForm::Spreadsheet;
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, (spreadsheet ? mailshell::spreadsheetCell(fields[i]) : fields[i]).toUtf8(), spreadsheet);
    }
    out += "\r\n";
    return out;
}

QString columnTitle(const QString& header)
{
    QString title = header.left(header.size() - 1).trimmed();
    if (title.endsWith(u':'))
        title.chop(1);
    return title.trimmed();
}

QByteArray shownRowsCsv(const mailshell::GridModel& grid, CsvForm form)
{
    const int cols = grid.columnCount();
    QStringList fields;
    for (int col = 0; col < cols; ++col)
        fields << columnTitle(grid.text(0, col));
    QByteArray out = csvRecord(fields, form);
    QList<QByteArrayView> cells(cols);
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.isRowHidden(row))
            continue;
        if (form == CsvForm::Exact) {
            for (int col = 0; col < cols; ++col)
                cells[col] = grid.bytes(row, col);
            out += bytesRecord(cells);
            continue;
        }
        fields.clear();
        for (int col = 0; col < cols; ++col)
            fields << grid.text(row, col);
        out += csvRecord(fields, form);
    }
    return out;
}

QByteArray addressListCsv(const AddressListModel& list, CsvForm form)
{
    QStringList fields;
    for (int col = 0; col < list.columnCount(); ++col)
        fields << list.headerData(col, Qt::Horizontal).toString();
    QByteArray out = csvRecord(fields, form);
    for (int row = 0; row < list.rowCount(); ++row) {
        fields.clear();
        for (int col = 0; col < list.columnCount(); ++col)
            fields << list.text(row, col);
        out += csvRecord(fields, form);
    }
    return out;
}

} // namespace glimmet
