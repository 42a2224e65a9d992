#include "BounceReportView.h"

#include "BounceAddresses.h"
#include "CsvExport.h"
#include "core/text/FieldText.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace glimmet {

using mailshell::ReportRow;

namespace {

QString keyOf(const QByteArray& recipient)
{
    const std::vector<FoundAddress> found = findAddresses(recipient);
    if (found.size() == 1 && found.front().written.size() == recipient.trimmed().size())
        return QString::fromUtf8(addressKey(found.front()));
    return mailshell::fieldText(recipient);
}

// When a row happened: the bounce's date, else the sweep's.
const QByteArray& whenOf(const ReportRow& row)
{
    return row.date.isEmpty() ? row.swept : row.date;
}

std::optional<qint64> dayOf(const QByteArray& iso)
{
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    return QDate(1899, 12, 30).daysTo(when.toUTC().date());
}

} // namespace

std::vector<ReportAddress> reportAddresses(const std::vector<ReportRow>& rows, const QByteArray& kind)
{
    std::vector<ReportAddress> list;
    std::vector<QByteArray> lastWhen;
    QHash<QString, size_t> index;
    for (const ReportRow& row : rows) {
        if (row.recipient.isEmpty())
            continue;
        const QString key = keyOf(row.recipient);
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            found = index.insert(key, list.size());
            list.push_back({key, 0, {}, {}, {}, {}, {}});
            lastWhen.emplace_back();
        }
        ReportAddress& a = list[*found];
        ++a.bounces;
        // ISO 8601 UTC texts compare as their instants do.
        const QByteArray& when = whenOf(row);
        if (when >= lastWhen[*found]) {
            lastWhen[*found] = when;
            a.lastKind = row.kind;
            a.lastReason = row.reason;
            a.lastStatus = row.status;
        }
        if (!row.date.isEmpty()) {
            if (a.firstDate.isEmpty() || row.date < a.firstDate)
                a.firstDate = row.date;
            if (row.date > a.lastDate)
                a.lastDate = row.date;
        }
    }
    if (!kind.isEmpty())
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ReportAddress& a) { return a.lastKind != kind; }),
                   list.end());
    return list;
}

QByteArray addressesToRemove(const std::vector<ReportRow>& rows)
{
    QByteArray lines;
    for (const ReportAddress& a : reportAddresses(rows, "hard"))
        lines += a.address.toUtf8() + "\r\n";
    return lines;
}

QByteArray reportCsv(const std::vector<ReportRow>& rows, CsvForm form)
{
    QStringList names;
    for (const char* name : mailshell::kReportColumns)
        names << QString::fromLatin1(name);
    QByteArray csv = csvRecord(names, form);
    for (const ReportRow& row : rows)
        csv +=
            csvRecord({QString::fromUtf8(row.swept), QString::fromUtf8(row.server), QString::fromUtf8(row.user),
                       QString::fromUtf8(row.message), QString::fromUtf8(row.date), mailshell::fieldText(row.recipient),
                       QString::fromUtf8(row.kind), QString::fromUtf8(row.reason), QString::fromUtf8(row.status),
                       QString::fromUtf8(row.reply), QString::fromUtf8(row.action), QString::fromUtf8(row.remote),
                       mailshell::fieldText(row.diagnostic), QString::fromUtf8(row.found)},
                      form);
    return csv;
}

KindPeriods kindPerPeriod(const std::vector<ReportRow>& rows, const QByteArray& kind, std::optional<Period> period)
{
    KindPeriods result;
    std::vector<qint64> days;
    for (const ReportRow& row : rows) {
        if (!kind.isEmpty() && row.kind != kind)
            continue;
        if (const auto day = dayOf(whenOf(row)))
            days.push_back(*day);
        else
            ++result.undated;
    }
    if (days.empty())
        return result;
    const auto [first, last] = std::minmax_element(days.begin(), days.end());
    result.period = period.value_or(periodFor(*first, *last));
    for (qint64 start = periodStart(result.period, *first); start <= *last;) {
        const qint64 next = nextPeriodStart(result.period, start);
        result.periods.push_back({start, next - 1, 0});
        start = next;
    }
    for (qint64 day : days) {
        const qint64 start = periodStart(result.period, day);
        const auto at = std::lower_bound(result.periods.begin(), result.periods.end(), start,
                                         [](const PeriodCount& p, qint64 s) { return p.firstDay < s; });
        if (at != result.periods.end())
            ++at->records;
    }
    return result;
}

ReportAddressModel::ReportAddressModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ReportAddressModel::setAddresses(std::vector<ReportAddress> addresses)
{
    beginResetModel();
    m_addresses = std::move(addresses);
    endResetModel();
    sort(m_sortColumn, m_sortOrder);
}

int ReportAddressModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_addresses.size());
}

int ReportAddressModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReportAddressModel::value(const ReportAddress& a, int column) const
{
    switch (column) {
    case AddressColumn: return a.address;
    case BouncesColumn: return a.bounces;
    case KindColumn: return QString::fromUtf8(a.lastKind);
    case ReasonColumn: return QString::fromUtf8(a.lastReason);
    case StatusColumn: return QString::fromUtf8(a.lastStatus);
    case FirstColumn: return QString::fromUtf8(a.firstDate);
    case LastColumn: return QString::fromUtf8(a.lastDate);
    default: return {};
    }
}

QVariant ReportAddressModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_addresses.size()))
        return {};
    const ReportAddress& a = m_addresses[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        const QVariant v = value(a, index.column());
        return index.column() == AddressColumn ? QVariant(mailshell::visibleText(v.toString())) : v;
    }
    if (role == Qt::UserRole)
        return value(a, index.column());
    if (role == Qt::TextAlignmentRole && index.column() == BouncesColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ReportAddressModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[ColumnCount] = {"Address",     "Bounces",    "Last kind", "Last reason",
                                                    "Last status", "First date", "Last date"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void ReportAddressModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged();
    std::stable_sort(m_addresses.begin(), m_addresses.end(), [&](const ReportAddress& a, const ReportAddress& b) {
        const QVariant x = value(a, column), y = value(b, column);
        const bool less = column == BouncesColumn ? x.toInt() < y.toInt()
                                                  : x.toString().compare(y.toString(), Qt::CaseInsensitive) < 0;
        const bool greater = column == BouncesColumn ? y.toInt() < x.toInt()
                                                     : y.toString().compare(x.toString(), Qt::CaseInsensitive) < 0;
        return order == Qt::AscendingOrder ? less : greater;
    });
    emit layoutChanged();
}

} // namespace glimmet
