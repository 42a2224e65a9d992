#include "DovrikWindow.h"

#include "core/pop/PopClient.h"
#include "core/run/ServerWaits.h"

namespace dovrik {

using namespace mailshell;

DovrikWindow::DovrikWindow(QWidget* parent)
    : MessageDisplayWindow(
          {QStringLiteral("frm_Dovrik"), QStringLiteral("dovrik"), QStringLiteral("GO (Connect/Vask/Disconnect)"),
           kTimeLimitSeconds, NoticeAnswer::DisconnectFirst, true},
          {QStringLiteral("Messages downloaded"), QStringLiteral("Share of the message received")}, parent)
    , m_clock(std::make_unique<SystemClock>())
{
    // Each connection reads message 1's size: the sizes come behind the login's STAT.
    client().setListAhead(true);
    // One connection per message: a server that wants time between logins, or holds the mailbox
    // for a while, is waited for between them.
    frame().setServerWaits(kServerWaitBoundSeconds);
    menus = addCompanionMenus(
        mailToolMenus(true, {QStringLiteral("MnuGlimmet"), QStringLiteral("Glimmet"), QStringLiteral("Glimmet")}));
}

void DovrikWindow::go()
{
    const DropPlace place{dropFolder(), *m_clock};
    frame().runRounds(
        hostTexts(), kTimeLimitSeconds,
        [this] {
            resetDownload(m_display);
            m_counters.roundsKept = 0;
        },
        [this] { ++m_counters.messageCounter; },
        [this, &place] { return downloadRound(client(), m_display, m_counters, status(), place); });
}

} // namespace dovrik
