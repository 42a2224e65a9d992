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

QByteArrayView shownPart(QByteArrayView bytes)
{
    if (bytes.size() <= kLongestShownField)
        return bytes;
    qsizetype end = kLongestShownField;
    // A UTF-8 character's continuation bytes are 10xxxxxx; it has at most three.
    for (int back = 0; back < 3 && (uchar(bytes[end]) & 0xc0) == 0x80; ++back)
        --end;
    if ((uchar(bytes[end]) & 0xc0) == 0x80)
        end = kLongestShownField; // no UTF-8 here: every byte is a character
    return bytes.first(end);
}

QString cutMark(qsizetype fieldBytes)
{
    return QStringLiteral("\u2026 [cut: %1 bytes in all]").arg(fieldBytes);
}

namespace {

// Characters that show nothing of themselves, or act on the text around them, and have no picture:
// shown by their number. Joiners that scripts and emoji need (U+200C, U+200D, U+034F, the
// variation selectors) are not among them.
bool hasNoPicture(char32_t c)
{
    return (c >= 0x80 && c <= 0x9f)                     // C1 controls
           || c == 0x061c || c == 0x200e || c == 0x200f // bidirectional marks
           || (c >= 0x2028 && c <= 0x202e)              // line and paragraph separators, embeddings, overrides
           || (c >= 0x2060 && c <= 0x206f) // word joiner, invisible operators, isolates, deprecated formats
           || c == 0x200b                  // zero-width space
           || c == 0xfeff                  // byte order mark (zero-width no-break space)
           || (c >= 0xfff9 && c <= 0xfffb) // interlinear annotation
           || c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0 // Hangul fillers
           || c == 0x180e                                              // Mongolian vowel separator
           || c == 0x17b4 || c == 0x17b5                               // Khmer inherent vowels
           || (c >= 0x1d173 && c <= 0x1d17a)                           // musical format controls
           || (c >= 0xe0000 && c <= 0xe007f);                          // tag characters
}

// Whether a UTF-16 unit may begin a character that is shown otherwise, or the black flag that an
// emoji's tags follow (a quick look; the high surrogates of the blocks that hold such characters
// are looked at closely afterwards).
bool mayBeReplaced(char16_t c, LineEnds lineEnds)
{
    if (c == u'\n')
        return lineEnds == LineEnds::Shown;
    return c < 0x20 || c == 0x7f || hasNoPicture(c) || c == 0xd834 || c == 0xd83c || c == 0xdb40;
}

char32_t codePointAt(const QString& text, qsizetype i, int* units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

// The length in UTF-16 units of an emoji tag sequence's tags after a black flag at `i` (the flags
// of England, Scotland, Wales): tag letters and digits ended by the cancel tag; 0 when none follows.
qsizetype emojiTagsAfter(const QString& text, qsizetype i)
{
    qsizetype at = i;
    int units = 0;
    bool any = false;
    while (at < text.size()) {
        const char32_t c = codePointAt(text, at, &units);
        if (c == 0xe007f)
            return any ? at + units - i : 0;
        if (c < 0xe0020 || c > 0xe007e)
            return 0;
        any = true;
        at += units;
    }
    return 0;
}

} // namespace

QString visibleText(const QString& text, LineEnds lineEnds)
{
    // Most texts have nothing to replace: they are shown as they are, without a copy.
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [lineEnds](QChar ch) { return mayBeReplaced(ch.unicode(), lineEnds); });
    if (first == text.cend())
        return text;
    QString shown = text.first(first - text.cbegin());
    for (qsizetype i = first - text.cbegin(); i < text.size();) {
        int units = 1;
        const char32_t c = codePointAt(text, i, &units);
        if (c == 0x1f3f4) {
            const qsizetype tags = emojiTagsAfter(text, i + units);
            shown += text.sliced(i, units + tags);
            i += units + tags;
            continue;
        }
        if (c == u'\n' && lineEnds == LineEnds::Kept)
            shown += QChar(u'\n');
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7f)
            shown += QChar(char16_t(0x2421));
        else if (hasNoPicture(c))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
        else
            shown += text.sliced(i, units);
        i += units;
    }
    return shown;
}

QByteArray fieldBytes(const QString& text)
{
    return text.toUtf8();
}

} // namespace mailshell
