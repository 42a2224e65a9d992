#pragma once

#include "BounceFigures.h"
#include "CsvExport.h"
#include "core/files/BounceFiles.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace glimmet {

// What the bounce report (Skelby.bounces.csv) says about one address, over all its rows.
struct ReportAddress {
    QString address; // as addressKey writes it: the local part as written, the domain in lower case
    int bounces = 0; // its rows
    // Of its latest row (the latest date, else the latest sweep; the last in the file among equals).
    QByteArray lastKind;
    QByteArray lastReason;
    QByteArray lastStatus;
    QByteArray firstDate; // the earliest and latest date of its rows, ISO 8601 UTC ("" when none reads)
    QByteArray lastDate;
};

// The addresses of the report's rows, in the order first found; rows without a recipient are not
// an address. With a kind, only the addresses whose latest row is of that kind ("hard", ...).
std::vector<ReportAddress> reportAddresses(const std::vector<mailshell::ReportRow>& rows, const QByteArray& kind = {});

// "Addresses to remove": the addresses whose latest row is hard, one per line (CR LF), in the
// order first found: the plain list that list managers import.
QByteArray addressesToRemove(const std::vector<mailshell::ReportRow>& rows);

// The report's rows as CSV in the form chosen (CsvExport.h): its header row, then every row.
QByteArray reportCsv(const std::vector<mailshell::ReportRow>& rows, CsvForm form);

// The rows of one kind (all when empty) per period of their dates (the sweep's when the bounce's
// does not read), every period from the first to the last: the picture's bars.
struct KindPeriods {
    Period period = Period::Day;
    std::vector<PeriodCount> periods;
    int undated = 0;
};
KindPeriods kindPerPeriod(const std::vector<mailshell::ReportRow>& rows, const QByteArray& kind,
                          std::optional<Period> period = std::nullopt);

// The report's addresses as a table: Address, Bounces, Last kind, Last reason, Last status, First
// date, Last date; sortable by any column. Qt::UserRole gives the value sorted by.
class ReportAddressModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        AddressColumn,
        BouncesColumn,
        KindColumn,
        ReasonColumn,
        StatusColumn,
        FirstColumn,
        LastColumn,
        ColumnCount
    };
    explicit ReportAddressModel(QObject* parent = nullptr);

    void setAddresses(std::vector<ReportAddress> addresses);
    const std::vector<ReportAddress>& addresses() const { return m_addresses; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QVariant value(const ReportAddress& a, int column) const;

    std::vector<ReportAddress> m_addresses;
    int m_sortColumn = BouncesColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

} // namespace glimmet
