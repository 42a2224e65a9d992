#include "PindleWindow.h"

#include "ui/shell/Look.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pindle {

using namespace mailshell;

PindleWindow::PindleWindow(QWidget* parent)
    : MailToolWindow({QStringLiteral("frm_Pindle"), QStringLiteral("pindle"), QStringLiteral("GO (Connect/Disconnect)"),
                      kTimeLimitSeconds, NoticeAnswer::TextOnly, false},
                     parent)
{
    processingFrame = new QGroupBox(QStringLiteral("Processing"), this);
    auto* figures = new QGridLayout(processingFrame);
    const struct {
        QLineEdit** box;
        const char* name;
        const char* label;
    } boxes[] = {{&txt_MB_Nb, "txt_MB_Nb", "MB_Nb:"}, {&txt_MB_Sz, "txt_MB_Sz", "MB_Sz:"}};
    int row = 0;
    for (const auto& entry : boxes) {
        auto* box = new QLineEdit(processingFrame);
        box->setObjectName(QString::fromLatin1(entry.name));
        makeNumberBox(box);
        auto* label = new QLabel(QString::fromLatin1(entry.label), processingFrame);
        makeFieldLabel(label, box);
        figures->addWidget(label, row, 0);
        figures->addWidget(box, row, 1);
        *entry.box = box;
        ++row;
    }

    stackControls(processingFrame);
    setDesignedSize(320, 330);
    // "Glimm" is no program of the suite: it runs when one of that name is found.
    menus = addCompanionMenus(
        mailToolMenus(false, {QStringLiteral("MnuGlimm"), QStringLiteral("Glimm"), QStringLiteral("Glimm")}));
    applyOwnStatus();
}

void PindleWindow::go()
{
    bool connected = false;
    frame().run(
        hostTexts(), kTimeLimitSeconds, [this] { resetFigures(m_figures); },
        [this, &connected] {
            connected = true;
            showFigures(client(), m_figures);
        });
    m_securityText = securityText(client().security(), connected);
}

void PindleWindow::applyOwnStatus()
{
    txt_MB_Nb->setText(m_figures.messageCount);
    txt_MB_Sz->setText(m_figures.mailboxSize);
    lbl_StatusH->setToolTip(m_securityText.isEmpty() ? QString() : plainToolTip(m_securityText));
}

} // namespace pindle
