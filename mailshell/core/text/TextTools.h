#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace mailshell {

// Cuts a text before its first NUL character; a text without NUL loses its trailing blanks instead.
QString RTrimNull(const QString& text);
QByteArray RTrimNull(const QByteArray& text);

// Every occurrence of `search` (compared exactly, case counts) replaced by `replacement`, from left
// to right; after each replacement the search goes on behind the inserted text, so a replacement
// that holds the search text is not replaced again. An empty search, or one equal to the
// replacement, gives the text back unchanged.
QByteArray Replace(const QByteArray& text, QByteArrayView search, QByteArrayView replacement);
QString Replace(const QString& text, QStringView search, QStringView replacement);

// The text without its double quotes (Replace of '"' by nothing): the suite's record files write
// every field between double quotes with no escape.
QByteArray NO_QUOTE(const QByteArray& text);

// Every character 0 turned into a blank, then every character 26 (Ctrl-Z): what the sweeper's
// scanner and the downloader do to each line or block they keep.
QByteArray blankNulAndCtrlZ(const QByteArray& text);

} // namespace mailshell
