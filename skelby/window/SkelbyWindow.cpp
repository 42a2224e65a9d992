#include "SkelbyWindow.h"

#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"

namespace skelby {

using namespace mailshell;

SkelbyWindow::SkelbyWindow(QWidget* parent)
    : MessageDisplayWindow({QStringLiteral("frm_Skelby"), QStringLiteral("skelby"),
                            QStringLiteral("GO (Connect/Vask/Disconnect)"), kTimeLimitSeconds,
                            NoticeAnswer::DisconnectFirst, true},
                           {QStringLiteral("Messages swept"), QStringLiteral("Lines examined")}, parent)
{
    // The sweep reads each message's size: the sizes come behind the login's STAT.
    client().setListAhead(true);
    // The log's records must be on disk before the notice's QUIT makes the deletions final.
    frame().setBeforeNoticeDisconnect([this] { return bool(m_log.sync()); });

    CompanionMenus::Setup setup =
        mailToolMenus(true, {QStringLiteral("MnuGlimmet"), QStringLiteral("Glimmet"), QStringLiteral("Glimmet")});
    // Clear and Kill wait for the log lock like every append, so none of them cuts into a record.
    setup.logLock = true;
    setup.lockWaitMs = SweepLog::kLockWaitMs;
    menus = addCompanionMenus(std::move(setup));
}

QString SkelbyWindow::logPath() const
{
    return BounceFiles::own().logPath();
}

void SkelbyWindow::go()
{
    m_log.setFiles(BounceFiles::own());
    frame().run(
        hostTexts(), kTimeLimitSeconds, [this] { resetSweep(m_display); },
        [this] { sweep(client(), m_display, status(), m_log); });
}

} // namespace skelby
