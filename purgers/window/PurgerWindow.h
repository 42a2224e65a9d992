#pragma once

#include "Purge.h"
#include "core/run/RunLog.h"
#include "ui/run/MailToolWindow.h"

class QGroupBox;
class QLineEdit;
class QProgressBar;

namespace purgers {

// frm_Quassel and frm_Quorvel, the mailbox purgers, one window with two settings: the Host frame,
// GO, the "Processing" frame with the mailbox figures (and Quorvel's maximum txt_MB_Nb_M),
// pbarDownload, the number and size of the message being deleted and the detail line, then the
// status and error lines. No menus. GO deletes the messages 1 to N and logs one line per message
// tried to the program's own log (its executable's name and ".log"), holding the log's lock
// ("<log>.lock" beside it) for each line, as the console program's purge does.
class PurgerWindow : public mailshell::MailToolWindow {
    Q_OBJECT
public:
    explicit PurgerWindow(const PurgerSettings& settings, QWidget* parent = nullptr);

    const PurgerSettings& settings() const { return m_settings; }
    // The values the run writes; the boxes follow them.
    const PurgeDisplay& display() const { return m_display; }
    // The log of the current or last run.
    const mailshell::RunLog& log() const { return m_log; }

    QGroupBox* processingFrame = nullptr;
    QLineEdit* txt_MB_Nb = nullptr;
    QLineEdit* txt_MB_Nb_M = nullptr; // Quorvel only
    QLineEdit* txt_MB_Sz = nullptr;
    QProgressBar* pbarDownload = nullptr;
    QLineEdit* txt_Msg_No = nullptr; // "txt_Msg_N°"
    QLineEdit* txt_Msg_Sz = nullptr;

protected:
    void go() override;
    void applyOwnStatus() override;

private:
    PurgerSettings m_settings;
    PurgeDisplay m_display;
    mailshell::RunLog m_log;
};

} // namespace purgers
