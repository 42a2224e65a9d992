#include "NumberPattern.h"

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

std::optional<qint64> readPatternNumber(QStringView text)
{
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text)
        if (c != u' ')
            compact.append(c);
    if (compact.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    if (compact[0] == u'-' || compact[0] == u'+')
        at = 1;
    if (at == compact.size())
        return std::nullopt;
    for (qsizetype i = at; i < compact.size(); ++i)
        if (compact[i] < u'0' || compact[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = compact.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace mailshell
