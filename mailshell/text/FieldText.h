#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mailshell {

// The text of a field read from one of the suite's 8-bit files, for showing: the bytes as UTF-8 when
// they are valid UTF-8, else as Latin-1 (every byte one character). The bytes themselves are what the
// suite keeps and writes back, so showing never changes a file.
QString fieldText(QByteArrayView bytes);

// How a window shows text that comes from outside (a server, a message, a file): literally, with
// nothing in it acting on the display. Every control character shows as its Unicode control picture
// (ESC as U+241B, NUL as U+2400, DEL as U+2421); a C1 control, a bidirectional formatting character
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) or a line or paragraph separator,
// which have no picture, shows as "<U+202E>". With LineEnds::Kept a line feed stays a line end (for
// texts of several lines, such as tooltips). Everything else is left as it is.
enum class LineEnds { Shown, Kept };
QString visibleText(const QString& text, LineEnds lineEnds = LineEnds::Shown);

// The bytes of a field the operator typed or the program made: UTF-8.
QByteArray fieldBytes(const QString& text);

} // namespace mailshell
