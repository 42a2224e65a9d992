#include "PopClientParts.h"

#include "PopErrors.h"
#include "ResponseCode.h"
#include "core/text/Digits.h"
#include "core/text/FieldText.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace mailshell::popclient {

// Milliseconds of the monotonic clock, for the waits' bounds.
qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

qint64 monotonicUs()
{
    return QDeadlineTimer::current().deadlineNSecs() / 1000;
}

bool holdsLineBreaker(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// A server's text for an error text: its first 200 bytes, decoded as the suite decodes every
// field (UTF-8 when valid, else Latin-1), never cut inside a UTF-8 character.
QString shortened(const QByteArray& bytes)
{
    constexpr qsizetype kMax = 200;
    qsizetype cut = std::min(bytes.size(), kMax);
    // A UTF-8 character has at most three bytes after its first.
    for (int back = 0; back < 3 && cut > 0 && cut < bytes.size() && (uchar(bytes[cut]) & 0xc0) == 0x80; ++back)
        --cut;
    QString text = fieldText(QByteArrayView(bytes).first(cut));
    if (bytes.size() > kMax)
        text += QStringLiteral("...");
    return text;
}

// A decimal number of POP3: digits only, no sign, no blanks.
std::optional<qint64> strictNumber(QByteArrayView text)
{
    const std::optional<quint64> value = readDigits(text, 18);
    return value ? std::optional<qint64>(qint64(*value)) : std::nullopt;
}

// The number of a refused greeting or login: the server's response code asks to be tried again
// later ([IN-USE], [LOGIN-DELAY]), or `otherwise`.
int refusalNumber(QByteArrayView text, int otherwise)
{
    switch (readResponseCode(text)) {
    case ResponseCode::InUse: return PopMailboxInUse;
    case ResponseCode::LoginDelay: return PopLoginDelay;
    default: return otherwise;
    }
}

QString protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_3: return QStringLiteral("TLS 1.3");
    case QSsl::TlsV1_2: return QStringLiteral("TLS 1.2");
    default: return QStringLiteral("TLS");
    }
}

} // namespace mailshell::popclient
