#include "PurgerWindow.h"

#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "ui/shell/Look.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace purgers {

using namespace mailshell;

namespace {

// A box of the "Processing" frame with its caption label to its left (the box's name without
// "txt_" and with a colon).
QLineEdit* addBox(QGridLayout* grid, QWidget* frame, const QString& name, int row, int column)
{
    auto* box = new QLineEdit(frame);
    box->setObjectName(name);
    makeNumberBox(box);
    auto* label = new QLabel(name.mid(4) + u':', frame);
    makeFieldLabel(label, box);
    grid->addWidget(label, row, column);
    grid->addWidget(box, row, column + 1);
    return box;
}

void showText(QLineEdit* box, const QString& text)
{
    if (box->text() != text)
        box->setText(text);
}

} // namespace

PurgerWindow::PurgerWindow(const PurgerSettings& settings, QWidget* parent)
    : MailToolWindow({QString::fromLatin1(settings.window), QString::fromLatin1(settings.icon),
                      QStringLiteral("GO (Connect/Vask/Disconnect)"), settings.timeLimitSeconds, NoticeAnswer::TextOnly,
                      true},
                     parent)
    , m_settings(settings)
    , m_log(QString(), kPurgeLogLockWaitMs)
{
    // The purge shows each message's size: the sizes come behind the login's STAT.
    client().setListAhead(true);
    processingFrame = new QGroupBox(QStringLiteral("Processing"), this);
    auto* grid = new QGridLayout(processingFrame);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    txt_MB_Nb = addBox(grid, processingFrame, QStringLiteral("txt_MB_Nb"), 0, 0);
    if (settings.capped) {
        // The operator's maximum: editable, also during a run (a change counts from the next run).
        txt_MB_Nb_M = addBox(grid, processingFrame, QStringLiteral("txt_MB_Nb_M"), 0, 2);
        txt_MB_Nb_M->setReadOnly(false);
        txt_MB_Nb_M->setText(QStringLiteral("1 000"));
    }
    txt_MB_Sz = addBox(grid, processingFrame, QStringLiteral("txt_MB_Sz"), 1, 0);
    pbarDownload = new QProgressBar(processingFrame);
    pbarDownload->setObjectName(QStringLiteral("pbarDownload"));
    makePercentBar(pbarDownload, QStringLiteral("Messages tried"));
    pbarDownload->setFixedHeight(12);
    grid->addWidget(pbarDownload, 2, 0, 1, 4);
    txt_Msg_No = addBox(grid, processingFrame, QStringLiteral("txt_Msg_N°"), 3, 0);
    txt_Msg_Sz = addBox(grid, processingFrame, QStringLiteral("txt_Msg_Sz"), 3, 2);
    grid->addWidget(lbl_StatusD, 4, 0, 1, 4);
    for (QLineEdit* box : {txt_MB_Nb, txt_MB_Nb_M, txt_MB_Sz, txt_Msg_No, txt_Msg_Sz})
        if (box)
            box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000 000 000 0")) + 16);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    stackControls(processingFrame);
    ensurePolished();
    setDesignedSize(400, sizeHint().height());
    applyOwnStatus();
}

void PurgerWindow::go()
{
    std::optional<int> maximum;
    if (m_settings.capped) {
        // Read once, as the run starts: one that is not a number from 0 to 32 767 starts no run.
        const Maximum typed = readMaximum(txt_MB_Nb_M->text());
        if (!typed.value) {
            status().statusD = typed.reason;
            return;
        }
        maximum = typed.value;
    }
    m_log.setPath(ownLogPath());
    frame().run(
        hostTexts(), m_settings.timeLimitSeconds, [this] { resetPurge(m_display); },
        [this, maximum] { purge(client(), m_display, status(), m_log, maximum); });
}

void PurgerWindow::applyOwnStatus()
{
    showText(txt_MB_Nb, m_display.mailboxCount);
    showText(txt_MB_Sz, m_display.mailboxSize);
    showText(txt_Msg_No, m_display.msgNumber);
    showText(txt_Msg_Sz, m_display.msgSize);
    showPercent(pbarDownload, m_display.bar);
}

} // namespace purgers
