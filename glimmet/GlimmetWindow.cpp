#include "GlimmetWindow.h"

#include "shell/Look.h"
#include "text/NumberPattern.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

namespace glimmet {

using namespace mailshell;

namespace {

// The grid's layout. The header texts end in a blank, where a sort puts its "+" or "-".
GridLayout gridLayout()
{
    GridLayout layout;
    layout.formatString = QStringLiteral(" >| >| >|< |< |< |< |< |< |< |< |< ");
    layout.columns = {
        {QStringLiteral("N° "), 3},        {QStringLiteral("Seq "), 4},     {QStringLiteral("Size: "), 7},
        {QStringLiteral("Subject: "), 25}, {QStringLiteral("Date: "), 25},  {QStringLiteral("From: "), 25},
        {QStringLiteral("To: "), 25},      {QStringLiteral("To_In: "), 25}, {QStringLiteral("Sub_In: "), 25},
        {QStringLiteral("LL: "), 3},       {QStringLiteral("GMT: "), 15},   {QStringLiteral("LCL: "), 15}};
    Q_ASSERT(layout.columns.size() == kColumnCount);
    return layout;
}
const char kSizePattern[] = "# ### ### ##0";

// The client area as designed, in twips.
constexpr int kClientWidth = 11880;
constexpr int kClientHeight = 8310;
constexpr int kGridLeft = 120, kGridTop = 1200;

} // namespace

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

void probeGrid(const GlimmetWindow& window)
{
    const QString path = qEnvironmentVariable("MAILSHELL_PROBE_FILE");
    if (path.isEmpty())
        return;
    const FlexGrid* grid = window.MSFlexGrid1;
    QByteArray lines;
    for (int row = 0; row < grid->Rows(); ++row) {
        QStringList fields{QStringLiteral("grid"), QString::number(row)};
        for (int col = 0; col < grid->Cols(); ++col)
            fields << grid->TextMatrix(row, col);
        lines += fields.join(u'\t').toUtf8() + '\n';
    }
    lines += "loaded\n";
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(lines);
}

GlimmetWindow::GlimmetWindow(const QString& folder, QWidget* parent)
    : QMainWindow(parent)
    , m_log(folder)
{
    setObjectName(QStringLiteral("frm_Glimmet"));
    applyWindowLook(this, QStringLiteral("glimmet"));

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setMinimumSize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    frameFiles = new QGroupBox(QStringLiteral("Files Processed (Number/Size)"), m_client);
    frameFiles->setGeometry(twipsRect(120, 120, 2415, 615));
    auto counter = [this](const char* name, const char* design, const char* accessibleName, const QRect& place) {
        auto* box = new QLineEdit(QString::fromLatin1(design), frameFiles);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(place);
        box->setReadOnly(true);
        box->setEnabled(false);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setAccessibleName(QString::fromLatin1(accessibleName));
        return box;
    };
    txt_Info1 = counter("txt_Info1", "00 000", "Files Processed (Number)", twipsRect(120, 240, 615, 285));
    txt_Info2 = counter("txt_Info2", "00 000 000 000", "Files Processed (Size)", twipsRect(840, 240, 1215, 285));
    // The designed frame is narrow for today's UI fonts: its caption gets a smaller size where the
    // window's would be cut, while the boxes keep the window's font.
    QFont caption = font();
    while (QFontMetrics(caption).horizontalAdvance(frameFiles->title()) + 10 > frameFiles->width() &&
           caption.pointSizeF() > 6.5)
        caption.setPointSizeF(caption.pointSizeF() - 0.25);
    frameFiles->setFont(caption);
    txt_Info1->setFont(font());
    txt_Info2->setFont(font());

    auto button = [this](const char* name, const char* caption, const QColor& colour, int top) {
        auto* b = new QPushButton(QString::fromLatin1(caption), m_client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(2640, top, 2055, 255));
        makeColourButton(b, colour);
        return b;
    };
    cmd_LOAD = button("cmd_LOAD", "LOAD", look::loadButton, 120);
    cmd_RESEQUENCE = button("cmd_RESEQUENCE", "RESEQUENCE", look::resequenceButton, 480);
    cmd_SAVE = button("cmd_SAVE", "SAVE", look::saveButton, 840);

    RecordGridHost host;
    host.layout = gridLayout();
    host.deleteTip = QStringLiteral("DELETE (To Delete Selected Messages Contents)");
    host.flagTip = QStringLiteral("FLAG (To Flag Selected Messages)");
    host.unflagTip = QStringLiteral("UNFLAG (To UnFlag Selected Messages)");
    recordGrid = new RecordGrid(m_client, host);
    recordGrid->setGridReset([this] { gridReset(); });
    MSFlexGrid1 = recordGrid->MSFlexGrid1;

    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    auto item = [this](const char* name, const char* caption, void (GlimmetWindow::*action)()) {
        QAction* a = MnuFile->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    MnuLoad = item("MnuLoad", "Load", &GlimmetWindow::Load);
    MnuSave = item("MnuSave", "Save", &GlimmetWindow::Save);
    MnuReSequence = item("MnuReSequence", "ReSequence", &GlimmetWindow::ReSequence);
    menuBar()->addMenu(recordGrid->MnuGrid);
    // After Kill the Load creates the log again, empty.
    CompanionMenus::Setup setup = gridHostMenus(
        folder, QStringLiteral("Skelby.log"), [this] { Load(); }, [this](const QString& failure) { tell(failure); });
    // The sweeper's log lock, as for Load and Save.
    setup.logLock = true;
    setup.lockWaitMs = kLockWaitMs;
    menus = new CompanionMenus(menuBar(), MnuFile, std::move(setup), recordGrid->MnuGrid);
    connect(cmd_LOAD, &QPushButton::clicked, this, &GlimmetWindow::Load);
    connect(cmd_RESEQUENCE, &QPushButton::clicked, this, &GlimmetWindow::ReSequence);
    connect(cmd_SAVE, &QPushButton::clicked, this, &GlimmetWindow::Save);

    statusBar()->setObjectName(QStringLiteral("statusBar"));
    // A line of its own, not the bar's passing message, which the menus' status tips would wipe.
    m_statusLine = new QLabel(statusBar());
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_statusLine, 1);
    const QColor pink = look::statusLine;
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar { background-color: rgb(%1, %2, %3); }")
                                   .arg(pink.red())
                                   .arg(pink.green())
                                   .arg(pink.blue()));
    statusBar()->setSizeGripEnabled(true);

    gridReset();
    resize(sizeHint());
}

void GlimmetWindow::startUp(const QTimeZone& zone, const QLocale& locale)
{
    m_dates.LocalOffsetInit(zone);
    m_dates.MonthTablesInit(locale);
    Load();
}

void GlimmetWindow::gridReset()
{
    recordGrid->resetLayout();
}

void GlimmetWindow::Load()
{
    tell({});
    gridReset();
    QByteArray bytes;
    if (FileResult read = m_log.read(bytes); !read) {
        // Nothing was read: the counters say so beside the empty grid.
        txt_Info1->setText(QStringLiteral("0"));
        txt_Info2->setText(QStringLiteral("0"));
        tell(read.error);
        return;
    }
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    setEnabled(false);
    txt_Info1->setText(QStringLiteral("0"));
    txt_Info2->setText(QStringLiteral("0"));
    const LoadCounts counts = fillGrid(MSFlexGrid1->cells(), bytes, m_dates);
    if (counts.records > 0) {
        txt_Info1->setText(QString::number(counts.records));
        txt_Info2->setText(formatNumber(counts.sizeTotal, QString::fromLatin1(kSizePattern)));
    }
    setEnabled(true);
    if (focused)
        focused->setFocus();
    QApplication::restoreOverrideCursor();
}

void GlimmetWindow::Save()
{
    tell({});
    if (FileResult saved = m_log.save(gridRecords(MSFlexGrid1->cells())); !saved)
        tell(saved.error + QStringLiteral("; the grid is as it was."));
}

void GlimmetWindow::ReSequence()
{
    FlexGrid* grid = MSFlexGrid1;
    for (int row = grid->FixedRows(); row < grid->Rows(); ++row)
        grid->cells().setBytes(row, 1, QByteArray::number(row));
}

QString GlimmetWindow::statusText() const
{
    return m_statusLine->text();
}

void GlimmetWindow::tell(const QString& failure)
{
    m_statusLine->setText(failure);
    m_statusLine->setToolTip(failure.isEmpty() ? QString() : plainToolTip(failure));
}

bool GlimmetWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The grid keeps its designed place and grows with the window.
    if (watched == m_client && event->type() == QEvent::Resize) {
        const QRect designed = twipsRect(kGridLeft, kGridTop, 11655, 6975);
        const int rightMargin = twipsToPixels(kClientWidth) - designed.right();
        const int bottomMargin = twipsToPixels(kClientHeight) - designed.bottom();
        MSFlexGrid1->setGeometry(designed.left(), designed.top(),
                                 std::max(designed.width(), m_client->width() - designed.left() - rightMargin),
                                 std::max(designed.height(), m_client->height() - designed.top() - bottomMargin));
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace glimmet
