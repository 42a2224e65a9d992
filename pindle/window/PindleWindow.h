#pragma once

#include "PindleRun.h"
#include "ui/run/MailToolWindow.h"

class QLineEdit;
class QGroupBox;

namespace pindle {

// frm_Pindle, the connection tester: the Host frame, GO, the two figures and the status lines.
class PindleWindow : public mailshell::MailToolWindow {
    Q_OBJECT
public:
    explicit PindleWindow(QWidget* parent = nullptr);

    QGroupBox* processingFrame = nullptr;
    QLineEdit* txt_MB_Nb = nullptr;
    QLineEdit* txt_MB_Sz = nullptr;
    // File (Clear and Kill, never enabled), Explorer1, Explorer2 and Apps (NotePad, Glimm,
    // ScanMail).
    mailshell::CompanionMenus* menus = nullptr;

protected:
    void go() override;
    void applyOwnStatus() override;

private:
    Figures m_figures;
    QString m_securityText;
};

} // namespace pindle
