#include "BounceAddresses.h"

#include "BounceLog.h"
#include "core/grid/GridModel.h"
#include "core/text/FieldText.h"

#include <QHash>
#include <algorithm>

namespace glimmet {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Walks a text as an address list reads it: double-quoted strings (with backslash escapes) and
// comments in parentheses (which nest) are no part of the list's structure. `visit(i, c, plain)`
// sees every byte with its place (but the one after a backslash), `plain` false for the bytes of a
// quoted string or a comment, their delimiters included, and says whether to stop there; returns
// that place, or -1.
template <class Visit> qsizetype walk(QByteArrayView text, Visit visit)
{
    bool quoted = false;
    int comment = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool inside = quoted || comment;
        if (inside && c == '\\' && i + 1 < text.size()) {
            if (visit(i++, c, false))
                return i - 1;
            continue;
        }
        if (quoted && c == '"')
            quoted = false;
        else if (comment && c == '(')
            ++comment;
        else if (comment && c == ')')
            --comment;
        else if (!inside && c == '"')
            quoted = true;
        else if (!inside && c == '(')
            comment = 1;
        if (visit(i, c, !inside && !quoted && !comment))
            return i;
    }
    return -1;
}

bool isDomainByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           uchar(c) >= 0x80;
}

// The address a candidate text is, when it is one. In one pass over it: this runs for every To_In
// of a large grid.
std::optional<FoundAddress> asAddress(QByteArrayView candidate)
{
    candidate = candidate.trimmed();
    while (candidate.endsWith('.'))
        candidate.chop(1); // the full stop of a sentence, never part of a domain
    qsizetype at = -1;
    int atSigns = 0, quotes = 0;
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        const char c = candidate[i];
        if (uchar(c) <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';')
            return std::nullopt;
        if (c == '@') {
            at = i;
            ++atSigns;
        } else if (c == '"') {
            ++quotes;
        }
    }
    if (at <= 0 || at >= candidate.size() - 1)
        return std::nullopt;
    const QByteArrayView local = candidate.first(at), domain = candidate.sliced(at + 1);
    const bool quotedLocal = local.size() >= 2 && local.startsWith('"') && local.endsWith('"');
    if (!quotedLocal && (atSigns > 1 || quotes > 0))
        return std::nullopt;
    if (domain.size() > 2 && domain.startsWith('[') && domain.endsWith(']'))
        return FoundAddress{candidate, at}; // an address literal
    char previous = '.';                    // a domain neither starts with "." nor holds ".."
    for (char c : domain) {
        if (!isDomainByte(c) || (c == '.' && previous == '.'))
            return std::nullopt;
        previous = c;
    }
    return FoundAddress{candidate, at};
}

// The address of one item of a list: the one in angle brackets, else the first word that is one.
void addressOfItem(QByteArrayView item, std::vector<FoundAddress>& found)
{
    // Most items are a bare address, with no angle bracket, quote or comment to look into.
    if (std::none_of(item.begin(), item.end(), [](char c) { return c == '<' || c == '"' || c == '('; })) {
        if (const auto address = asAddress(item)) {
            found.push_back(*address);
            return;
        }
    }
    const qsizetype open = walk(item, [](qsizetype, char c, bool plain) { return plain && c == '<'; });
    if (open >= 0) {
        const qsizetype close = item.indexOf('>', open + 1);
        if (close > open) {
            if (const auto address = asAddress(item.sliced(open + 1, close - open - 1)))
                found.push_back(*address);
            return;
        }
    }
    // No angle brackets: the first word that is an address. Quotes and comments end a word.
    qsizetype wordStart = -1;
    std::optional<FoundAddress> address;
    auto wordEnds = [&](qsizetype end) {
        if (wordStart >= 0)
            address = asAddress(item.sliced(wordStart, end - wordStart));
        wordStart = -1;
        return bool(address);
    };
    walk(item, [&](qsizetype i, char c, bool plain) {
        if (plain && !isBlank(c) && c != '<' && c != '>' && c != ')') {
            if (wordStart < 0)
                wordStart = i;
            return false;
        }
        return wordEnds(i);
    });
    if (!address)
        wordEnds(item.size());
    if (address)
        found.push_back(*address);
}

} // namespace

std::vector<FoundAddress> findAddresses(QByteArrayView text)
{
    std::vector<FoundAddress> found;
    findAddresses(text, found);
    return found;
}

void findAddresses(QByteArrayView text, std::vector<FoundAddress>& found)
{
    found.clear();
    if (!text.contains('@'))
        return;
    qsizetype itemStart = 0;
    int angle = 0;
    walk(text, [&](qsizetype i, char c, bool plain) {
        if (!plain)
            return false;
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if ((c == ',' || c == ';') && angle == 0) {
            addressOfItem(text.sliced(itemStart, i - itemStart), found);
            itemStart = i + 1;
        }
        return false;
    });
    addressOfItem(text.sliced(itemStart), found);
}

namespace {

// The key of an address as a view of the bytes it was found in, when they are the key already (a
// domain in ASCII lower case), else a copy: for looking up without a copy.
QByteArray lookupKey(const FoundAddress& address)
{
    return isLowerAscii(address.domain()) ? QByteArray::fromRawData(address.written.data(), address.written.size())
                                          : addressKey(address);
}

} // namespace

bool isLowerAscii(QByteArrayView domain)
{
    return std::none_of(domain.begin(), domain.end(),
                        [](char c) { return (c >= 'A' && c <= 'Z') || uchar(c) >= 0x80; });
}

QByteArray addressKey(const FoundAddress& address)
{
    return address.local().toByteArray() + '@' + domainKey(address.domain());
}

QByteArray domainKey(QByteArrayView domain)
{
    if (std::any_of(domain.begin(), domain.end(), [](char c) { return uchar(c) >= 0x80; }))
        return mailshell::fieldText(domain).toLower().toUtf8();
    QByteArray lower = domain.toByteArray();
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    return lower;
}

AddressList bouncedAddresses(const mailshell::GridModel& grid)
{
    AddressList list;
    QHash<QByteArray, int> entryOf;
    std::vector<int> latestRow; // per entry: the row whose Sub_In is the last
    std::vector<FoundAddress> found;
    std::vector<QByteArray> keys;
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.isRowHidden(row))
            continue;
        ++list.records;
        keys.clear();
        findAddresses(grid.bytes(row, kToInColumn), found);
        for (const FoundAddress& address : found) {
            QByteArray key = lookupKey(address);
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(std::move(key));
        }
        if (keys.empty()) {
            ++list.withoutAddress;
            continue;
        }
        const std::optional<DateTimeValue> date = GMTDates::readFormatted(grid.bytes(row, kGmtColumn));
        for (const QByteArray& key : keys) {
            auto it = entryOf.find(key);
            if (it == entryOf.end()) {
                it = entryOf.insert(QByteArray(key.constData(), key.size()), int(list.addresses.size()));
                list.addresses.push_back({mailshell::fieldText(key), 0, {}, {}, {}});
                latestRow.push_back(row);
            }
            BouncedAddress& entry = list.addresses[size_t(*it)];
            ++entry.records;
            // The latest record: by date, records without one before all others, later rows
            // before earlier ones among equals.
            if (date ? (!entry.last || *date >= *entry.last) : !entry.last)
                latestRow[size_t(*it)] = row;
            if (date) {
                entry.first = entry.first ? std::min(*entry.first, *date) : *date;
                entry.last = entry.last ? std::max(*entry.last, *date) : *date;
            }
        }
    }
    for (size_t i = 0; i < list.addresses.size(); ++i)
        list.addresses[i].lastSubIn = grid.text(latestRow[i], kSubInColumn);
    return list;
}

AddressListModel::AddressListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void AddressListModel::setList(AddressList list)
{
    beginResetModel();
    m_list = std::move(list);
    sortList();
    endResetModel();
}

int AddressListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_list.addresses.size());
}

int AddressListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AddressListModel::text(int row, int column) const
{
    const BouncedAddress& a = address(row);
    switch (column) {
    case AddressColumn: return a.address;
    case RecordsColumn: return QString::number(a.records);
    case FirstColumn: return a.first ? QString::fromLatin1(GMTDates::formatIso(*a.first)) : QString();
    case LastColumn: return a.last ? QString::fromLatin1(GMTDates::formatIso(*a.last)) : QString();
    case LastSubInColumn: return a.lastSubIn;
    default: return {};
    }
}

QVariant AddressListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const BouncedAddress& a = address(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return mailshell::visibleText(text(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return int((index.column() == RecordsColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::UserRole:
        switch (index.column()) {
        case RecordsColumn: return a.records;
        case FirstColumn: return a.first ? QVariant(*a.first) : QVariant();
        case LastColumn: return a.last ? QVariant(*a.last) : QVariant();
        default: return text(index.row(), index.column());
        }
    default: return {};
    }
}

QVariant AddressListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::InitialSortOrderRole && orientation == Qt::Horizontal) {
        // Most records and the latest bounce first; names and the first bounce from the start.
        return section == RecordsColumn || section == LastColumn ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const titles[ColumnCount] = {"Address", "Records", "First GMT", "Last GMT", "Last Sub_In"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void AddressListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    m_sortOrder = order;
    sortList();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void AddressListModel::sortList()
{
    if (m_sortColumn < 0)
        return;
    auto compareText = [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded : a.compare(b);
    };
    auto compareDate = [](const std::optional<DateTimeValue>& a, const std::optional<DateTimeValue>& b) {
        if (!a || !b)
            return int(bool(a)) - int(bool(b));
        return *a < *b ? -1 : (*a > *b ? 1 : 0);
    };
    const int column = m_sortColumn;
    auto compare = [&](const BouncedAddress& a, const BouncedAddress& b) {
        switch (column) {
        case RecordsColumn: return a.records - b.records;
        case FirstColumn: return compareDate(a.first, b.first);
        case LastColumn: return compareDate(a.last, b.last);
        case LastSubInColumn: return compareText(a.lastSubIn, b.lastSubIn);
        default: return compareText(a.address, b.address);
        }
    };
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(m_list.addresses.begin(), m_list.addresses.end(),
                     [&](const BouncedAddress& a, const BouncedAddress& b) {
                         const int c = compare(a, b);
                         return descending ? c > 0 : c < 0;
                     });
}

} // namespace glimmet
