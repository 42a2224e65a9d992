#pragma once

#include "BounceAddresses.h"
#include "BounceFigures.h"
#include "BounceReportView.h"
#include "RecordFilter.h"

#include <QDockWidget>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace mailshell {
class FlexGrid;
}

namespace glimmet {

class BarChart;

// The panel beside Glimmet's grid that answers the questions asked of the log, in four tabs: find
// and filter the rows; the list of bounced addresses; a picture of the bounces per period and per
// domain; the same figures as tables. The list and the pictures describe the shown rows and follow
// the grid (its edits, sorts, deletions, loads and filter), brought up to date once the grid has
// stopped changing and only for the tab on show. A filter stays in force until it is cleared, also
// over a Load, which applies it to the rows read; an edit does not hide or show a row until the
// filter is applied again. Every control is named for screen readers and reached by a mnemonic or
// the Tab key.
class QueryPanel : public QDockWidget {
    Q_OBJECT
public:
    enum Tab { FindTab, AddressesTab, PictureTab, FiguresTab };

    // `columnTitles`: the grid's columns, N° first, as the filter offers them.
    QueryPanel(mailshell::FlexGrid* grid, const QStringList& columnTitles, QWidget* parent = nullptr);

    // Shows the panel on a tab, the focus on `focus` (else on the tab's first control).
    void showTab(Tab tab, QWidget* focus = nullptr);
    // The size that shows the panel's pages whole, its title and frame included (its pages scroll
    // when it is given less).
    QSize wholeSize() const;

    // Find next and previous from the grid's current cell over the shown rows, as the find box, its
    // case box and findCell say; the cell found becomes current and is scrolled into view. The note
    // under the box tells where it was found, or that it was not.
    void findNext();
    void findPrevious();

    // The filter the controls describe, and the controls set to a filter.
    RecordFilter filterOfControls() const;
    void setControls(const RecordFilter& filter);
    // Hides the rows the controls' filter does not let through (Apply); shows every row and
    // empties the controls (Clear).
    void applyFilter();
    void clearFilter();
    // The filter last applied, and applying it again to what the grid now holds (after a Load).
    const RecordFilter& filterInForce() const { return m_inForce; }
    void reapplyFilter();

    // The filter to a bar of the period chart (its GMT days), a bar of the domain chart (To_In has
    // an address at that domain), a line of the address list (To_In has that address), or to the
    // records whose To_In names no address. The rest of the filter stays.
    void filterToPeriod(int index);
    void filterToDomain(int index);
    void filterToAddress(int row);
    void filterToRecordsWithoutAddress();

    // Brings the list or the pictures of the tab on show up to date now.
    void refresh();
    // The list of bounced addresses over the shown rows, up to date (for an export).
    AddressListModel& upToDateAddresses();

    // The bounce report's rows (Skelby.bounces.csv), read with the log; none when there is no
    // report. While it has rows, the Addresses tab lists the report's addresses (their kinds), and
    // the picture shows the rows of the kind chosen per period.
    void setReport(std::vector<mailshell::ReportRow> rows);
    const std::vector<mailshell::ReportRow>& reportRows() const { return m_reportRows; }
    // The kind chosen in cbo_Kind ("hard", ...), empty for every kind.
    QByteArray kindChosen() const;

    QTabWidget* tabs = nullptr;
    // Find and filter.
    QLineEdit* txt_Find = nullptr;
    QPushButton* cmd_FindNext = nullptr;
    QPushButton* cmd_FindPrevious = nullptr;
    QCheckBox* chk_MatchCase = nullptr;
    QLabel* lbl_FindNote = nullptr;
    QComboBox* cbo_FilterColumn = nullptr;
    QComboBox* cbo_FilterRule = nullptr;
    QLineEdit* txt_FilterText = nullptr;
    QCheckBox* chk_FilterFrom = nullptr;
    QDateEdit* dat_FilterFrom = nullptr;
    QCheckBox* chk_FilterTo = nullptr;
    QDateEdit* dat_FilterTo = nullptr;
    QPushButton* cmd_FilterApply = nullptr;
    QPushButton* cmd_FilterClear = nullptr;
    QLabel* lbl_Shown = nullptr;
    // "N of M rows shown" while a filter is in force, empty otherwise; for the window's status bar.
    QLabel* lbl_RowsShown = nullptr;
    // Addresses.
    QLabel* lbl_AddressSummary = nullptr;
    QPushButton* cmd_ShowWithoutAddress = nullptr;
    QTableView* tbl_Addresses = nullptr;
    AddressListModel* addresses = nullptr;
    QPushButton* cmd_ExportAddresses = nullptr;
    QPushButton* cmd_ExportRows = nullptr;
    // The bounce report's addresses, filtered by their latest kind, and its two exports.
    QComboBox* cbo_Kind = nullptr;
    QTableView* tbl_ReportAddresses = nullptr;
    ReportAddressModel* reportAddresses = nullptr;
    QPushButton* cmd_ExportReport = nullptr;
    QPushButton* cmd_ExportToRemove = nullptr;
    // Picture and figures.
    QComboBox* cbo_Period = nullptr;
    QLabel* lbl_PeriodTitle = nullptr;
    BarChart* chart_Periods = nullptr;
    BarChart* chart_Domains = nullptr;
    QLabel* lbl_KindTitle = nullptr;
    BarChart* chart_Kinds = nullptr; // the report's rows of the kind chosen, per period
    QLabel* lbl_FiguresNote = nullptr;
    QTableWidget* tbl_Periods = nullptr;
    QTableWidget* tbl_Domains = nullptr;

    // The figures the picture and the tables show.
    const BounceFigures& figures() const { return m_figures; }

signals:
    void exportAddressesChosen();
    void exportShownRowsChosen();
    void exportReportChosen();
    void exportToRemoveChosen();

private:
    QWidget* findPage();
    QWidget* addressesPage();
    QWidget* picturePage();
    QWidget* figuresPage();
    void find(bool forward);
    void setFilter(const RecordFilter& filter);
    void gridChanged(bool rowsChanged);
    void countRows();
    void refreshAddresses();
    void refreshFigures();
    void refreshReport();
    // The figures' tables, filled only when they are on show (a day per row can be many rows).
    void fillFigureTables();

    mailshell::FlexGrid* m_grid;
    QStringList m_columnTitles;
    RecordFilter m_inForce;
    BounceFigures m_figures;
    std::vector<mailshell::ReportRow> m_reportRows;
    bool m_addressesStale = true;
    bool m_figuresStale = true;
    bool m_tablesStale = true;
    QTimer* m_refresh = nullptr;
};

} // namespace glimmet
