#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mailshell {

// The text of a field read from one of the suite's 8-bit files, for showing: the bytes as UTF-8 when
// they are valid UTF-8, else as Latin-1 (every byte one character). The bytes themselves are what the
// suite keeps and writes back, so showing never changes a file.
QString fieldText(QByteArrayView bytes);

// The bytes of a field the operator typed or the program made: UTF-8.
QByteArray fieldBytes(const QString& text);

} // namespace mailshell
