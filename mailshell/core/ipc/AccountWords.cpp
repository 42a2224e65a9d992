#include "AccountWords.h"

namespace mailshell {

std::array<QString, 4> splitFourWords(QStringView text)
{
    std::array<QString, 4> words;
    qsizetype start = 0;
    for (QString& word : words) {
        const qsizetype blank = text.indexOf(u' ', start);
        if (blank < 0) {
            word = text.mid(start).toString();
            break;
        }
        word = text.mid(start, blank - start).toString();
        start = blank + 1;
    }
    return words;
}

std::optional<HostTexts> readAccountWords(QStringView argumentText)
{
    if (argumentText.isEmpty())
        return std::nullopt;
    auto words = splitFourWords(argumentText);
    return HostTexts{words[0], words[1], words[2], words[3]};
}

} // namespace mailshell
