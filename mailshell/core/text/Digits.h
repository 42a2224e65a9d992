#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <optional>

namespace mailshell {

// The one strict reader of decimal numbers in the suite's protocols and files: ASCII digits and
// nothing else (no sign, no blank), one to `maxDigits` of them (at most 19, so that every value
// fits). Returns nothing for an empty text, any other character, or more digits.
std::optional<quint64> readDigits(QStringView text, int maxDigits = 19);
std::optional<quint64> readDigits(QByteArrayView text, int maxDigits = 19);

// A character's code, the same for a text's characters and a file's bytes (read as Latin-1), so
// that one reader serves both.
inline char16_t charCode(QChar c)
{
    return c.unicode();
}
inline char16_t charCode(char c)
{
    return char16_t(uchar(c));
}

// Whether a text holds ASCII digits only (true for an empty text).
bool allDigits(QStringView text);
bool allDigits(QByteArrayView text);

} // namespace mailshell
