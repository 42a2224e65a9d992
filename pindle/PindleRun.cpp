#include "PindleRun.h"

#include "core/text/NumberPattern.h"

namespace pindle {

using mailshell::formatNumber;

void resetFigures(Figures& figures)
{
    figures.mailboxSize = formatNumber(0, kFigurePattern);
    figures.messageCount = formatNumber(0, kFigurePattern);
}

void showFigures(mailshell::PopClient& client, Figures& figures)
{
    figures.mailboxSize = formatNumber(client.MailboxSize(), kFigurePattern);
    figures.messageCount = formatNumber(client.MessageCount(), kFigurePattern);
}

QString securityText(const mailshell::SessionSecurity& security, bool connected)
{
    if (!connected)
        return QStringLiteral("No session was opened.");
    if (!security.encrypted)
        return QStringLiteral("Not encrypted: user and password went to the server in the clear.");
    return QStringLiteral("Encrypted with %1%2. Certificate of %3, issued by %4, verified.")
        .arg(security.protocol, security.viaStls ? QStringLiteral(" after STLS") : QString(),
             security.peerSubject.isEmpty() ? QStringLiteral("(no name)") : security.peerSubject,
             security.peerIssuer.isEmpty() ? QStringLiteral("(no name)") : security.peerIssuer);
}

} // namespace pindle
