#include "GlimmetWindow.h"

#include "CsvExport.h"
#include "LogLoad.h"
#include "QueryPanel.h"
#include "core/ipc/Probe.h"
#include "core/text/NumberPattern.h"
#include "ui/shell/Look.h"
#include "ui/shell/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <optional>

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

GridHostWindow::Design design()
{
    GridHostWindow::Design d;
    d.objectName = "frm_Glimmet";
    d.icon = "glimmet";
    d.counterTitle = QStringLiteral("Files Processed (Number/Size)");
    d.counters = {
        {"txt_Info1", "00 000", QStringLiteral("Files Processed (Number)"), twipsRect(120, 240, 615, 285)},
        {"txt_Info2", "00 000 000 000", QStringLiteral("Files Processed (Size)"), twipsRect(840, 240, 1215, 285)}};
    d.grid.layout = gridLayout();
    d.grid.deleteTip = QStringLiteral("DELETE (To Delete Selected Messages Contents)");
    d.grid.flagTip = QStringLiteral("FLAG (To Flag Selected Messages)");
    d.grid.unflagTip = QStringLiteral("UNFLAG (To UnFlag Selected Messages)");
    return d;
}

} // namespace

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

void probeGrid(const GlimmetWindow& window)
{
    if (!Probe::reporting())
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
    Probe::append(lines);
}

GlimmetWindow::GlimmetWindow(const QString& folder, QWidget* parent)
    : GridHostWindow(design(), parent)
    , m_log(folder)
    , m_folder(folder)
{
    frameFiles = counterFrame;
    txt_Info1 = counterBoxes[0];
    txt_Info2 = counterBoxes[1];
    recordGrid->setGridReset([this] { gridReset(); });

    MnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    auto item = [this](const char* name, const char* caption, void (GlimmetWindow::*action)()) {
        QAction* a = MnuFile->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    MnuLoad = item("MnuLoad", "&Load", &GlimmetWindow::Load);
    MnuSave = item("MnuSave", "&Save", &GlimmetWindow::Save);
    MnuReSequence = item("MnuReSequence", "&ReSequence", &GlimmetWindow::ReSequence);
    menuBar()->addMenu(recordGrid->MnuGrid);
    // After Kill the Load creates the log again, empty.
    CompanionMenus::Setup setup = gridHostMenus(
        folder, m_log.files().logName(), [this] { Load(); }, [this](const QString& failure) { tell(failure); });
    // The sweeper's log lock, as for Load and Save.
    setup.logLock = true;
    setup.lockWaitMs = kLockWaitMs;
    setup.lockWait = lockWaitThatCloseEnds();
    menus = new CompanionMenus(menuBar(), MnuFile, std::move(setup), recordGrid->MnuGrid);

    // The questions asked of the log: a menu of their own and a panel beside the grid, hidden
    // until asked for, so that the designed window stays as it is.
    QStringList titles;
    for (const GridColumn& column : gridLayout().columns)
        titles << columnTitle(column.header);
    questions = new QueryPanel(MSFlexGrid1, titles, this);
    addDockWidget(Qt::RightDockWidgetArea, questions);
    questions->hide();
    questions->installEventFilter(this);
    statusBar()->addPermanentWidget(questions->lbl_RowsShown);
    // Before Grid, which stays the menu bar's last menu.
    MnuBounces = new QMenu(QStringLiteral("&Bounces"), this);
    MnuBounces->setObjectName(QStringLiteral("MnuBounces"));
    menuBar()->insertMenu(recordGrid->MnuGrid->menuAction(), MnuBounces);
    auto bounceItem = [this](const char* name, const QString& caption, const QKeySequence& keys, auto action) {
        QAction* a = MnuBounces->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    MnuFind = bounceItem("MnuFind", QStringLiteral("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        questions->showTab(QueryPanel::FindTab);
        questions->txt_Find->selectAll();
    });
    MnuFindNext = bounceItem("MnuFindNext", QStringLiteral("Find &Next"), QKeySequence(Qt::Key_F3),
                             [this] { questions->findNext(); });
    MnuFindPrevious = bounceItem("MnuFindPrevious", QStringLiteral("Find &Previous"),
                                 QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { questions->findPrevious(); });
    MnuBounces->addSeparator();
    MnuFilter = bounceItem("MnuFilter", QStringLiteral("F&ilter..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
                           [this] { questions->showTab(QueryPanel::FindTab, questions->cbo_FilterColumn); });
    MnuClearFilter =
        bounceItem("MnuClearFilter", QStringLiteral("&Clear Filter"), {}, [this] { questions->clearFilter(); });
    MnuBounces->addSeparator();
    MnuAddresses = bounceItem("MnuAddresses", QStringLiteral("Bounced &Addresses"), {},
                              [this] { questions->showTab(QueryPanel::AddressesTab); });
    MnuPicture = bounceItem("MnuPicture", QStringLiteral("Bounces &Over Time"), {},
                            [this] { questions->showTab(QueryPanel::PictureTab); });
    MnuBounces->addSeparator();
    MnuExportAddresses = bounceItem("MnuExportAddresses", QStringLiteral("&Export Addresses as CSV..."), {},
                                    &GlimmetWindow::exportAddresses);
    MnuExportRows = bounceItem("MnuExportRows", QStringLiteral("Export &Shown Rows as CSV..."), {},
                               &GlimmetWindow::exportShownRows);
    MnuExportReport = bounceItem("MnuExportReport", QStringLiteral("Export the Bounce &Report as CSV..."), {},
                                 &GlimmetWindow::exportReport);
    MnuExportToRemove = bounceItem("MnuExportToRemove", QStringLiteral("Export Addresses to Re&move..."), {},
                                   &GlimmetWindow::exportToRemove);
    connect(questions, &QueryPanel::exportAddressesChosen, this, &GlimmetWindow::exportAddresses);
    connect(questions, &QueryPanel::exportShownRowsChosen, this, &GlimmetWindow::exportShownRows);
    connect(questions, &QueryPanel::exportReportChosen, this, &GlimmetWindow::exportReport);
    connect(questions, &QueryPanel::exportToRemoveChosen, this, &GlimmetWindow::exportToRemove);
    m_chooseFile = [this](const QString& caption, const QString& suggested) -> ExportChoice {
        const QString forSpreadsheets = QStringLiteral("CSV for spreadsheets (*.csv)");
        const QString exact = QStringLiteral("CSV, texts exactly as they are (*.csv)");
        QString chosen = forSpreadsheets;
        const QString path = QFileDialog::getSaveFileName(this, caption, suggested,
                                                          forSpreadsheets + QStringLiteral(";;") + exact, &chosen);
        return {path, chosen == exact ? CsvForm::Exact : CsvForm::Spreadsheet};
    };

    // What the bounce report beside the log held at the last Load: not a failure, so not in the
    // status line of failures but beside it.
    lbl_ReportState = new QLabel(this);
    lbl_ReportState->setObjectName(QStringLiteral("lbl_ReportState"));
    lbl_ReportState->setAccessibleDescription(QStringLiteral("lbl_ReportState"));
    lbl_ReportState->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(lbl_ReportState);

    connect(cmd_LOAD, &QPushButton::clicked, this, &GlimmetWindow::Load);
    connect(cmd_RESEQUENCE, &QPushButton::clicked, this, &GlimmetWindow::ReSequence);
    connect(cmd_SAVE, &QPushButton::clicked, this, &GlimmetWindow::Save);

    gridReset();
    resize(sizeHint());
}

bool GlimmetWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Before the window lays the panel out: the window still has its size without it.
    if (watched == questions && event->type() == QEvent::Show && !questions->isFloating())
        placePanel();
    return GridHostWindow::eventFilter(watched, event);
}

void GlimmetWindow::placePanel()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size() - frameExtra(this);
    const QSize panel = questions->wholeSize();
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const QSize without = size();
    const bool beside = without.width() + separator + panel.width() <= room.width();
    const Qt::DockWidgetArea area = beside ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea;
    if (dockWidgetArea(questions) != area)
        addDockWidget(area, questions);
    if (beside)
        resize(without.width() + separator + panel.width(), without.height());
    else
        resize(without.width(), std::min(room.height(), without.height() + separator + panel.height()));
    keepOnScreen(this);
    resizeDocks({questions}, {beside ? panel.width() : panel.height()}, beside ? Qt::Horizontal : Qt::Vertical);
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
    // The log's lock is taken here, before the steps.
    std::optional<LogLoad> taken;
    waitingForLock(LockWait::CloseEnds, [&] { taken.emplace(m_log, m_dates, m_loadPace); });
    LogLoad& load = *taken;
    const bool over = runInSteps(
        QStringLiteral("Loading %1").arg(QDir::toNativeSeparators(m_log.path())),
        [&load](const QDeadlineTimer& deadline) { return load.step(deadline); }, [&load] { return load.permille(); });
    if (!over) {
        tell(QStringLiteral("Load cancelled: the grid is as it was."));
        return;
    }
    gridReset();
    for (QLineEdit* box : {txt_Info1, txt_Info2})
        box->setText(QStringLiteral("0"));
    if (!load.status()) {
        tell(load.status().error);
        return;
    }
    const LoadCounts counts = load.apply(MSFlexGrid1->cells());
    if (counts.records > 0) {
        txt_Info1->setText(QString::number(counts.records));
        txt_Info2->setText(formatNumber(counts.sizeTotal, QString::fromLatin1(kSizePattern)));
    }
    questions->reapplyFilter();
    loadReport();
}

void GlimmetWindow::loadReport()
{
    mailshell::ReportContents report;
    bool present = false;
    FileResult read;
    waitingForLock(LockWait::CloseEnds, [&] { read = m_log.readReport(report, present); });
    const QString name = m_log.files().reportName();
    QString note;
    if (!read)
        note = read.error;
    else if (!present)
        note = QStringLiteral("No bounce report (%1) beside the log").arg(name);
    else if (report.unreadable > 0)
        note = QStringLiteral("%1: %2 lines could not be read; %3 rows shown")
                   .arg(name)
                   .arg(report.unreadable)
                   .arg(report.rows.size());
    else
        note = QStringLiteral("%1: %2 rows").arg(name).arg(report.rows.size());
    questions->setReport(std::move(report.rows));
    // Beside the status line of failures, which stays the log's own.
    lbl_ReportState->setText(note);
}

void GlimmetWindow::exportReport()
{
    exportFile(QStringLiteral("Export the bounce report"), QStringLiteral("bounce-report.csv"),
               [this](CsvForm form, QString& what) {
                   const auto& rows = questions->reportRows();
                   what = QStringLiteral("%1 report rows").arg(rows.size());
                   return reportCsv(rows, form);
               });
}

void GlimmetWindow::exportToRemove()
{
    exportFile(
        QStringLiteral("Export the addresses to remove"), QStringLiteral("addresses-to-remove.txt"),
        [this](CsvForm, QString& what) {
            const QByteArray list = addressesToRemove(questions->reportRows());
            what = QStringLiteral("%1 addresses to remove").arg(list.count('\n'));
            return list;
        },
        false);
}

void GlimmetWindow::Save()
{
    tell({});
    FileResult saved;
    waitingForLock(LockWait::CloseAfter, [&] { saved = m_log.save(gridRecords(MSFlexGrid1->cells())); });
    if (!saved)
        tell(saved.error + QStringLiteral("; the grid is as it was."));
}

void GlimmetWindow::exportAddresses()
{
    exportFile(QStringLiteral("Export the bounced addresses"), QStringLiteral("bounced-addresses.csv"),
               [this](CsvForm form, QString& what) {
                   const AddressListModel& list = questions->upToDateAddresses();
                   what = QStringLiteral("%1 addresses").arg(list.rowCount());
                   return addressListCsv(list, form);
               });
}

void GlimmetWindow::exportShownRows()
{
    exportFile(QStringLiteral("Export the shown rows"), QStringLiteral("shown-rows.csv"),
               [this](CsvForm form, QString& what) {
                   const GridModel& cells = MSFlexGrid1->cells();
                   what = QStringLiteral("%1 rows").arg(cells.shownRowCount(1, cells.rowCount() - 1));
                   return shownRowsCsv(cells, form);
               });
}

void GlimmetWindow::exportFile(const QString& caption, const QString& name,
                               const std::function<QByteArray(CsvForm, QString&)>& csv, bool csvForm)
{
    const ExportChoice choice = m_chooseFile(caption, QDir(m_folder).filePath(name));
    if (choice.path.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(choice.path);
    QString what;
    if (FileResult written = replaceFile(choice.path, csv(choice.form, what)); !written) {
        tell(QStringLiteral("Cannot export to %1: %2").arg(path, written.error));
        return;
    }
    if (!csvForm) {
        tell(QStringLiteral("Saved %1 to %2.").arg(what, path));
        return;
    }
    tell(QStringLiteral("Saved %1 to %2 (%3).")
             .arg(what, path,
                  choice.form == CsvForm::Exact ? QStringLiteral("texts exactly as they are")
                                                : QStringLiteral("for spreadsheets")));
}

void GlimmetWindow::ReSequence()
{
    FlexGrid* grid = MSFlexGrid1;
    for (int row = grid->FixedRows(); row < grid->Rows(); ++row)
        grid->cells().setBytes(row, 1, QByteArray::number(row));
}

} // namespace glimmet
