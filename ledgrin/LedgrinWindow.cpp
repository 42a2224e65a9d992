#include "LedgrinWindow.h"

#include "shell/AccountHandOver.h"
#include "shell/Look.h"
#include "shell/ProgramFiles.h"
#include "shell/ProgramStart.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

namespace ledgrin {

using namespace mailshell;

namespace {

// The grid's layout. The header texts end in a blank, where a sort puts its "+" or "-".
GridLayout gridLayout()
{
    GridLayout layout;
    layout.formatString = QStringLiteral(" >| >|< |< |< |< |< | > ");
    layout.columns = {
        {QStringLiteral("N° "), 3},         {QStringLiteral("Seq "), 4},           {QStringLiteral("NickName: "), 10},
        {QStringLiteral("E-Mail: "), 25},   {QStringLiteral("POP3 Server: "), 20}, {QStringLiteral("User:     "), 15},
        {QStringLiteral("PassWord: "), 10}, {QStringLiteral("Port: "), 6}};
    Q_ASSERT(layout.columns.size() == kColumnCount);
    return layout;
}

// The client area as designed, in twips.
constexpr int kClientWidth = 11880;
constexpr int kClientHeight = 8310;
constexpr int kGridLeft = 120, kGridTop = 1200;

} // namespace

LedgrinWindow::LedgrinWindow(const QString& folder, const QString& callerArguments, QWidget* parent)
    : QMainWindow(parent)
    , m_store(folder)
    , m_callerArguments(callerArguments)
    , m_showMessageBox([](QMessageBox& box) { box.exec(); })
{
    setObjectName(QStringLiteral("frm_Ledgrin"));
    applyWindowLook(this, QStringLiteral("ledgrin"));

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setMinimumSize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    frameRecords = new QGroupBox(QStringLiteral("Records Processed (Number)"), m_client);
    frameRecords->setGeometry(twipsRect(120, 120, 2415, 615));
    txt_Info1 = new QLineEdit(QStringLiteral("00 000"), frameRecords);
    txt_Info1->setObjectName(QStringLiteral("txt_Info1"));
    txt_Info1->setGeometry(twipsRect(120, 240, 615, 285));
    txt_Info1->setReadOnly(true);
    txt_Info1->setEnabled(false);
    txt_Info1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txt_Info1->setAccessibleName(frameRecords->title());
    // The designed frame is narrow for today's UI fonts: its caption gets a smaller size where the
    // window's would be cut, while the box keeps the window's font.
    QFont caption = font();
    while (QFontMetrics(caption).horizontalAdvance(frameRecords->title()) + 10 > frameRecords->width() &&
           caption.pointSizeF() > 6.5)
        caption.setPointSizeF(caption.pointSizeF() - 0.25);
    frameRecords->setFont(caption);
    txt_Info1->setFont(font());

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
    host.deleteTip = QStringLiteral("DELETE (To Delete Selected Record)");
    host.flagTip = QStringLiteral("FLAG (To Flag Selected Record)");
    host.unflagTip = QStringLiteral("UNFLAG (To UnFlag Selected Record)");
    host.maskedColumn = kPasswordColumn;
    recordGrid = new RecordGrid(m_client, host);
    recordGrid->setGridReset([this] { gridReset(); });
    MSFlexGrid1 = recordGrid->MSFlexGrid1;

    // The row of picture buttons: ADDITEM before the record grid's DELETE, FLAG and UNFLAG, then
    // TESTCONNECT and BACK, all on the same step.
    auto pictureButton = [this](const char* name, const char* picture, const char* tip, int left) {
        auto* b = new QPushButton(m_client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(left, 720, 375, 375));
        makePictureButton(b, QString::fromLatin1(picture), QString::fromLatin1(tip));
        b->setIconSize(b->size() - QSize(6, 6));
        return b;
    };
    cmd_ADDITEM = pictureButton("cmd_ADDITEM", "additem", "ADDITEM (To Add a new (blank) record)", 6360);
    cmd_TESTCONNECT = pictureButton("cmd_TESTCONNECT", "testconnect", "TESTCONNECT (test Connection)", 8280);
    cmd_BACK = pictureButton("cmd_BACK", "back", "lBACK (Returns information to caller)", 8760);

    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (LedgrinWindow::*action)()) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (action)
            connect(a, &QAction::triggered, this, action);
        return a;
    };
    MnuLoad = item(MnuFile, "MnuLoad", "Load", &LedgrinWindow::Load);
    MnuReSequence = item(MnuFile, "MnuReSequence", "ReSequence", &LedgrinWindow::ReSequence);
    MnuSave = item(MnuFile, "MnuSave", "Save", &LedgrinWindow::Save);
    MnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The account store can be neither emptied nor removed from the menu.
    MnuClear = item(MnuFile, "MnuClear", "Clear", nullptr);
    MnuClear->setEnabled(false);
    MnuKill = item(MnuFile, "MnuKill", "Kill", nullptr);
    MnuKill->setEnabled(false);
    // Explorer1, Explorer2 and Apps come between File and Grid.
    menuBar()->addMenu(recordGrid->MnuGrid);
    QMenu* body = recordGrid->MnuPOPB;
    MnuTestConnect = item(body, "MnuTestConnect", "TestConnect", &LedgrinWindow::TestConnect);
    MnuBACK = item(body, "MnuBACK", "Back", &LedgrinWindow::BACK);
    body->addSeparator();
    MnuCopy = item(body, "MnuCopy", "Copy Row", &LedgrinWindow::CopyRow);
    MnuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    MnuPaste = item(body, "MnuPaste", "Paste Row", &LedgrinWindow::PasteRow);
    MnuPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    connect(cmd_LOAD, &QPushButton::clicked, this, &LedgrinWindow::Load);
    connect(cmd_RESEQUENCE, &QPushButton::clicked, this, &LedgrinWindow::ReSequence);
    connect(cmd_SAVE, &QPushButton::clicked, this, &LedgrinWindow::Save);
    connect(cmd_ADDITEM, &QPushButton::clicked, this, &LedgrinWindow::ADDITEM);
    connect(cmd_TESTCONNECT, &QPushButton::clicked, this, &LedgrinWindow::TestConnect);
    connect(cmd_BACK, &QPushButton::clicked, this, &LedgrinWindow::BACK);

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

void LedgrinWindow::gridReset()
{
    recordGrid->resetLayout();
}

void LedgrinWindow::Load()
{
    tell({});
    gridReset();
    QByteArray bytes;
    if (FileResult read = m_store.read(bytes); !read) {
        txt_Info1->setText(QStringLiteral("0"));
        tell(read.error);
        return;
    }
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    setEnabled(false);
    txt_Info1->setText(QStringLiteral("0"));
    const qsizetype records = fillGrid(MSFlexGrid1->cells(), bytes, m_recordBuffer);
    txt_Info1->setText(QString::number(records));
    setEnabled(true);
    if (focused)
        focused->setFocus();
    QApplication::restoreOverrideCursor();
}

void LedgrinWindow::Save()
{
    recordGrid->EditCellEnd();
    tell({});
    if (FileResult saved = m_store.save(gridRecords(MSFlexGrid1->cells())); !saved)
        tell(saved.error + QStringLiteral("; the grid is as it was."));
}

void LedgrinWindow::ReSequence()
{
    recordGrid->EditCellEnd();
    resequence(MSFlexGrid1->cells());
}

void LedgrinWindow::ADDITEM()
{
    recordGrid->EditCellEnd();
    appendBlankRow(MSFlexGrid1->cells());
}

void LedgrinWindow::CopyRow()
{
    recordGrid->EditCellEnd();
    if (const auto row = rowSel())
        m_recordBuffer = rowRecord(MSFlexGrid1->cells(), *row);
}

void LedgrinWindow::PasteRow()
{
    recordGrid->EditCellEnd();
    if (const auto row = rowSel())
        setRowRecord(MSFlexGrid1->cells(), *row, m_recordBuffer);
}

void LedgrinWindow::TestConnect()
{
    recordGrid->EditCellEnd();
    const TestRows rows = testRows(recordGrid->selection());
    if (rows.last < rows.first)
        return;
    for (int row = rows.first; row <= rows.last && row < MSFlexGrid1->Rows(); ++row) {
        m_recordBuffer = rowRecord(MSFlexGrid1->cells(), row);
        // A tester that cannot start is passed over; the next row follows.
        (void)launchTester(hostTexts(m_recordBuffer));
    }
    recordGrid->setSelection(rows.restored);
}

void LedgrinWindow::BACK()
{
    recordGrid->EditCellEnd();
    if (m_callerArguments.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kTitle), QString::fromLatin1(kNoCallerText),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        m_showMessageBox(box);
        return;
    }
    const auto row = rowSel();
    if (!row)
        return;
    m_recordBuffer = rowRecord(MSFlexGrid1->cells(), *row);
    // A caller that has gone reaches nothing, without a report.
    (void)sendAccountBack(m_callerArguments, hostTexts(m_recordBuffer));
}

void LedgrinWindow::setMessageBoxShower(MessageBoxShower shower)
{
    m_showMessageBox = std::move(shower);
}

std::optional<int> LedgrinWindow::rowSel() const
{
    const int row = MSFlexGrid1->RowSel();
    if (row < MSFlexGrid1->FixedRows() || row >= MSFlexGrid1->Rows())
        return std::nullopt;
    return row;
}

QString LedgrinWindow::statusText() const
{
    return m_statusLine->text();
}

void LedgrinWindow::tell(const QString& failure)
{
    m_statusLine->setText(failure);
    m_statusLine->setToolTip(failure.isEmpty() ? QString() : plainToolTip(failure));
}

bool LedgrinWindow::eventFilter(QObject* watched, QEvent* event)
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

int runLedgrin(int argc, char** argv, const std::function<void(LedgrinWindow&)>& started)
{
    // Kept from the start: BACK reads it afresh each time, and a process's arguments never change.
    const QString arguments = argumentText(argc, argv);
    QApplication app(argc, argv);
    LedgrinWindow window(programFolder(), arguments);
    if (!startProgram(&window, QString::fromLatin1(kTitle)))
        return 0;
    window.Load();
    window.show();
    if (started)
        started(window);
    return app.exec();
}

} // namespace ledgrin
