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
} // namespace

QString RTrimNull(const QString& text) { return rtrimNull(text, QChar(0), QChar(u' ')); }

QByteArray RTrimNull(const QByteArray& text) { return rtrimNull(text, '\0', ' '); }

} // namespace mailshell
