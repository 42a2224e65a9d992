#pragma once

#include "Sweep.h"
#include "SweepLog.h"
#include "ui/run/MessageDisplayWindow.h"

namespace skelby {

// frm_Skelby, the bounce sweeper: the Host frame, GO, the "Processing" frame with the mailbox
// display, the message display and both bars, and the status lines. GO sweeps the mailbox into
// "Skelby.log" in the program folder.
class SkelbyWindow : public mailshell::MessageDisplayWindow {
    Q_OBJECT
public:
    explicit SkelbyWindow(QWidget* parent = nullptr);

    // The log this window writes: the program's own log (see mailshell::ownLogPath), taken at
    // each GO.
    QString logPath() const;
    // The log of the current or last run.
    const SweepLog& log() const { return m_log; }
    // Test seam: how long a run waits for the log lock.
    void setLockWait(int ms) { m_log = SweepLog(ms); }

    // File (Clear, Kill of the log), Explorer1, Explorer2 and Apps (NotePad, Glimmet, ScanMail).
    mailshell::CompanionMenus* menus = nullptr;

protected:
    void go() override;

private:
    SweepLog m_log;
};

} // namespace skelby
