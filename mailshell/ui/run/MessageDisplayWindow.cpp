#include "MessageDisplayWindow.h"

#include "core/text/FieldText.h"
#include "ui/shell/Look.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace mailshell {

namespace {

// A box of the "Processing" frame, read-only to the operator, with its caption label to its left
// (the box's name without "txt_" and with a colon).
QLineEdit* addBox(QGridLayout* grid, QWidget* frame, const QString& name, int row, int column, int span, bool number)
{
    auto* box = new QLineEdit(frame);
    box->setObjectName(name);
    box->setReadOnly(true);
    if (number)
        makeNumberBox(box);
    auto* label = new QLabel(name.mid(4) + u':', frame);
    makeFieldLabel(label, box);
    grid->addWidget(label, row, column);
    grid->addWidget(box, row, column + 1, 1, span);
    return box;
}

QProgressBar* addBar(QGridLayout* grid, QWidget* frame, const QString& name, const QString& accessible, int row)
{
    auto* bar = new QProgressBar(frame);
    bar->setObjectName(name);
    makePercentBar(bar, accessible);
    bar->setFixedHeight(12);
    grid->addWidget(bar, row, 0, 1, 6);
    return bar;
}

void showText(QLineEdit* box, const QString& text)
{
    if (box->text() == text)
        return;
    box->setText(text);
    box->setCursorPosition(0); // a long text shows its beginning
}

void showField(QLineEdit* box, const QByteArray& bytes)
{
    const QString text = fieldText(bytes);
    const QString shown = visibleText(text);
    if (box->text() == shown)
        return;
    showText(box, shown);
    box->setToolTip(text.isEmpty() ? QString() : plainToolTip(text));
}

} // namespace

MessageDisplayWindow::MessageDisplayWindow(const Design& design, const BarNames& bars, QWidget* parent)
    : MailToolWindow(design, parent)
{
    processingFrame = new QGroupBox(QStringLiteral("Processing"), this);
    auto* grid = new QGridLayout(processingFrame);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    txt_MB_Nb = addBox(grid, processingFrame, QStringLiteral("txt_MB_Nb"), 0, 0, 1, true);
    txt_MB_Sz = addBox(grid, processingFrame, QStringLiteral("txt_MB_Sz"), 0, 2, 1, true);
    txt_Msg_LLM = addBox(grid, processingFrame, QStringLiteral("txt_Msg_LLM"), 0, 4, 1, true);
    pBarMB = addBar(grid, processingFrame, QStringLiteral("pBarMB"), bars.mailbox, 1);
    txt_Msg_No = addBox(grid, processingFrame, QStringLiteral("txt_Msg_N°"), 2, 0, 1, true);
    txt_Msg_Siz = addBox(grid, processingFrame, QStringLiteral("txt_Msg_Siz"), 2, 2, 1, true);
    txt_Msg_LL = addBox(grid, processingFrame, QStringLiteral("txt_Msg_LL"), 2, 4, 1, true);
    const std::pair<QLineEdit**, const char*> texts[] = {
        {&txt_Msg_Sub, "txt_Msg_Sub"}, {&txt_Msg_Dat, "txt_Msg_Dat"},     {&txt_Msg_Fro, "txt_Msg_Fro"},
        {&txt_Msg_To, "txt_Msg_To"},   {&txt_Msg_To_In, "txt_Msg_To_In"}, {&txt_Msg_Sub_In, "txt_Msg_Sub_In"},
    };
    int row = 3;
    for (const auto& [box, name] : texts)
        *box = addBox(grid, processingFrame, QString::fromLatin1(name), row++, 0, 5, false);
    pBarMsg = addBar(grid, processingFrame, QStringLiteral("pBarMsg"), bars.message, row++);
    grid->addWidget(lbl_StatusD, row, 0, 1, 6);
    // Each number box is wide enough for its largest usual figure; the size boxes get the room.
    const std::pair<QLineEdit*, const char*> widest[] = {
        {txt_MB_Nb, "32 767"},  {txt_MB_Sz, "000 000 000 0"}, {txt_Msg_LLM, "000"},
        {txt_Msg_No, "32 767"}, {txt_Msg_Siz, "0 000 000 0"}, {txt_Msg_LL, "000"},
    };
    for (const auto& [box, text] : widest)
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) + 16);
    grid->setColumnStretch(3, 1);

    stackControls(processingFrame);
    // As high as the controls need in the suite's look, the error line's place included.
    ensurePolished();
    setDesignedSize(480, sizeHint().height());

    // The initial texts, until the first run resets them.
    applyOwnStatus();
}

void MessageDisplayWindow::applyOwnStatus()
{
    const MessageDisplay& m = m_display.message;
    showText(txt_MB_Nb, m_display.mailboxCount);
    showText(txt_MB_Sz, m_display.mailboxSize);
    showText(txt_Msg_LLM, m.lineLimit);
    showPercent(pBarMB, m_display.mailboxBar);
    showText(txt_Msg_No, m.number);
    showText(txt_Msg_Siz, m.size);
    showText(txt_Msg_LL, m.bodyLines);
    showField(txt_Msg_Sub, m.subject);
    showField(txt_Msg_Dat, m.date);
    showField(txt_Msg_Fro, m.from);
    showField(txt_Msg_To, m.to);
    showField(txt_Msg_To_In, m.toIn);
    showField(txt_Msg_Sub_In, m.subIn);
    showPercent(pBarMsg, m.bar);
}

} // namespace mailshell
