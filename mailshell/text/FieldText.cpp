#include "FieldText.h"

#include <QStringDecoder>
#include <algorithm>

namespace mailshell {

QString fieldText(QByteArrayView bytes)
{
    bool ascii = true;
    for (char c : bytes) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // A byte-order mark at the start is part of the field, not a signal to the decoder.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

namespace {
bool hasNoPicture(char16_t c)
{
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isReplaced(char16_t c, LineEnds lineEnds)
{
    if (c == u'\n')
        return lineEnds == LineEnds::Shown;
    return c < 0x20 || c == 0x7f || hasNoPicture(c);
}
} // namespace

QString visibleText(const QString& text, LineEnds lineEnds)
{
    // Most texts have nothing to replace: they are shown as they are, without a copy.
    const auto first =
        std::find_if(text.cbegin(), text.cend(), [lineEnds](QChar ch) { return isReplaced(ch.unicode(), lineEnds); });
    if (first == text.cend())
        return text;
    QString shown = text.first(first - text.cbegin());
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (!isReplaced(c, lineEnds))
            shown += *it;
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7f)
            shown += QChar(char16_t(0x2421));
        else
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
    }
    return shown;
}

QByteArray fieldBytes(const QString& text)
{
    return text.toUtf8();
}

} // namespace mailshell
