// The number patterns: readPatternNumber on any text against a plain reading of its rule, and
// readPatternNumber(formatNumber(v, p)) == v for any number and any pattern of '#', '0' and blanks.
#include "FuzzSupport.h"
#include "core/text/NumberPattern.h"

#include <QString>

using namespace mailshell;

namespace {

// Blanks ignored, an optional sign, then only decimal digits, within 64 bits.
std::optional<qint64> plainReading(QStringView text)
{
    QString compact = text.toString();
    compact.remove(u' ');
    if (compact.isEmpty())
        return std::nullopt;
    const bool negative = compact.front() == u'-';
    const qsizetype start = compact.front() == u'-' || compact.front() == u'+' ? 1 : 0;
    if (start == compact.size())
        return std::nullopt;
    // Summed towards the negative side, which holds one more number.
    qint64 value = 0;
    for (qsizetype i = start; i < compact.size(); ++i) {
        const QChar c = compact[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, qint64(10), &value) ||
            __builtin_sub_overflow(value, qint64(c.unicode() - u'0'), &value))
            return std::nullopt;
    }
    if (!negative && value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return negative ? value : -value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const qint64 value = qint64(input.u64());
    const QByteArrayView data = input.rest();

    // Any text, read as a box's text would be.
    const QString text = QString::fromUtf8(data);
    FUZZ_CHECK(readPatternNumber(text) == plainReading(text));

    // The rest of the input as a pattern: two bits a character.
    QString pattern;
    for (char c : data.first(qMin<qsizetype>(data.size(), 40)))
        pattern += QChar(u"#0 #"[uchar(c) & 3]);
    const QString written = formatNumber(value, pattern);
    const auto back = readPatternNumber(written);
    FUZZ_CHECK(back && *back == value);
    // Every blank of the pattern is written, and nothing else but digits and the sign.
    FUZZ_CHECK(written.count(u' ') == pattern.count(u' '));
    return 0;
}
