#pragma once

#include <QByteArray>
#include <QString>

namespace mailshell {

// Cuts a text before its first NUL character; a text without NUL loses its trailing blanks instead.
QString RTrimNull(const QString& text);
QByteArray RTrimNull(const QByteArray& text);

} // namespace mailshell
