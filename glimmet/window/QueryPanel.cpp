/*
 * Answers questions about the records in a grid: finds text, hides rows by a filter, and derives
 * address lists, charts and tables from the rows. Filters take one path: controls or a clicked
 * item become a RecordFilter, setFilter keeps it in m_inForce and hides rows in the grid's model,
 * and countRows words the result. Derived views are lazy: gridChanged raises stale flags, and
 * refresh rebuilds what the current tab needs while the panel is visible. Report rows are held
 * apart from the grid and, while there are some, take over the Addresses tab.
 */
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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

namespace glimmet {

using mailshell::FlexGrid;
using mailshell::GridModel;

namespace {

// The item is made without an owner; QTableWidget::setItem takes it over and deletes the item it
// replaces, so refilling a table needs no clean-up.
QTableWidgetItem* cell(const QString& text, bool number = false)
{
    auto* item = new QTableWidgetItem(mailshell::visibleText(text));
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// Reads the entry's data, not its label. With nothing selected the data is an invalid QVariant,
// which ends as an empty array and so counts as every kind.
QByteArray QueryPanel::kindChosen() const
{
    return cbo_Kind->currentData().toString().toLatin1();
}

void QueryPanel::setReport(std::vector<mailshell::ReportRow> rows)
{
    m_reportRows = std::move(rows);
    refreshReport();
}

// Runs for an empty report too: that switches the tab back to the log's own address list and
// empties the kind chart before hiding it.
void QueryPanel::refreshReport()
{
    const bool report = !m_reportRows.empty();
    tbl_Addresses->setVisible(!report);
    cmd_ShowWithoutAddress->setVisible(!report);
    tbl_ReportAddresses->setVisible(report);
    const QByteArray kind = kindChosen();
    // The qualification is needed: inside the class the plain name means the member model, which
    // hides the free function.
    reportAddresses->setAddresses(glimmet::reportAddresses(m_reportRows, kind));
    // Both branches settle who owns the summary label. With a report it is written here and
    // refreshAddresses leaves it alone; without one, the stale flag makes the next
    // refreshAddresses overwrite the report's wording.
    if (report)
        lbl_AddressSummary->setText(
            QStringLiteral("From the bounce report: %1 addresses%2, %3 rows")
                .arg(reportAddresses->rowCount())
                .arg(kind.isEmpty() ? QString() : QStringLiteral(" last %1").arg(QString::fromLatin1(kind)))
                .arg(m_reportRows.size()));
    else
        m_addressesStale = true;
    const KindPeriods periods = kindPerPeriod(m_reportRows, kind);
    QList<BarChart::Bar> bars;
    for (const PeriodCount& p : periods.periods)
        bars.push_back({periodName(periods.period, p.firstDay), p.records});
    chart_Kinds->setBars(bars);
    chart_Kinds->setVisible(report);
    lbl_KindTitle->setVisible(report);
    lbl_KindTitle->setText(QStringLiteral("The report's %1 rows per %2 (Kind on the Addresses tab)")
                               .arg(kind.isEmpty() ? QStringLiteral("bounce") : QString::fromLatin1(kind),
                                    periods.period == Period::Day    ? QStringLiteral("day")
                                    : periods.period == Period::Week ? QStringLiteral("week")
                                                                     : QStringLiteral("month")));
    if (isVisible())
        refresh();
}

// The frame counts on both sides and the title's margin above and below its text. With a frame
// width of 1, a title margin of 2, a font height of 16 and pages of 400 by 300, the result is 402
// by 322.
QSize QueryPanel::wholeSize() const
{
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
    const int title =
        fontMetrics().height() + 2 * style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, this);
    const QSize pages = tabs->sizeHint();
    return {pages.width() + frame, pages.height() + title + frame};
}

// The panel must be shown before the closing refresh, which does nothing while it is hidden.
void QueryPanel::showTab(Tab tab, QWidget* focus)
{
    show();
    raise();
    tabs->setCurrentIndex(tab);
    if (!focus) {
        // Indexed by Tab, so the names must stay in the enum's order; each is looked up as an
        // object name on that tab's page.
        static constexpr const char* kFirst[] = {"txt_Find", "tbl_Addresses", "cbo_Period", "tbl_Periods"};
        focus = tabs->widget(tab)->findChild<QWidget*>(QString::fromLatin1(kFirst[tab]));
    }
    if (focus)
        focus->setFocus(Qt::ShortcutFocusReason);
    refresh();
}

void QueryPanel::findNext()
{
    find(true);
}

void QueryPanel::findPrevious()
{
    find(false);
}

void QueryPanel::find(bool forward)
{
    const QString needle = txt_Find->text();
    if (needle.isEmpty()) {
        lbl_FindNote->setText(QStringLiteral("Type the text to look for."));
        return;
    }
    const TextMatch match(needle, chk_MatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    const auto found = findCell(m_grid->cells(), {m_grid->Row(), m_grid->Col()}, match, forward);
    // A miss leaves the grid's current cell where it was, so the next search starts from the same
    // place.
    if (!found) {
        lbl_FindNote->setText(QStringLiteral("Not found in the shown rows: %1").arg(needle));
        return;
    }
    m_grid->setRow(found->cell.row);
    m_grid->setCol(found->cell.col);
    m_grid->showCell(found->cell.row, found->cell.col);
    // Names the row by the text in its column 0, not by its index; a column without a title is
    // told by its number.
    QString where = QStringLiteral("Found in the row N° %1, column %2.")
                        .arg(m_grid->TextMatrix(found->cell.row, 0),
                             m_columnTitles.value(found->cell.col, QString::number(found->cell.col)));
    if (found->wrapped)
        where += forward ? QStringLiteral(" (Went on from the top.)") : QStringLiteral(" (Went on from the bottom.)");
    lbl_FindNote->setText(where);
}

RecordFilter QueryPanel::filterOfControls() const
{
    RecordFilter filter;
    filter.column = cbo_FilterColumn->currentData().toInt();
    filter.rule = RecordFilter::Rule(cbo_FilterRule->currentData().toInt());
    filter.text = txt_FilterText->text();
    // A day enters the filter just when its box is ticked, so a date left standing in an unticked
    // editor has no effect.
    if (chk_FilterFrom->isChecked())
        filter.fromDay = dat_FilterFrom->date();
    if (chk_FilterTo->isChecked())
        filter.toDay = dat_FilterTo->date();
    return filter;
}

void QueryPanel::setControls(const RecordFilter& filter)
{
    // findData gives -1 for a value the box does not offer; max turns that into the first entry,
    // so the box never ends up without a selection.
    cbo_FilterColumn->setCurrentIndex(std::max(0, cbo_FilterColumn->findData(filter.column)));
    cbo_FilterRule->setCurrentIndex(std::max(0, cbo_FilterRule->findData(int(filter.rule))));
    txt_FilterText->setText(filter.text);
    chk_FilterFrom->setChecked(bool(filter.fromDay));
    if (filter.fromDay)
        dat_FilterFrom->setDate(*filter.fromDay);
    chk_FilterTo->setChecked(bool(filter.toDay));
    if (filter.toDay)
        dat_FilterTo->setDate(*filter.toDay);
}

void QueryPanel::applyFilter()
{
    setFilter(filterOfControls());
}

void QueryPanel::clearFilter()
{
    setControls({});
    setFilter({});
}

void QueryPanel::reapplyFilter()
{
    if (m_inForce.isActive())
        m_grid->cells().setHiddenRows(filteredOut(m_grid->cells(), m_inForce));
    countRows();
}

// m_inForce is set first because countRows reads it to choose its wording.
void QueryPanel::setFilter(const RecordFilter& filter)
{
    m_inForce = filter;
    GridModel& cells = m_grid->cells();
    if (filter.isActive())
        cells.setHiddenRows(filteredOut(cells, filter));
    else
        cells.showAllRows();
    countRows();
}

// Starts from the filter in force, not from the controls, so text typed but not applied is
// overwritten by setControls. Only the two days change; column, rule and text stay. The index is
// that of the bar, as refreshFigures adds one bar per period in the same order.
void QueryPanel::filterToPeriod(int index)
{
    if (index < 0 || size_t(index) >= m_figures.periods.size())
        return;
    const PeriodCount& period = m_figures.periods[size_t(index)];
    RecordFilter filter = m_inForce;
    filter.fromDay = GMTDates::dateOfDay(period.firstDay);
    filter.toDay = GMTDates::dateOfDay(period.lastDay);
    setControls(filter);
    setFilter(filter);
}

// The counterpart of filterToPeriod: column, rule and text are replaced while the days stay, so a
// click on a period and then on a domain narrows to both.
void QueryPanel::filterToDomain(int index)
{
    if (index < 0 || size_t(index) >= m_figures.domains.size())
        return;
    RecordFilter filter = m_inForce;
    filter.column = kToInColumn;
    filter.rule = RecordFilter::Rule::HasDomain;
    filter.text = m_figures.domains[size_t(index)].domain;
    setControls(filter);
    setFilter(filter);
}

void QueryPanel::filterToAddress(int row)
{
    if (row < 0 || row >= addresses->rowCount())
        return;
    RecordFilter filter = m_inForce;
    filter.column = kToInColumn;
    filter.rule = RecordFilter::Rule::HasAddress;
    filter.text = addresses->address(row).address;
    setControls(filter);
    setFilter(filter);
}

void QueryPanel::filterToRecordsWithoutAddress()
{
    RecordFilter filter = m_inForce;
    filter.column = kToInColumn;
    filter.rule = RecordFilter::Rule::HasNoAddress;
    filter.text.clear();
    setControls(filter);
    setFilter(filter);
}

// Starting a QTimer that is already running restarts it, so a burst of changes keeps putting the
// refresh off. A hidden panel starts no timer; its flags stay raised until a later refresh finds
// it visible.
void QueryPanel::gridChanged(bool rowsChanged)
{
    m_addressesStale = m_figuresStale = true;
    if (rowsChanged)
        countRows();
    if (isVisible())
        m_refresh->start();
}

// Row 0 is the header and is left out of both numbers: a model of 13 rows counts as 12.
void QueryPanel::countRows()
{
    const GridModel& cells = m_grid->cells();
    const QString text = rowsShownText(cells.shownRowCount(1, cells.rowCount() - 1), cells.rowCount() - 1);
    lbl_Shown->setText(m_inForce.isActive() ? text : QStringLiteral("No filter: every row is shown."));
    lbl_RowsShown->setText(m_inForce.isActive() ? text : QString());
    lbl_RowsShown->setAccessibleName(lbl_RowsShown->text());
}

void QueryPanel::refresh()
{
    if (!isVisible())
        return;
    const int tab = tabs->currentIndex();
    if (tab == AddressesTab && m_addressesStale)
        refreshAddresses();
    if ((tab == PictureTab || tab == FiguresTab) && m_figuresStale)
        refreshFigures();
    // Catches figures that were computed on the Picture tab: refreshFigures then leaves the tables
    // stale, and they are filled here once the Figures tab is current.
    if (tab == FiguresTab && m_tablesStale)
        fillFigureTables();
}

// Goes round refresh, so the list is current even when the panel is hidden or on another tab.
AddressListModel& QueryPanel::upToDateAddresses()
{
    if (m_addressesStale)
        refreshAddresses();
    return *addresses;
}

void QueryPanel::refreshAddresses()
{
    m_addressesStale = false;
    AddressList list = bouncedAddresses(m_grid->cells());
    // While there is a report, the summary tells the report's addresses (refreshReport).
    if (m_reportRows.empty())
        lbl_AddressSummary->setText(QStringLiteral("%1 addresses in %2 shown records; %3 records without an address.")
                                        .arg(list.addresses.size())
                                        .arg(list.records)
                                        .arg(list.withoutAddress));
    cmd_ShowWithoutAddress->setEnabled(list.withoutAddress > 0);
    // Moving the list comes last, since the summary and the button above still read its counts.
    addresses->setList(std::move(list));
}

void QueryPanel::refreshFigures()
{
    m_figuresStale = false;
    const int chosen = cbo_Period->currentData().toInt();
    // A negative choice passes no period, which leaves the choice to bounceFigures; the titles and
    // names below therefore use m_figures.period, not the combo box.
    m_figures = bounceFigures(m_grid->cells(), chosen < 0 ? std::nullopt : std::optional(Period(chosen)));
    static const char* const kPer[] = {"day", "week", "month"};
    lbl_PeriodTitle->setText(QStringLiteral("Bounces per %1 (GMT; click a bar: show its records)")
                                 .arg(QString::fromLatin1(kPer[int(m_figures.period)])));
    QList<BarChart::Bar> bars;
    for (const PeriodCount& p : m_figures.periods)
        bars.append({periodName(m_figures.period, p.firstDay), p.records});
    chart_Periods->setBars(bars);
    bars.clear();
    for (const DomainCount& d : m_figures.domains)
        bars.append({mailshell::visibleText(d.domain), d.records});
    chart_Domains->setBars(bars);
    // Raised before the tab is tested, because fillFigureTables lowers it again; on another tab it
    // stays up for refresh.
    m_tablesStale = true;
    if (tabs->currentIndex() == FiguresTab)
        fillFigureTables();
    lbl_FiguresNote->setText(QStringLiteral("%1 shown records; %2 without a readable date, %3 without an address.")
                                 .arg(m_figures.records)
                                 .arg(m_figures.undated)
                                 .arg(m_figures.withoutAddress));
}

void QueryPanel::fillFigureTables()
{
    m_tablesStale = false;
    // Setting the row count first drops surplus rows from a longer earlier result and makes room
    // for the items, which setItem needs.
    tbl_Periods->setRowCount(int(m_figures.periods.size()));
    for (int i = 0; i < int(m_figures.periods.size()); ++i) {
        const PeriodCount& p = m_figures.periods[size_t(i)];
        tbl_Periods->setItem(i, 0, cell(periodName(m_figures.period, p.firstDay)));
        tbl_Periods->setItem(i, 1, cell(GMTDates::dateOfDay(p.firstDay).toString(Qt::ISODate)));
        tbl_Periods->setItem(i, 2, cell(GMTDates::dateOfDay(p.lastDay).toString(Qt::ISODate)));
        tbl_Periods->setItem(i, 3, cell(QString::number(p.records), true));
    }
    tbl_Domains->setRowCount(int(m_figures.domains.size()));
    for (int i = 0; i < int(m_figures.domains.size()); ++i) {
        const DomainCount& d = m_figures.domains[size_t(i)];
        tbl_Domains->setItem(i, 0, cell(d.domain));
        tbl_Domains->setItem(i, 1, cell(QString::number(d.records), true));
    }
}

} // namespace glimmet
