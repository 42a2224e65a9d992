#pragma once

// What the files of the POP3 component's implementation (PopClient*.cpp, one for each concern)
// share: a few bounds and the texts and numbers they all read. Not for use outside pop/.

#include <QByteArray>
#include <QByteArrayView>
#include <QSsl>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace mailshell::popclient {

inline constexpr qint64 kSocketChunk = 64 * 1024;
// Qt's socket buffer is otherwise unbounded; a small one lets TCP hold back a server that sends
// faster than the programs read.
inline constexpr qint64 kSocketBuffer = 256 * 1024;
// Queued lines held back while replies are at hand go out once this many wait.
inline constexpr qsizetype kLinesPerWrite = 16;

// Milliseconds and microseconds of the monotonic clock, for the waits' bounds.
qint64 monotonicMs();
qint64 monotonicUs();
bool holdsLineBreaker(const QString& text);
// A server's text for an error text: its first 200 bytes, decoded as the suite decodes every
// field (UTF-8 when valid, else Latin-1), never cut inside a UTF-8 character.
QString shortened(const QByteArray& bytes);
// A decimal number of POP3: digits only, no sign, no blanks.
std::optional<qint64> strictNumber(QByteArrayView text);
// The number of a refused greeting or login: the server's response code asks to be tried again
// later ([IN-USE], [LOGIN-DELAY]), or `otherwise`.
int refusalNumber(QByteArrayView text, int otherwise);
QString protocolName(QSsl::SslProtocol protocol);

} // namespace mailshell::popclient
