/*
 * Extracts the bracketed code from a refusal and the login delay from capability lines; text that
 * does not fit gives None or no value.
 */
#include "ResponseCode.h"

#include "core/text/Digits.h"

namespace mailshell {

ResponseCode readResponseCode(QByteArrayView refusalText)
{
    if (!refusalText.startsWith('['))
        return ResponseCode::None;
    const qsizetype close = refusalText.indexOf(']');
    if (close < 0)
        return ResponseCode::None;
    // The bracket at index 0 puts `close` at 1 or more, so the length cannot be negative; "[]"
    // gives an empty code and ends as None.
    const QByteArray code = refusalText.sliced(1, close - 1).toByteArray().toUpper();
    const QByteArray first = code.left(code.indexOf('/') < 0 ? code.size() : code.indexOf('/'));
    if (first == "IN-USE")
        return ResponseCode::InUse;
    if (first == "LOGIN-DELAY")
        return ResponseCode::LoginDelay;
    if (first == "AUTH")
        return ResponseCode::Auth;
    // SYS needs its second level: "SYS/TEMP/X" matches, "SYS" and "SYS/TEMPX" do not.
    if (code == "SYS/TEMP" || code.startsWith("SYS/TEMP/"))
        return ResponseCode::SysTemp;
    if (code == "SYS/PERM" || code.startsWith("SYS/PERM/"))
        return ResponseCode::SysPerm;
    return ResponseCode::None;
}

std::optional<int> readLoginDelay(const QStringList& capaLines)
{
    for (const QString& line : capaLines) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2 || words[0].compare(QLatin1String("LOGIN-DELAY"), Qt::CaseInsensitive) != 0)
            continue;
        if (const auto seconds = readDigits(words[1], 9))
            return int(*seconds);
        // The first LOGIN-DELAY line with a value decides; later ones are not consulted.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace mailshell
