#include "TextTools.h"

namespace mailshell {

namespace {
template <typename Text, typename Char> Text rtrimNull(const Text& text, Char nul, Char blank)
{
    const auto at = text.indexOf(nul);
    if (at >= 0)
        return text.left(at);
    auto end = text.size();
    while (end > 0 && text[end - 1] == blank)
        --end;
    return text.left(end);
}

template <typename Text, typename View> Text replaceAll(const Text& text, View search, View replacement)
{
    if (search.isEmpty() || search == replacement)
        return text;
    qsizetype at = text.indexOf(search);
    if (at < 0)
        return text;
    Text result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        result.append(View(text).sliced(from, at - from));
        result.append(replacement);
        from = at + search.size();
        at = text.indexOf(search, from);
    }
    result.append(View(text).sliced(from));
    return result;
}
} // namespace

QString RTrimNull(const QString& text)
{
    return rtrimNull(text, QChar(0), QChar(u' '));
}

QByteArray RTrimNull(const QByteArray& text)
{
    return rtrimNull(text, '\0', ' ');
}

QByteArray Replace(const QByteArray& text, QByteArrayView search, QByteArrayView replacement)
{
    return replaceAll(text, search, replacement);
}

QString Replace(const QString& text, QStringView search, QStringView replacement)
{
    return replaceAll(text, search, replacement);
}

QByteArray NO_QUOTE(const QByteArray& text)
{
    return Replace(text, "\"", "");
}

QByteArray blankNulAndCtrlZ(const QByteArray& text)
{
    return Replace(Replace(text, QByteArrayView("\0", 1), " "), "\x1a", " ");
}

} // namespace mailshell
