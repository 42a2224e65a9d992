#pragma once

#include <QString>

namespace mailshell {

// A text from outside (a subject, an address) made safe to hand to a spreadsheet in a CSV cell, as
// OWASP's advice on CSV injection has it. It is first shown as the windows show it (visibleText):
// control characters as their pictures, so that no cell begins with a tab or a carriage return,
// and bidirectional controls and invisible characters by their number ("<U+202E>"). A cell that
// then begins with "=", "+", "-" or "@", also after blanks (which a spreadsheet may trim), would be
// taken for a formula: it is led by an apostrophe, which makes the spreadsheet take it as text.
// The writer puts every such cell between double quotes, so that a separator inside it cannot
// start another cell.
QString spreadsheetCell(const QString& text);

} // namespace mailshell
