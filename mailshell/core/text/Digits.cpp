/*
 * Checks and reads unsigned decimal numbers in UTF-16 text and in bytes. Both kinds of input go
 * through the same templates, with charCode giving the character codes to compare.
 */
#include "core/text/Digits.h"

#include <algorithm>

namespace mailshell {

namespace {

template <class Char> bool isDigit(Char c)
{
    return charCode(c) >= u'0' && charCode(c) <= u'9';
}

template <class View> std::optional<quint64> digitsOf(View text, int maxDigits)
{
    // Nineteen nines are below 2^64, so the loop cannot overflow. Leading zeros count towards the
    // limit: "007" with maxDigits 2 gives nothing.
    maxDigits = std::clamp(maxDigits, 1, 19);
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    quint64 value = 0;
    for (const auto c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + quint64(charCode(c) - u'0');
    }
    return value;
}

} // namespace

std::optional<quint64> readDigits(QStringView text, int maxDigits)
{
    return digitsOf(text, maxDigits);
}

std::optional<quint64> readDigits(QByteArrayView text, int maxDigits)
{
    return digitsOf(text, maxDigits);
}

bool allDigits(QStringView text)
{
    // all_of is true for an empty range, while readDigits gives nothing for one.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isDigit(c); });
}

bool allDigits(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c); });
}

} // namespace mailshell
