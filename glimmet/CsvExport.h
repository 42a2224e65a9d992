#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mailshell {
class GridModel;
}

namespace glimmet {

class AddressListModel;

// The two ways an export writes its cells. The log's texts come from whoever's mail bounced, and a
// spreadsheet runs a cell that begins like a formula.
enum class CsvForm {
    // For opening in a spreadsheet: each text as mailshell::spreadsheetCell makes it (shown as the
    // windows show it, a formula's start led by an apostrophe), in UTF-8, every field between
    // double quotes.
    Spreadsheet,
    // The texts as they are: the grid's cells byte for byte (UTF-8, Latin-1 or anything else), the
    // computed texts in UTF-8; between double quotes only where RFC 4180 needs them.
    Exact,
};

// Comma-separated values as RFC 4180 writes them: fields separated by commas, each record ended by
// CR LF; a field that holds a comma, a double quote, CR or LF, and in the spreadsheet form every
// field, goes between double quotes, with each of its double quotes doubled. No byte-order mark.
QByteArray csvRecord(const QStringList& fields, CsvForm form);

// A grid header as a column title: the sort mark (the header's last character) and a trailing ":"
// dropped, "Size: " and "Size:+" both giving "Size".
QString columnTitle(const QString& header);

// The shown rows of Glimmet's grid: a record of the column titles, then one record per shown data
// row, top to bottom, with every column (N° to LCL) as the grid holds it.
QByteArray shownRowsCsv(const mailshell::GridModel& grid, CsvForm form);

// The list of bounced addresses in the order the model has it: a record of its column titles,
// then one record per address.
QByteArray addressListCsv(const AddressListModel& list, CsvForm form);

} // namespace glimmet
