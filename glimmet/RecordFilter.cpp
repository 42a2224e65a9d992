#include "RecordFilter.h"

#include "BounceAddresses.h"
#include "BounceLog.h"
#include "GmtDates.h"
#include "core/grid/GridModel.h"

#include <limits>

namespace glimmet {

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// A domain as written against one in lower case (domainKey), without making a copy of ASCII ones.
bool sameDomain(QByteArrayView domain, const QByteArray& lower)
{
    if (!isAscii(domain))
        return domainKey(domain) == lower;
    if (domain.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < domain.size(); ++i) {
        char c = domain[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        if (c != lower[i])
            return false;
    }
    return true;
}

// What a rule asks of one cell; DoesNotContain and HasNoAddress are the negation of the record
// passing Contains and "has an address".
class CellTest {
public:
    explicit CellTest(const RecordFilter& filter)
        : m_rule(filter.rule)
        , m_match(filter.text, Qt::CaseInsensitive)
    {
        if (m_rule == RecordFilter::Rule::HasAddress) {
            const QByteArray text = filter.text.trimmed().toUtf8();
            const std::vector<FoundAddress> wanted = findAddresses(text);
            if (!wanted.empty()) {
                m_local = wanted.front().local().toByteArray();
                m_domain = domainKey(wanted.front().domain());
            }
            m_never = wanted.empty();
        } else if (m_rule == RecordFilter::Rule::HasDomain) {
            QString domain = filter.text.trimmed();
            if (domain.startsWith(u'@'))
                domain.remove(0, 1);
            m_domain = domain.toLower().toUtf8();
        }
        m_domainMatch = TextMatch(QString::fromUtf8(m_domain), Qt::CaseInsensitive);
    }
    // False when no cell within these bytes (a whole row's) can pass the test.
    bool mayHoldIn(QByteArrayView bytes) const
    {
        switch (m_rule) {
        case RecordFilter::Rule::Contains:
        case RecordFilter::Rule::DoesNotContain: return m_match.mayBeIn(bytes);
        case RecordFilter::Rule::HasNoAddress: return bytes.contains('@');
        case RecordFilter::Rule::HasAddress:
        case RecordFilter::Rule::HasDomain: return !m_never && m_domainMatch.mayBeIn(bytes);
        }
        return true;
    }
    const TextMatch& match() const { return m_match; }
    bool negated() const
    {
        return m_rule == RecordFilter::Rule::DoesNotContain || m_rule == RecordFilter::Rule::HasNoAddress;
    }
    bool holds(QByteArrayView cell) const
    {
        switch (m_rule) {
        case RecordFilter::Rule::Contains:
        case RecordFilter::Rule::DoesNotContain: return m_match.in(cell);
        case RecordFilter::Rule::HasNoAddress: findAddresses(cell, m_found); return !m_found.empty();
        case RecordFilter::Rule::HasAddress:
            if (m_never || !m_domainMatch.mayBeIn(cell))
                return false;
            findAddresses(cell, m_found);
            for (const FoundAddress& address : m_found)
                if (address.local() == QByteArrayView(m_local) && sameDomain(address.domain(), m_domain))
                    return true;
            return false;
        case RecordFilter::Rule::HasDomain:
            if (!m_domainMatch.mayBeIn(cell))
                return false;
            findAddresses(cell, m_found);
            for (const FoundAddress& address : m_found)
                if (sameDomain(address.domain(), m_domain))
                    return true;
            return false;
        }
        return false;
    }

private:
    RecordFilter::Rule m_rule;
    TextMatch m_match;
    QByteArray m_local, m_domain;
    TextMatch m_domainMatch; // the domain as a text: what a cell must hold to have an address there
    bool m_never = false;
    mutable std::vector<FoundAddress> m_found; // room reused from cell to cell
};

} // namespace

bool RecordFilter::hasRule() const
{
    return rule == Rule::HasNoAddress || !text.trimmed().isEmpty();
}

QString rowsShownText(int shown, int total)
{
    return QStringLiteral("%1 of %2 rows shown").arg(shown).arg(total);
}

std::vector<bool> filteredOut(const mailshell::GridModel& grid, const RecordFilter& filter)
{
    const int rows = grid.rowCount(), cols = grid.columnCount();
    std::vector<bool> out(size_t(rows), false);
    if (!filter.isActive())
        return out;
    const bool ruleOn = filter.hasRule();
    const CellTest test(filter);
    const int firstCol = filter.column == RecordFilter::kAnyColumn ? 0 : filter.column;
    const int lastCol = filter.column == RecordFilter::kAnyColumn ? cols - 1 : filter.column;
    const bool textRule =
        filter.rule == RecordFilter::Rule::Contains || filter.rule == RecordFilter::Rule::DoesNotContain;
    std::vector<qsizetype> ends; // the cells' ends in a row's bytes
    const bool datesOn = filter.fromDay || filter.toDay;
    const qint64 fromDay = filter.fromDay ? GMTDates::dayOfDate(*filter.fromDay) : std::numeric_limits<qint64>::min();
    const qint64 toDay = filter.toDay ? GMTDates::dayOfDate(*filter.toDay) : std::numeric_limits<qint64>::max();
    for (int row = 1; row < rows; ++row) {
        bool passes = true;
        if (datesOn) {
            const auto date = GMTDates::readFormatted(grid.bytes(row, kGmtColumn));
            const qint64 day = date ? GMTDates::dayOf(*date) : 0;
            passes = date && day >= fromDay && day <= toDay;
        }
        if (passes && ruleOn) {
            bool holds = false;
            if (firstCol == lastCol) {
                holds = test.holds(grid.bytes(row, firstCol));
            } else if (textRule) {
                // Every column at once, in the row's bytes; most rows are settled by them alone.
                const QByteArrayView bytes = grid.rowBytes(row);
                if (test.match().mayBeIn(bytes)) {
                    grid.cellEnds(row, ends);
                    holds = test.match().inSomeCell(bytes, ends);
                }
            } else if (test.mayHoldIn(grid.rowBytes(row))) {
                for (int col = firstCol; col <= lastCol && !holds; ++col)
                    holds = test.holds(grid.bytes(row, col));
            }
            passes = holds != test.negated();
        }
        out[size_t(row)] = !passes;
    }
    return out;
}

std::optional<Found> findCell(const mailshell::GridModel& grid, CellPlace from, const TextMatch& needle, bool forward)
{
    const int cols = grid.columnCount();
    const qint64 total = qint64(grid.rowCount() - 1) * cols; // the data cells, in reading order
    if (needle.isEmpty() || total <= 0)
        return std::nullopt;
    const qint64 start =
        from.row < 1 ? (forward ? -1 : total) : qint64(from.row - 1) * cols + std::clamp(from.col, 0, cols - 1);
    for (qint64 step = 1; step <= total; ++step) {
        qint64 at = forward ? start + step : start - step;
        const bool wrapped = at >= total || at < 0;
        if (at >= total)
            at -= total;
        else if (at < 0)
            at += total;
        const int row = int(at / cols) + 1, col = int(at % cols);
        // A hidden row, or one whose bytes do not hold the needle, is passed over whole.
        const bool rowStart = col == (forward ? 0 : cols - 1);
        if (grid.isRowHidden(row) || (rowStart && !needle.mayBeIn(grid.rowBytes(row)))) {
            step += forward ? cols - 1 - col : col; // on to the next row
            continue;
        }
        if (needle.in(grid.bytes(row, col)))
            return Found{{row, col}, wrapped};
    }
    return std::nullopt;
}

} // namespace glimmet
