#include "ui/grid/GridHostWindow.h"

#include "core/files/FileLock.h"
#include "core/text/FieldText.h"
#include "ui/grid/FlexGrid.h"
#include "ui/shell/CloseKey.h"
#include "ui/shell/CloseThrough.h"
#include "ui/shell/Look.h"
#include "ui/shell/StatusLine.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace mailshell {

namespace {

// The client area and the grid's place as designed, in twips.
constexpr int kClientWidth = 11880;
constexpr int kClientHeight = 8310;
constexpr int kGridLeft = 120, kGridTop = 1200, kGridWidth = 11655, kGridHeight = 6975;
// The fewest data rows a shrunk grid still shows.
constexpr int kFewestRows = 3;

// The client area: of the designed size, and able to shrink to what keeps every control above the
// grid whole and a few rows of the grid in view, so that the window fits a small screen (the grid
// scrolls).
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* grid = nullptr;

    QSize sizeHint() const override { return {twipsToPixels(kClientWidth), twipsToPixels(kClientHeight)}; }
    QSize minimumSizeHint() const override
    {
        const int margin = twipsToPixels(kGridLeft);
        int right = 0;
        for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != grid && !child->isHidden())
                right = std::max(right, child->geometry().right() + 1);
        const int rowHeight = grid ? grid->fontMetrics().height() + 3 : 16;
        const int gridHeight = (kFewestRows + 1) * rowHeight + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        return {right + margin, twipsToPixels(kGridTop) + gridHeight + margin};
    }
};

} // namespace

GridHostWindow::GridHostWindow(const Design& design, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QString::fromLatin1(design.objectName));
    applyWindowLook(this, QString::fromLatin1(design.icon));
    addCloseKey(this);

    auto* client = new ClientArea(this);
    m_client = client;
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    counterFrame = new QGroupBox(design.counterTitle, m_client);
    counterFrame->setGeometry(twipsRect(120, 120, 2415, 615));
    for (const Counter& counter : design.counters) {
        auto* box = new QLineEdit(QString::fromLatin1(counter.designText), counterFrame);
        box->setObjectName(QString::fromLatin1(counter.name));
        box->setGeometry(counter.place);
        box->setReadOnly(true);
        box->setEnabled(false);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setAccessibleName(counter.accessibleName);
        counterBoxes << box;
    }
    // The designed frame is narrow for today's UI fonts: its caption gets a smaller size where the
    // window's would be cut, while the boxes keep the window's font.
    QFont caption = font();
    while (QFontMetrics(caption).horizontalAdvance(counterFrame->title()) + 10 > counterFrame->width() &&
           caption.pointSizeF() > 6.5)
        caption.setPointSizeF(caption.pointSizeF() - 0.25);
    counterFrame->setFont(caption);
    for (QLineEdit* box : counterBoxes)
        box->setFont(font());

    auto button = [this](const char* name, const char* text, const QColor& colour, int top) {
        auto* b = new QPushButton(QString::fromLatin1(text), m_client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(2640, top, 2055, 255));
        makeColourButton(b, colour);
        return b;
    };
    cmd_LOAD = button("cmd_LOAD", "LOAD", look::loadButton, 120);
    cmd_RESEQUENCE = button("cmd_RESEQUENCE", "RESEQUENCE", look::resequenceButton, 480);
    cmd_SAVE = button("cmd_SAVE", "SAVE", look::saveButton, 840);

    recordGrid = new RecordGrid(m_client, design.grid);
    MSFlexGrid1 = recordGrid->MSFlexGrid1;
    connect(recordGrid, &RecordGrid::editRefused, this, &GridHostWindow::tell);
    client->grid = MSFlexGrid1;
    // Tab follows the layout: the file buttons top to bottom, the arrow cross, the row's picture
    // buttons left to right, then the grid below them.
    const RecordGrid& g = *recordGrid;
    const QList<QWidget*> order{cmd_LOAD, cmd_RESEQUENCE, cmd_SAVE,     g.cmd_UP,   g.cmd_LT,     g.cmd_HO,
                                g.cmd_RT, g.cmd_DN,       g.cmd_DELETE, g.cmd_FLAG, g.cmd_UNFLAG, MSFlexGrid1};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    statusBar()->setObjectName(QStringLiteral("statusBar"));
    // A line of its own, not the bar's passing message, which the menus' status tips would wipe.
    m_statusLine = new StatusLine(statusBar());
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    describeByName(m_statusLine);
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_statusLine, 1);
    const QColor pink = look::statusLine;
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar { background-color: rgb(%1, %2, %3); }")
                                   .arg(pink.red())
                                   .arg(pink.green())
                                   .arg(pink.blue()));
    statusBar()->setSizeGripEnabled(true);

    // The progress of a long piece of work, and the button that stops it, shown only meanwhile.
    pBarWork = new QProgressBar(statusBar());
    pBarWork->setObjectName(QStringLiteral("pBarWork"));
    pBarWork->setRange(0, 1000);
    pBarWork->setTextVisible(true);
    pBarWork->setFormat(QStringLiteral("%p %"));
    pBarWork->setAccessibleName(QStringLiteral("Progress"));
    pBarWork->setFixedWidth(twipsToPixels(2055));
    // Dark text on a light bar and on the green of LOAD, whatever the desktop's palette.
    const QColor done = look::loadButton;
    pBarWork->setStyleSheet(QStringLiteral("QProgressBar { background-color: white; color: black; border: 1px solid "
                                           "black; text-align: center; }"
                                           "QProgressBar::chunk { background-color: rgb(%1, %2, %3); }")
                                .arg(done.red())
                                .arg(done.green())
                                .arg(done.blue()));
    pBarWork->hide();
    statusBar()->addPermanentWidget(pBarWork);
    cmd_CANCEL = new QPushButton(QStringLiteral("Cancel"), statusBar());
    cmd_CANCEL->setObjectName(QStringLiteral("cmd_CANCEL"));
    const QString stops = QStringLiteral("Stops the Load; the grid stays as it was (Escape)");
    cmd_CANCEL->setAccessibleDescription(stops);
    cmd_CANCEL->setToolTip(stops);
    cmd_CANCEL->hide();
    statusBar()->addPermanentWidget(cmd_CANCEL);
    connect(cmd_CANCEL, &QPushButton::clicked, this, [this] { m_stopAsked = true; });
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this, [this] { m_stopAsked = true; });
}

QString GridHostWindow::statusText() const
{
    return m_statusLine->text();
}

void GridHostWindow::tell(const QString& failure)
{
    // A text too long for the bar ends in "…"; the tooltip gives the whole text.
    m_statusLine->setText(visibleText(failure));
    m_statusLine->setToolTip(failure.isEmpty() ? QString() : plainToolTip(m_statusLine->text()));
}

void GridHostWindow::announceStatus()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent heard(m_statusLine, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&heard);
}

void GridHostWindow::tellAtStart(const QString& text)
{
    const QString standing = statusText();
    tell(standing.isEmpty() ? text : standing + QStringLiteral("; ") + text);
}

void GridHostWindow::loadFile(const std::function<FileResult(QByteArray&)>& read,
                              const std::function<void(const QByteArray&)>& fill)
{
    tell({});
    recordGrid->resetLayout();
    const auto zeroCounters = [this] {
        for (QLineEdit* box : counterBoxes)
            box->setText(QStringLiteral("0"));
    };
    QByteArray bytes;
    if (FileResult done = read(bytes); !done) {
        // Nothing was read: the counters say so beside the empty grid.
        zeroCounters();
        tell(done.error);
        return;
    }
    zeroCounters();
    runInSteps(
        {},
        [&](const QDeadlineTimer&) {
            fill(bytes);
            return true;
        },
        [] { return 1000; });
}

bool GridHostWindow::runInSteps(const QString& what, const std::function<bool(const QDeadlineTimer&)>& step,
                                const std::function<int()>& permille)
{
    if (m_working)
        return false;
    recordGrid->EditCellEnd();
    QElapsedTimer clock;
    clock.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    // Everything but the status bar takes no input (a Save chosen now would write the grid over
    // the file being read); the menus' shortcuts go with their menu bar.
    QList<QPointer<QWidget>> disabled;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != statusBar() && child->isEnabled()) {
            child->setEnabled(false);
            disabled << child;
        }
    }
    m_working = true;
    m_stopAsked = false;
    bool shown = false;
    bool over = false;
    // The window repaints once before the work begins.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (!m_stopAsked) {
        const QDeadlineTimer slice(m_pace.sliceMs);
        do
            over = step(slice);
        while (!over && !slice.hasExpired());
        if (over)
            break;
        if (!shown && clock.elapsed() >= m_pace.progressAfterMs) {
            shown = true;
            // Started before its window was shown (the first Load), the window comes now.
            if (!isVisible())
                show();
            tell(QStringLiteral("%1: Escape or Cancel stops it.").arg(what));
            pBarWork->setAccessibleName(what);
            pBarWork->show();
            cmd_CANCEL->show();
            cmd_CANCEL->setFocus(Qt::OtherFocusReason);
            m_stopKey->setEnabled(true);
            QApplication::changeOverrideCursor(Qt::BusyCursor);
        }
        if (shown) {
            pBarWork->setValue(permille());
            // Input now too: what reaches the window goes to Cancel, Escape or a close.
            QCoreApplication::processEvents();
        } else {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    m_working = false;
    m_stopKey->setEnabled(false);
    pBarWork->hide();
    cmd_CANCEL->hide();
    if (shown)
        tell({});
    for (const QPointer<QWidget>& child : disabled)
        if (child)
            child->setEnabled(true);
    if (focused)
        focused->setFocus();
    QApplication::restoreOverrideCursor();
    if (m_closeAsked) {
        m_closeAsked = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    return over;
}

void GridHostWindow::waitingForLock(LockWait how, const std::function<void()>& work)
{
    const ScopedLockWaitWatch watch(how == LockWait::CloseEnds ? lockWaitThatCloseEnds() : [] {
        letCloseThrough();
        return false;
    });
    const bool held = std::exchange(m_holdClose, m_holdClose || how == LockWait::CloseAfter);
    work();
    m_holdClose = held;
    if (!m_holdClose && !m_working && m_closeAsked) {
        m_closeAsked = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

std::function<bool()> GridHostWindow::lockWaitThatCloseEnds()
{
    return [this] {
        const bool shown = isVisible();
        letCloseThrough();
        return shown && !isVisible();
    };
}

void GridHostWindow::closeEvent(QCloseEvent* event)
{
    // A close while work runs stops it, and one during a Save's wait waits for the Save; the window
    // closes once the work is over.
    if (m_working || m_holdClose) {
        m_stopAsked = m_working;
        m_closeAsked = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool GridHostWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The grid keeps its designed place and grows and shrinks with the window.
    if (watched == m_client && event->type() == QEvent::Resize) {
        const QRect designed = twipsRect(kGridLeft, kGridTop, kGridWidth, kGridHeight);
        const int rightMargin = twipsToPixels(kClientWidth) - designed.right();
        const int bottomMargin = twipsToPixels(kClientHeight) - designed.bottom();
        MSFlexGrid1->setGeometry(designed.left(), designed.top(),
                                 std::max(1, m_client->width() - designed.left() - rightMargin),
                                 std::max(1, m_client->height() - designed.top() - bottomMargin));
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace mailshell
