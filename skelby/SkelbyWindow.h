#pragma once

#include "SweepLog.h"
#include "Sweep.h"
#include "run/MailToolWindow.h"

class QGroupBox;
class QLineEdit;
class QProgressBar;

namespace skelby {

// frm_Skelby, the bounce sweeper: the Host frame, GO, the "Processing" frame with the mailbox
// display, the message display and both bars, and the status lines. GO sweeps the mailbox into
// "Skelby.log" in the program folder.
class SkelbyWindow : public mailshell::MailToolWindow {
    Q_OBJECT
public:
    explicit SkelbyWindow(QWidget* parent = nullptr);

    // The log this window writes: the program's own log (see mailshell::ownLogPath), taken at
    // each GO.
    QString logPath() const;
    // The log of the current or last run.
    const SweepLog& log() const { return m_log; }
    // The values the run writes; the boxes follow them.
    const SweepDisplay& display() const { return m_display; }
    // Test seam: how long a run waits for the log lock.
    void setLockWait(int ms) { m_log = SweepLog({}, ms); }

    QGroupBox* processingFrame = nullptr;
    QLineEdit* txt_MB_Nb = nullptr;
    QLineEdit* txt_MB_Sz = nullptr;
    QLineEdit* txt_Msg_LLM = nullptr;
    QProgressBar* pBarMB = nullptr;
    QLineEdit* txt_Msg_No = nullptr; // "txt_Msg_N°"
    QLineEdit* txt_Msg_Siz = nullptr;
    QLineEdit* txt_Msg_LL = nullptr;
    QLineEdit* txt_Msg_Sub = nullptr;
    QLineEdit* txt_Msg_Dat = nullptr;
    QLineEdit* txt_Msg_Fro = nullptr;
    QLineEdit* txt_Msg_To = nullptr;
    QLineEdit* txt_Msg_To_In = nullptr;
    QLineEdit* txt_Msg_Sub_In = nullptr;
    QProgressBar* pBarMsg = nullptr;

protected:
    void go() override;
    void applyOwnStatus() override;

private:
    SweepDisplay m_display;
    SweepLog m_log;
};

} // namespace skelby
