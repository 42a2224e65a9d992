#include "LogLoad.h"

#include <QDir>

namespace glimmet {

LogLoad::LogLoad(BounceLog& log, const GMTDates& dates, Pace pace)
    : m_pace(pace)
    , m_log(log)
    , m_dates(dates)
    , m_reading(std::make_unique<BounceLog::Reading>(log))
{
}

bool LogLoad::step(const QDeadlineTimer& deadline)
{
    if (m_over)
        return true;
    if (m_reading) {
        m_reading->readSome(m_pace.readBytes);
        if (!m_reading->atEnd())
            return false;
        m_status = m_reading->status();
        if (m_status)
            m_bytes = m_reading->finish();
        // The lock goes as soon as the log is read: the rows need it no more.
        m_reading.reset();
        if (!m_status)
            return m_over = true;
        m_rows.emplace(m_bytes, m_dates, m_pace.mostRecordBytes);
        return false;
    }
    m_over = m_rows->readSome(deadline, m_pace.records);
    if (m_over && !m_rows->failure().isEmpty()) {
        m_status = mailshell::FileResult::failed(
            QStringLiteral("Cannot load %1: %2").arg(QDir::toNativeSeparators(m_log.path()), m_rows->failure()));
        m_log.forgetRead();
    }
    return m_over;
}

int LogLoad::permille() const
{
    const auto half = [](qint64 done, qint64 total) {
        return total > 0 ? int(std::min(done, total) * 500 / total) : 500;
    };
    if (m_reading)
        return half(m_reading->doneBytes(), m_reading->size());
    if (m_over || !m_rows)
        return 1000;
    return 500 + half(m_rows->position(), m_bytes.size());
}

LoadCounts LogLoad::apply(mailshell::GridModel& grid)
{
    if (!m_over || !m_status || !m_rows)
        return {};
    return m_rows->apply(grid);
}

} // namespace glimmet
