#include "MailToolWindow.h"

#include "ui/shell/CloseThrough.h"

#include "core/files/FileLock.h"
#include "core/ipc/AccountHandOver.h"
#include "core/ipc/HandleReceiver.h"
#include "core/ipc/Probe.h"
#include "core/pop/PopClient.h"
#include "core/text/FieldText.h"
#include "ui/shell/CloseKey.h"
#include "ui/shell/Look.h"
#include "ui/shell/ProbeWindow.h"
#include "ui/shell/StatusLine.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mailshell {

StatusPresenter::StatusPresenter(std::function<void()> apply, int maxPerSecond)
    : m_apply(std::move(apply))
    , m_intervalMs(1000 / qMax(1, maxPerSecond))
{
}

void StatusPresenter::yield()
{
    if (!m_sinceApply.isValid() || m_sinceApply.elapsed() >= m_intervalMs)
        flush();
    QCoreApplication::processEvents();
}

void StatusPresenter::flush()
{
    m_apply();
    m_sinceApply.start();
}

// The window's side of a run's values: yields and the stop request reach the window, GO's state
// reaches the button at once.
class MailToolWindow::Status : public RunStatus {
public:
    explicit Status(MailToolWindow* window)
        : m_window(window)
    {
    }
    void yield() override { m_window->m_presenter.yield(); }
    bool stopRequested() const override { return m_window->m_closeAfterRun; }
    void show() override { m_window->m_presenter.flush(); }
    bool whileWaiting() override
    {
        m_window->m_presenter.flush();
        letCloseThrough();
        return stopRequested();
    }

protected:
    void goEnabledChanged(bool on) override { m_window->cmd_GO->setEnabled(on); }

private:
    MailToolWindow* m_window;
};

namespace {

// A mail tool's window is a window to screen readers, as the grid hosts' main windows are, not the
// plain pane a top-level QWidget is taken for.
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String("mailshell::MailToolWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

MailToolWindow::MailToolWindow(const Design& design, QWidget* parent)
    : QWidget(parent)
    , m_design(design)
    , m_status(std::make_unique<Status>(this))
    , m_presenter([this] { showStatus(); })
{
    [[maybe_unused]] static const bool factoryInstalled = (QAccessible::installFactory(accessibleWindow), true);
    setObjectName(design.objectName);
    PopClient1 = new PopClient(this);
    PopClient1->setObjectName(QStringLiteral("PopClient1"));
    m_frame = new RunFrame(*PopClient1, *m_status, design.answer, this);
    // Each round's report, for process tests (MAILSHELL_PROBE_FILE); nothing otherwise.
    if (Probe::reporting()) {
        m_frame->setAfterRound([this] {
            showStatus();
            probeReport(QStringLiteral("round"), this, true);
        });
    }

    hostFrame = new QGroupBox(QStringLiteral("Host"), this);
    hostGrid = new QGridLayout(hostFrame);
    const struct {
        QLineEdit** box;
        const char* name;
        const char* label;
        const char* initial;
    } boxes[] = {
        {&txt_Svr, "txt_Svr", "Server:", "pop.example.invalid"},
        {&txt_Usr, "txt_Usr", "Username:", "someone"},
        {&txt_Psw, "txt_Psw", "Password:", "password"},
        {&txt_Prt, "txt_Prt", "Port:", "110"},
    };
    int row = 0;
    for (const auto& entry : boxes) {
        auto* box = new QLineEdit(QString::fromLatin1(entry.initial), hostFrame);
        box->setObjectName(QString::fromLatin1(entry.name));
        auto* label = new QLabel(QString::fromLatin1(entry.label), hostFrame);
        makeFieldLabel(label, box);
        hostGrid->addWidget(label, row, 0);
        hostGrid->addWidget(box, row, 1);
        *entry.box = box;
        ++row;
    }
    makePasswordBox(txt_Psw);
    txt_Prt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    cmd_MGR = new QPushButton(hostFrame);
    cmd_MGR->setObjectName(QStringLiteral("cmd_MGR"));
    makeAccountButton(cmd_MGR, QStringLiteral("Get an account from the account manager"));
    cmd_MGR->setIconSize(QSize(24, 24));
    cmd_MGR->setFixedSize(36, 36);
    hostGrid->addWidget(cmd_MGR, 0, 2, row, 1, Qt::AlignCenter);
    // A missing or failing manager changes nothing here.
    connect(cmd_MGR, &QPushButton::clicked, this, [] { (void)startAccountManager(); });
    HandleReceiver::instance().attach(this, [this](int box, const QString& text) { receiveHostText(box, text); });

    cmd_GO = new QPushButton(design.goCaption, this);
    cmd_GO->setObjectName(QStringLiteral("cmd_GO"));
    makeGoButton(cmd_GO);
    connect(cmd_GO, &QPushButton::clicked, this, &MailToolWindow::onGo);

    lbl_StatusH = new StatusLine(this);
    lbl_StatusH->setObjectName(QStringLiteral("lbl_StatusH"));
    if (design.hasDetailLine) {
        lbl_StatusD = new StatusLine(this);
        lbl_StatusD->setObjectName(QStringLiteral("lbl_StatusD"));
    }
    lbl_StatusE = new StatusLine(this);
    lbl_StatusE->setObjectName(QStringLiteral("lbl_StatusE"));
    lbl_StatusE->setVisible(false);
    QSizePolicy keepPlace = lbl_StatusE->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    lbl_StatusE->setSizePolicy(keepPlace);
    // A screen reader reads a line's text, and hears each change of it; the name tells which line.
    for (QLabel* line : {lbl_StatusH, lbl_StatusD, lbl_StatusE}) {
        if (line) {
            makeStatusLine(line);
            describeByName(line);
        }
    }

    applyWindowLook(this, design.icon);
    addCloseKey(this);
}

MailToolWindow::~MailToolWindow()
{
    // The component and the frame hold references to the status object, a member that goes before
    // the window's children do: they go first, the component before the frame it reports to, so
    // that whatever the component does on its way out still finds the frame and the status.
    delete PopClient1;
    PopClient1 = nullptr;
    delete m_frame;
    m_frame = nullptr;
}

RunStatus& MailToolWindow::status()
{
    return *m_status;
}

void MailToolWindow::readAccountWords(QStringView argumentText, const std::optional<QString>& handedPassword)
{
    if (const auto host = mailshell::readAccountWords(argumentText)) {
        txt_Svr->setText(host->server);
        txt_Usr->setText(host->user);
        txt_Psw->setText(handedPassword.value_or(host->password));
        txt_Prt->setText(host->port);
    }
}

void MailToolWindow::receiveHostText(int box, const QString& text)
{
    QLineEdit* const boxes[] = {txt_Svr, txt_Usr, txt_Psw, txt_Prt};
    boxes[box]->setText(text);
    probeReport(QStringLiteral("settext"), this);
}

HostTexts MailToolWindow::hostTexts() const
{
    return {txt_Svr->text(), txt_Usr->text(), txt_Psw->text(), txt_Prt->text()};
}

void MailToolWindow::applyFrameStatus()
{
    const RunStatus& s = *m_status;
    // Server texts and names reach these lines: shown as visibleText() shows them.
    lbl_StatusH->setText(visibleText(s.statusH));
    if (lbl_StatusD)
        lbl_StatusD->setText(visibleText(s.statusD));
    lbl_StatusE->setText(visibleText(s.errorText));
    // An error line is shown only while it stands; it keeps its place in the window meanwhile.
    lbl_StatusE->setVisible(s.errorVisible);
}

void MailToolWindow::showStatus()
{
    applyFrameStatus();
    applyOwnStatus();
}

void MailToolWindow::stackControls(QWidget* programFrame)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(hostFrame);
    layout->addWidget(cmd_GO);
    layout->addWidget(programFrame);
    layout->addWidget(lbl_StatusH);
    layout->addWidget(lbl_StatusE);
}

void MailToolWindow::setDesignedSize(int width, int height)
{
    setFixedHeight(height);
    setMinimumWidth(width);
    setMaximumWidth(QWIDGETSIZE_MAX);
    resize(width, height);
}

CompanionMenus* MailToolWindow::addCompanionMenus(CompanionMenus::Setup setup)
{
    if (!setup.reportFailure) {
        setup.reportFailure = [this](const QString& failure) {
            status().errorText = failure;
            status().errorVisible = true;
            showStatus();
        };
    }
    if (!setup.lockWait) {
        // Outside a run, a close that hides the window ends a Clear's or Kill's wait (the file
        // stays as it was); during one, the run's own watch stands.
        setup.lockWait = [this] {
            if (m_frame->running())
                return m_status->whileWaiting();
            const bool shown = isVisible();
            letCloseThrough();
            return shown && !isVisible();
        };
    }
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    auto* menus = new CompanionMenus(bar, nullptr, std::move(setup));
    layout()->setMenuBar(bar);
    if (minimumHeight() == maximumHeight())
        setFixedHeight(height() + bar->sizeHint().height());
    return menus;
}

void MailToolWindow::onGo()
{
    if (m_frame->running())
        return;
    // GO loses the focus while it is disabled for the run; it gets it back for the next press.
    const bool goHadFocus = cmd_GO->hasFocus();
    {
        // A wait for a log's lock lets the window's events through, as the wait for the server does.
        const ScopedLockWaitWatch lockWait([this] { return m_status->whileWaiting(); });
        go();
    }
    showStatus();
    if (goHadFocus && cmd_GO->isEnabled())
        cmd_GO->setFocus();
    if (m_closeAfterRun)
        QTimer::singleShot(0, this, &QWidget::close);
}

void MailToolWindow::tellAtStart(const QString& text)
{
    status().errorText = text;
    status().errorVisible = true;
    showStatus();
}

void MailToolWindow::closeEvent(QCloseEvent* event)
{
    if (m_frame->running()) {
        // The run finishes the message at hand, disconnects normally, and then the window closes;
        // a wait that the server draws out ends within a second (PopClient::setWaitWatch).
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace mailshell
