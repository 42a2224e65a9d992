#include "BounceFigures.h"

#include "BounceAddresses.h"
#include "BounceLog.h"
#include "GmtDates.h"
#include "core/grid/GridModel.h"

#include <QHash>
#include <algorithm>

namespace glimmet {

Period periodFor(qint64 firstDay, qint64 lastDay)
{
    const qint64 span = lastDay - firstDay + 1;
    if (span <= 92)
        return Period::Day;
    if (span <= 104 * 7)
        return Period::Week;
    return Period::Month;
}

qint64 periodStart(Period period, qint64 day)
{
    const QDate date = GMTDates::dateOfDay(day);
    switch (period) {
    case Period::Day: return day;
    case Period::Week: return day - (date.dayOfWeek() - 1);
    case Period::Month: return day - (date.day() - 1);
    }
    return day;
}

qint64 nextPeriodStart(Period period, qint64 start)
{
    switch (period) {
    case Period::Day: return start + 1;
    case Period::Week: return start + 7;
    case Period::Month: return start + GMTDates::dateOfDay(start).daysInMonth();
    }
    return start + 1;
}

QString periodName(Period period, qint64 start)
{
    const QDate date = GMTDates::dateOfDay(start);
    switch (period) {
    case Period::Day: return date.toString(Qt::ISODate);
    case Period::Week: {
        int year = 0;
        const int week = date.weekNumber(&year);
        return QStringLiteral("%1-W%2").arg(year, 4, 10, QChar(u'0')).arg(week, 2, 10, QChar(u'0'));
    }
    case Period::Month:
        return QStringLiteral("%1-%2").arg(date.year(), 4, 10, QChar(u'0')).arg(date.month(), 2, 10, QChar(u'0'));
    }
    return {};
}

BounceFigures bounceFigures(const mailshell::GridModel& grid, std::optional<Period> period, int topDomains)
{
    BounceFigures figures;
    std::vector<qint64> days;
    days.reserve(size_t(grid.rowCount()));
    QHash<QByteArray, int> perDomain;
    std::vector<FoundAddress> found;
    std::vector<QByteArray> domains;
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.isRowHidden(row))
            continue;
        ++figures.records;
        if (const auto date = GMTDates::readFormatted(grid.bytes(row, kGmtColumn)))
            days.push_back(GMTDates::dayOf(*date));
        else
            ++figures.undated;
        domains.clear();
        findAddresses(grid.bytes(row, kToInColumn), found);
        for (const FoundAddress& address : found) {
            // Looked up in the row's own bytes when they are the key already: no copy.
            const QByteArrayView written = address.domain();
            QByteArray domain =
                isLowerAscii(written) ? QByteArray::fromRawData(written.data(), written.size()) : domainKey(written);
            if (std::find(domains.begin(), domains.end(), domain) == domains.end())
                domains.push_back(std::move(domain));
        }
        if (domains.empty())
            ++figures.withoutAddress;
        for (const QByteArray& domain : domains) {
            auto it = perDomain.find(domain);
            if (it == perDomain.end())
                it = perDomain.insert(QByteArray(domain.constData(), domain.size()), 0);
            ++*it;
        }
    }

    if (!days.empty()) {
        const auto [low, high] = std::minmax_element(days.begin(), days.end());
        figures.period = period ? *period : periodFor(*low, *high);
        const qint64 first = periodStart(figures.period, *low), last = periodStart(figures.period, *high);
        for (qint64 start = first; start <= last; start = nextPeriodStart(figures.period, start))
            figures.periods.push_back({start, nextPeriodStart(figures.period, start) - 1, 0});
        for (qint64 day : days) {
            // The periods are in order, so the one holding a day is found by its first day.
            const auto it = std::upper_bound(figures.periods.begin(), figures.periods.end(), day,
                                             [](qint64 d, const PeriodCount& p) { return d < p.firstDay; });
            ++std::prev(it)->records;
        }
    } else if (period) {
        figures.period = *period;
    }

    figures.domains.reserve(size_t(perDomain.size()));
    for (auto it = perDomain.cbegin(); it != perDomain.cend(); ++it)
        figures.domains.push_back({QString::fromUtf8(it.key()), it.value()});
    const auto byCount = [](const DomainCount& a, const DomainCount& b) {
        return a.records != b.records ? a.records > b.records : a.domain < b.domain;
    };
    const size_t kept = std::min(figures.domains.size(), size_t(std::max(topDomains, 0)));
    std::partial_sort(figures.domains.begin(), figures.domains.begin() + qsizetype(kept), figures.domains.end(),
                      byCount);
    figures.domains.resize(kept);
    return figures;
}

} // namespace glimmet
