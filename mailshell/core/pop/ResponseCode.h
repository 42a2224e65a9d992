#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <optional>

namespace mailshell {

// The response code a server may put in brackets at the start of an -ERR text (RFC 2449 section 8,
// RFC 3206), as far as the suite acts on it.
enum class ResponseCode {
    None,       // no code, or one the suite does not act on
    InUse,      // [IN-USE]: the login was right, but another session holds the mailbox
    LoginDelay, // [LOGIN-DELAY]: the login came sooner after the last one than the server allows
    SysTemp,    // [SYS/TEMP]: a passing problem of the server's
    SysPerm,    // [SYS/PERM]: a lasting problem of the server's
    Auth,       // [AUTH]: the credentials were wrong
};

// The code of an -ERR text (the text after "-ERR "): the bracketed word right at its start,
// compared without regard to case, its further levels after "/" taken as written ("[SYS/TEMP]";
// "[IN-USE/X]" is IN-USE). Anything else, an unclosed bracket included, is None.
ResponseCode readResponseCode(QByteArrayView refusalText);

// The least number of seconds between two logins that a CAPA reply announces ("LOGIN-DELAY 900",
// also with a further word such as "USER"): strict digits, at most 9 of them. Nothing when no
// line announces one or the number is not one. `capaLines` are the reply's lines, trimmed.
std::optional<int> readLoginDelay(const QStringList& capaLines);

} // namespace mailshell
