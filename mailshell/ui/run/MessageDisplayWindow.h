#pragma once

#include "MailToolWindow.h"
#include "core/run/MessageDisplay.h"

class QGroupBox;
class QLineEdit;
class QProgressBar;

namespace mailshell {

// The window of the mail tools that go through a mailbox message by message (the sweeper and the
// downloader): the Host frame, GO, the "Processing" frame with the mailbox figures, pBarMB, the
// message display with its labels, pBarMsg and the detail line, then the status and error lines.
// The boxes and bars follow the values in display(), which the program's run writes.
class MessageDisplayWindow : public MailToolWindow {
    Q_OBJECT
public:
    // What the two bars measure, for screen readers ("Messages swept").
    struct BarNames {
        QString mailbox; // pBarMB
        QString message; // pBarMsg
    };
    MessageDisplayWindow(const Design& design, const BarNames& bars, QWidget* parent = nullptr);

    // The values the run writes; the boxes follow them.
    const MailboxDisplay& display() const { return m_display; }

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
    void applyOwnStatus() override;

    MailboxDisplay m_display;
};

} // namespace mailshell
