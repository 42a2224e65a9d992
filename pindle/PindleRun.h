#pragma once

#include "core/pop/PopClient.h"

#include <QString>

namespace pindle {

inline constexpr char16_t kFigurePattern[] = u"# ### ### ##0";
inline constexpr char kTitle[] = "test Connection";
inline constexpr int kTimeLimitSeconds = 30;

// The two figures of a test run as the boxes show them.
struct Figures {
    QString messageCount = QStringLiteral("00 000");     // txt_MB_Nb
    QString mailboxSize = QStringLiteral("000 000 000"); // txt_MB_Sz
};

// The reset of a run: both figures show 0.
void resetFigures(Figures& figures);
// The work of a test run: the mailbox size, then the number of messages, from the component.
void showFigures(mailshell::PopClient& client, Figures& figures);
// One line on how the session was protected, for the status line's tooltip.
QString securityText(const mailshell::SessionSecurity& security, bool connected);

} // namespace pindle
