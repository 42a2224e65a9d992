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
// nothing in it acting on the display or hiding in it. Every control character shows as its Unicode
// control picture (ESC as U+241B, NUL as U+2400, DEL as U+2421); a character that has no picture
// shows as "<U+202E>": a C1 control, a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), a line or paragraph separator, and the invisible ones (the
// zero-width space U+200B, the word joiner and invisible operators U+2060 to U+2064, the deprecated
// format characters U+206A to U+206F, the byte order mark U+FEFF, the interlinear annotation
// characters U+FFF9 to U+FFFB, the Hangul fillers U+115F, U+1160, U+3164 and U+FFA0, U+180E,
// U+17B4, U+17B5, the musical format characters U+1D173 to U+1D17A, and the tag characters
// U+E0000 to U+E007F, but for the tags of an emoji flag after U+1F3F4). The joiners U+200C, U+200D
// and U+034F and the variation selectors, which scripts and emoji need, stay. With LineEnds::Kept a
// line feed stays a line end (for texts of several lines, such as tooltips). Everything else is
// left as it is.
enum class LineEnds { Shown, Kept };
QString visibleText(const QString& text, LineEnds lineEnds = LineEnds::Shown);

// The longest field a window shows whole, in bytes: the longest line the POP3 component delivers,
// and no more than the cell editor holds. A longer field (a damaged log can hold one of any
// length) shows its first bytes (shownPart), then cutMark(); the field itself is kept whole.
inline constexpr qsizetype kLongestShownField = 32767;
// The first kLongestShownField bytes of a field, less the start of a UTF-8 character cut in two.
QByteArrayView shownPart(QByteArrayView bytes);
// What follows the shown part of a cut field: "… [cut: 104857600 bytes in all]".
QString cutMark(qsizetype fieldBytes);

// The bytes of a field the operator typed or the program made: UTF-8.
QByteArray fieldBytes(const QString& text);

} // namespace mailshell
