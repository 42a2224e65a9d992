#include "NumberPattern.h"

#include "core/text/Digits.h"

#include <limits>

#include <algorithm>

namespace mailshell {

QString formatNumber(qint64 value, QStringView pattern)
{
    const bool negative = value < 0;
    // Digits of the magnitude; built from the unsigned value so that the lowest number works too.
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);

    QString out;
    out.reserve(pattern.size() + digits.size() + 1);
    qsizetype nextDigit = digits.size() - 1; // right-most digit not yet placed
    qsizetype firstPlace = -1;               // index in `out` (built reversed) of the left-most place
    for (qsizetype i = pattern.size() - 1; i >= 0; --i) {
        const QChar p = pattern[i];
        if (p == u'0' || p == u'#') {
            if (nextDigit >= 0)
                out.append(digits[nextDigit--]);
            else if (p == u'0')
                out.append(u'0');
            firstPlace = out.size() - 1;
        } else {
            out.append(p);
        }
    }
    std::reverse(out.begin(), out.end());
    // Digits beyond the places go before the first place.
    const qsizetype firstPlaceIndex = firstPlace < 0 ? out.size() : out.size() - 1 - firstPlace;
    if (nextDigit >= 0)
        out.insert(firstPlaceIndex, digits.left(nextDigit + 1));
    if (negative) {
        qsizetype at = 0;
        while (at < out.size() && !out[at].isDigit())
            ++at;
        out.insert(at, u'-');
    }
    return out;
}

namespace {

// One pass over the text, without a copy of it (a field of a damaged log can be very long).
template <class Text> PatternReading readPattern(Text text)
{
    bool anything = false, negative = false, digits = false, beyond = false;
    quint64 magnitude = 0;
    for (const auto c : text) {
        const char16_t u = charCode(c);
        if (u == u' ')
            continue;
        if (!anything) {
            anything = true;
            if (u == u'-' || u == u'+') {
                negative = u == u'-';
                continue;
            }
        }
        if (u < u'0' || u > u'9')
            return {PatternReading::Outcome::NotANumber};
        digits = true;
        const unsigned digit = u - u'0';
        if (beyond || (magnitude == 0 && digit == 0))
            continue; // past 64 bits, any later character may still make it no number at all
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            beyond = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (!anything)
        return {PatternReading::Outcome::Empty};
    if (!digits)
        return {PatternReading::Outcome::NotANumber};
    // The magnitude of the smallest 64-bit number is one more than that of the largest.
    const quint64 largest = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (beyond || magnitude > largest)
        return {PatternReading::Outcome::Beyond64Bits};
    return {PatternReading::Outcome::Number, negative ? qint64(0 - magnitude) : qint64(magnitude)};
}

} // namespace

PatternReading readPatternText(QStringView text)
{
    return readPattern(text);
}

PatternReading readPatternText(QByteArrayView text)
{
    return readPattern(text);
}

std::optional<qint64> readPatternNumber(QStringView text)
{
    const PatternReading reading = readPatternText(text);
    if (reading.outcome != PatternReading::Outcome::Number)
        return std::nullopt;
    return reading.value;
}

std::optional<qint64> readPatternNumber(QByteArrayView text)
{
    const PatternReading reading = readPatternText(text);
    if (reading.outcome != PatternReading::Outcome::Number)
        return std::nullopt;
    return reading.value;
}

} // namespace mailshell
