#include "QueryPanel.h"

#include "BarChart.h"
#include "BounceLog.h"
#include "core/text/FieldText.h"
#include "ui/grid/FlexGrid.h"
#include "ui/shell/Look.h"
#include "ui/shell/StatusLine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmet {

using mailshell::FlexGrid;
using mailshell::GridModel;

namespace {

QLabel* fieldLabel(const QString& caption, QWidget* buddy)
{
    auto* label = new QLabel(caption);
    mailshell::makeFieldLabel(label, buddy);
    return label;
}

// A caption over a table, its buddy, in plain text (the table keeps its own accessible name).
QLabel* captionOf(const QString& caption, QWidget* buddy)
{
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    return label;
}

QLabel* noteLine(const char* name)
{
    auto* label = new mailshell::InfoLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    mailshell::describeByName(label);
    return label;
}

QPushButton* button(const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

template <class Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A table of one line of text a row, without row numbers, its last column taking the room left.
void compactRows(QTableView* table)
{
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setStretchLastSection(true);
}

// Column widths in average characters, the last column taking the rest.
void setColumnWidths(QTableView* table, std::initializer_list<int> characters)
{
    int col = 0;
    for (int width : characters)
        table->setColumnWidth(col++, table->fontMetrics().averageCharWidth() * width);
}

// A read-only table of figures, its rows picked whole.
QTableWidget* figuresTable(const char* name, const QStringList& titles)
{
    auto* table = named(new QTableWidget(0, int(titles.size())), name);
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    compactRows(table);
    return table;
}

} // namespace

QueryPanel::QueryPanel(FlexGrid* grid, const QStringList& columnTitles, QWidget* parent)
    : QDockWidget(QStringLiteral("Find, Filter and Figures"), parent)
    , m_grid(grid)
    , m_columnTitles(columnTitles)
{
    setObjectName(QStringLiteral("dock_Questions"));
    // Beside the grid, or under it where the screen has no room beside (GlimmetWindow).
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    lbl_RowsShown = noteLine("lbl_RowsShown");
    lbl_RowsShown->setWordWrap(false);
    lbl_RowsShown->setAccessibleDescription(QStringLiteral("lbl_RowsShown"));

    tabs = named(new QTabWidget, "tab_Questions");
    tabs->addTab(findPage(), QStringLiteral("Fin&d && Filter"));
    tabs->addTab(addressesPage(), QStringLiteral("Addre&sses"));
    tabs->addTab(picturePage(), QStringLiteral("&Picture"));
    tabs->addTab(figuresPage(), QStringLiteral("F&igures"));
    // On a small screen the panel is smaller than its pages, which then scroll: it never pushes
    // its window off the screen.
    auto* scroll = named(new QScrollArea, "scroll_Questions");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(tabs);
    setWidget(scroll);

    // The grid's changes are gathered, then the tab on show follows them once.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &QueryPanel::refresh);
    connect(tabs, &QTabWidget::currentChanged, m_refresh, qOverload<>(&QTimer::start));
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            m_refresh->start();
    });
    GridModel& cells = m_grid->cells();
    connect(&cells, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Flags, sort marks and N° change no figure: only To_In, Sub_In and GMT of data rows do.
        if (to.row() >= 1 && from.column() <= kGmtColumn && to.column() >= kToInColumn)
            gridChanged(false);
    });
    connect(&cells, &QAbstractItemModel::rowsInserted, this, [this] { gridChanged(true); });
    connect(&cells, &QAbstractItemModel::rowsRemoved, this, [this] { gridChanged(true); });
    connect(&cells, &QAbstractItemModel::modelReset, this, [this] { gridChanged(true); });
    connect(&cells, &GridModel::hiddenRowsChanged, this, [this] { gridChanged(true); });
    countRows();
}

QWidget* QueryPanel::findPage()
{
    auto* page = new QWidget;
    auto* findBox = named(new QGroupBox(QStringLiteral("Find")), "frameFind");
    txt_Find = named(new QLineEdit, "txt_Find");
    txt_Find->setClearButtonEnabled(true);
    cmd_FindNext = button("cmd_FindNext", QStringLiteral("&Next"));
    cmd_FindPrevious = button("cmd_FindPrevious", QStringLiteral("Pre&vious"));
    chk_MatchCase = named(new QCheckBox(QStringLiteral("&Match case")), "chk_MatchCase");
    lbl_FindNote = noteLine("lbl_FindNote");
    auto* findForm = new QFormLayout;
    findForm->addRow(fieldLabel(QStringLiteral("&Look for:"), txt_Find), txt_Find);
    auto* findButtons = new QHBoxLayout;
    findButtons->addWidget(cmd_FindNext);
    findButtons->addWidget(cmd_FindPrevious);
    findButtons->addWidget(chk_MatchCase);
    findButtons->addStretch();
    auto* findLayout = new QVBoxLayout(findBox);
    findLayout->addLayout(findForm);
    findLayout->addLayout(findButtons);
    findLayout->addWidget(lbl_FindNote);
    connect(txt_Find, &QLineEdit::returnPressed, this, &QueryPanel::findNext);
    connect(cmd_FindNext, &QPushButton::clicked, this, &QueryPanel::findNext);
    connect(cmd_FindPrevious, &QPushButton::clicked, this, &QueryPanel::findPrevious);

    auto* filterBox = named(new QGroupBox(QStringLiteral("Filter (show only the rows that pass)")), "frameFilter");
    cbo_FilterColumn = named(new QComboBox, "cbo_FilterColumn");
    cbo_FilterColumn->addItem(QStringLiteral("Any column"), RecordFilter::kAnyColumn);
    for (int col = 0; col < m_columnTitles.size(); ++col)
        cbo_FilterColumn->addItem(m_columnTitles[col], col);
    cbo_FilterRule = named(new QComboBox, "cbo_FilterRule");
    using Rule = RecordFilter::Rule;
    cbo_FilterRule->addItem(QStringLiteral("contains"), int(Rule::Contains));
    cbo_FilterRule->addItem(QStringLiteral("does not contain"), int(Rule::DoesNotContain));
    cbo_FilterRule->addItem(QStringLiteral("has the address"), int(Rule::HasAddress));
    cbo_FilterRule->addItem(QStringLiteral("has an address at the domain"), int(Rule::HasDomain));
    cbo_FilterRule->addItem(QStringLiteral("has no address"), int(Rule::HasNoAddress));
    txt_FilterText = named(new QLineEdit, "txt_FilterText");
    txt_FilterText->setClearButtonEnabled(true);
    chk_FilterFrom = named(new QCheckBox(QStringLiteral("Fr&om GMT day:")), "chk_FilterFrom");
    chk_FilterTo = named(new QCheckBox(QStringLiteral("&To GMT day:")), "chk_FilterTo");
    auto dateBox = [](const char* name, const QString& accessibleName) {
        auto* box = named(new QDateEdit(QDate::currentDate()), name);
        box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        box->setCalendarPopup(true);
        box->setEnabled(false);
        box->setAccessibleName(accessibleName);
        return box;
    };
    dat_FilterFrom = dateBox("dat_FilterFrom", QStringLiteral("From GMT day"));
    dat_FilterTo = dateBox("dat_FilterTo", QStringLiteral("To GMT day"));
    connect(chk_FilterFrom, &QCheckBox::toggled, dat_FilterFrom, &QWidget::setEnabled);
    connect(chk_FilterTo, &QCheckBox::toggled, dat_FilterTo, &QWidget::setEnabled);
    connect(cbo_FilterRule, &QComboBox::currentIndexChanged, this, [this] {
        txt_FilterText->setEnabled(cbo_FilterRule->currentData().toInt() != int(RecordFilter::Rule::HasNoAddress));
    });
    cmd_FilterApply = button("cmd_FilterApply", QStringLiteral("Appl&y"));
    cmd_FilterClear = button("cmd_FilterClear", QStringLiteral("Clea&r"));
    lbl_Shown = noteLine("lbl_Shown");
    lbl_Shown->setAccessibleDescription(QStringLiteral("lbl_Shown"));
    auto* filterForm = new QFormLayout;
    filterForm->addRow(fieldLabel(QStringLiteral("&Column:"), cbo_FilterColumn), cbo_FilterColumn);
    filterForm->addRow(fieldLabel(QStringLiteral("R&ule:"), cbo_FilterRule), cbo_FilterRule);
    filterForm->addRow(fieldLabel(QStringLiteral("&With:"), txt_FilterText), txt_FilterText);
    filterForm->addRow(chk_FilterFrom, dat_FilterFrom);
    filterForm->addRow(chk_FilterTo, dat_FilterTo);
    auto* filterButtons = new QHBoxLayout;
    filterButtons->addWidget(cmd_FilterApply);
    filterButtons->addWidget(cmd_FilterClear);
    filterButtons->addStretch();
    auto* filterLayout = new QVBoxLayout(filterBox);
    filterLayout->addLayout(filterForm);
    filterLayout->addLayout(filterButtons);
    filterLayout->addWidget(lbl_Shown);
    connect(txt_FilterText, &QLineEdit::returnPressed, this, &QueryPanel::applyFilter);
    connect(cmd_FilterApply, &QPushButton::clicked, this, &QueryPanel::applyFilter);
    connect(cmd_FilterClear, &QPushButton::clicked, this, &QueryPanel::clearFilter);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(findBox);
    layout->addWidget(filterBox);
    layout->addStretch();
    return page;
}

QWidget* QueryPanel::addressesPage()
{
    auto* page = new QWidget;
    lbl_AddressSummary = noteLine("lbl_AddressSummary");
    lbl_AddressSummary->setAccessibleDescription(QStringLiteral("lbl_AddressSummary"));
    cmd_ShowWithoutAddress = button("cmd_ShowWithoutAddress", QStringLiteral("Show t&hem"));
    cmd_ShowWithoutAddress->setAccessibleName(QStringLiteral("Show the records without an address"));
    addresses = new AddressListModel(this);
    tbl_Addresses = named(new QTableView, "tbl_Addresses");
    tbl_Addresses->setAccessibleName(QStringLiteral("Bounced addresses"));
    tbl_Addresses->setModel(addresses);
    tbl_Addresses->setSortingEnabled(true);
    tbl_Addresses->sortByColumn(AddressListModel::RecordsColumn, Qt::DescendingOrder);
    tbl_Addresses->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_Addresses->setSelectionMode(QAbstractItemView::SingleSelection);
    tbl_Addresses->setWordWrap(false);
    compactRows(tbl_Addresses);
    setColumnWidths(tbl_Addresses, {28, 11, 20, 20});
    tbl_Addresses->setToolTip(QStringLiteral("Double-click or Enter: show that address's records"));
    cmd_ExportAddresses = button("cmd_ExportAddresses", QStringLiteral("Save list as &CSV..."));
    cmd_ExportRows = button("cmd_ExportRows", QStringLiteral("Save shown &rows as CSV..."));
    connect(cmd_ShowWithoutAddress, &QPushButton::clicked, this, &QueryPanel::filterToRecordsWithoutAddress);
    connect(tbl_Addresses, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { filterToAddress(index.row()); });
    connect(cmd_ExportAddresses, &QPushButton::clicked, this, &QueryPanel::exportAddressesChosen);
    connect(cmd_ExportRows, &QPushButton::clicked, this, &QueryPanel::exportShownRowsChosen);

    // The bounce report's addresses, shown instead of To_In's while there is a report.
    cbo_Kind = named(new QComboBox, "cbo_Kind");
    cbo_Kind->addItem(QStringLiteral("every kind"), QString());
    for (const char* kind : {"hard", "soft", "refused", "complaint", "auto-reply", "delayed", "delivered", "unknown"})
        cbo_Kind->addItem(QString::fromLatin1(kind), QString::fromLatin1(kind));
    reportAddresses = new ReportAddressModel(this);
    tbl_ReportAddresses = named(new QTableView, "tbl_ReportAddresses");
    tbl_ReportAddresses->setAccessibleName(QStringLiteral("Addresses in the bounce report"));
    tbl_ReportAddresses->setModel(reportAddresses);
    tbl_ReportAddresses->setSortingEnabled(true);
    tbl_ReportAddresses->sortByColumn(ReportAddressModel::BouncesColumn, Qt::DescendingOrder);
    tbl_ReportAddresses->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_ReportAddresses->setSelectionMode(QAbstractItemView::SingleSelection);
    tbl_ReportAddresses->setWordWrap(false);
    compactRows(tbl_ReportAddresses);
    setColumnWidths(tbl_ReportAddresses, {28, 10, 10, 14, 10, 20});
    tbl_ReportAddresses->hide();
    cmd_ExportReport = button("cmd_ExportReport", QStringLiteral("Sa&ve the report as CSV..."));
    cmd_ExportToRemove = button("cmd_ExportToRemove", QStringLiteral("Save addresses to r&emove..."));
    cmd_ExportToRemove->setToolTip(QStringLiteral("The hard addresses, one per line"));
    connect(cbo_Kind, &QComboBox::currentIndexChanged, this, &QueryPanel::refreshReport);
    connect(cmd_ExportReport, &QPushButton::clicked, this, &QueryPanel::exportReportChosen);
    connect(cmd_ExportToRemove, &QPushButton::clicked, this, &QueryPanel::exportToRemoveChosen);

    auto* top = new QHBoxLayout;
    top->addWidget(lbl_AddressSummary, 1);
    top->addWidget(cmd_ShowWithoutAddress);
    auto* kinds = new QFormLayout;
    kinds->addRow(fieldLabel(QStringLiteral("&Kind:"), cbo_Kind), cbo_Kind);
    auto* exports = new QHBoxLayout;
    exports->addWidget(cmd_ExportAddresses);
    exports->addWidget(cmd_ExportRows);
    exports->addStretch();
    auto* reportExports = new QHBoxLayout;
    reportExports->addWidget(cmd_ExportReport);
    reportExports->addWidget(cmd_ExportToRemove);
    reportExports->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(kinds);
    layout->addWidget(tbl_Addresses, 1);
    layout->addWidget(tbl_ReportAddresses, 1);
    layout->addLayout(exports);
    layout->addLayout(reportExports);
    return page;
}

QWidget* QueryPanel::picturePage()
{
    auto* page = new QWidget;
    cbo_Period = named(new QComboBox, "cbo_Period");
    cbo_Period->addItem(QStringLiteral("day, week or month, as the dates span"), -1);
    cbo_Period->addItem(QStringLiteral("day"), int(Period::Day));
    cbo_Period->addItem(QStringLiteral("week"), int(Period::Week));
    cbo_Period->addItem(QStringLiteral("month"), int(Period::Month));
    connect(cbo_Period, &QComboBox::currentIndexChanged, this, [this] {
        m_figuresStale = true;
        refresh();
    });
    lbl_PeriodTitle = noteLine("lbl_PeriodTitle");
    chart_Periods = named(new BarChart(Qt::Vertical, QStringLiteral("Bounces per period")), "chart_Periods");
    chart_Periods->setToolTip(QStringLiteral("Click a bar: show that period's records"));
    auto* domainTitle = noteLine("lbl_DomainTitle");
    domainTitle->setText(QStringLiteral("The domains that bounce most (click a bar: show its records)"));
    chart_Domains = named(new BarChart(Qt::Horizontal, QStringLiteral("Bounces per domain")), "chart_Domains");
    for (BarChart* chart : {chart_Periods, chart_Domains})
        chart->setEmptyText(QStringLiteral("No shown record has one."));
    lbl_FiguresNote = noteLine("lbl_FiguresNote");
    lbl_KindTitle = noteLine("lbl_KindTitle");
    chart_Kinds =
        named(new BarChart(Qt::Vertical, QStringLiteral("Bounce report rows of the kind per period")), "chart_Kinds");
    chart_Kinds->setEmptyText(QStringLiteral("No row of the report has that kind."));
    lbl_KindTitle->hide();
    chart_Kinds->hide();
    connect(chart_Periods, &BarChart::barActivated, this, &QueryPanel::filterToPeriod);
    connect(chart_Domains, &BarChart::barActivated, this, &QueryPanel::filterToDomain);

    auto* per = new QFormLayout;
    per->addRow(fieldLabel(QStringLiteral("Bars pe&r:"), cbo_Period), cbo_Period);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(per);
    layout->addWidget(lbl_PeriodTitle);
    layout->addWidget(chart_Periods, 3);
    layout->addWidget(domainTitle);
    layout->addWidget(chart_Domains, 2);
    layout->addWidget(lbl_KindTitle);
    layout->addWidget(chart_Kinds, 2);
    layout->addWidget(lbl_FiguresNote);
    return page;
}

QWidget* QueryPanel::figuresPage()
{
    auto* page = new QWidget;
    tbl_Periods = figuresTable("tbl_Periods", {QStringLiteral("Period"), QStringLiteral("From"), QStringLiteral("To"),
                                               QStringLiteral("Bounces")});
    tbl_Domains = figuresTable("tbl_Domains", {QStringLiteral("Domain"), QStringLiteral("Bounces")});
    setColumnWidths(tbl_Periods, {13, 13, 13});
    setColumnWidths(tbl_Domains, {36});
    tbl_Periods->setAccessibleName(QStringLiteral("Bounces per period"));
    tbl_Domains->setAccessibleName(QStringLiteral("Bounces per domain"));
    connect(tbl_Periods, &QAbstractItemView::activated, this,
            [this](const QModelIndex& i) { filterToPeriod(i.row()); });
    connect(tbl_Domains, &QAbstractItemView::activated, this,
            [this](const QModelIndex& i) { filterToDomain(i.row()); });
    auto* layout = new QVBoxLayout(page);
    auto* periods =
        captionOf(QStringLiteral("Per peri&od (the picture's bars; Enter shows a row's records):"), tbl_Periods);
    auto* domains = captionOf(QStringLiteral("Per do&main:"), tbl_Domains);
    layout->addWidget(periods);
    layout->addWidget(tbl_Periods, 3);
    layout->addWidget(domains);
    layout->addWidget(tbl_Domains, 2);
    return page;
}

} // namespace glimmet
