#include "PipeWindow.h"

#include <algorithm>

namespace mailshell {

void PipeWindow::reset(Bounds bounds)
{
    m_bounds = bounds;
    m_bounds.minCommands = std::max(1, m_bounds.minCommands);
    m_bounds.maxCommands = std::max(m_bounds.minCommands, m_bounds.maxCommands);
    m_commands = m_bounds.minCommands;
    m_shortestUs = -1;
    m_started = false;
    m_sinceHalving = 0;
    m_halved = false;
}

void PipeWindow::roundTrip(qint64 us)
{
    us = std::max<qint64>(0, us);
    if (m_shortestUs < 0 || us < m_shortestUs)
        m_shortestUs = us;
    if (m_started)
        return;
    const qint64 fill = m_shortestUs * kCommandsPerMs / 1000;
    m_commands = int(std::clamp<qint64>(fill, m_bounds.minCommands, m_bounds.maxCommands));
}

void PipeWindow::taken(bool waitedAfterSend)
{
    m_started = true;
    ++m_sinceHalving;
    if (waitedAfterSend)
        m_commands = std::min(m_bounds.maxCommands, m_commands + 1);
}

void PipeWindow::backedUp()
{
    // Once for each window's worth of replies: a server that stalls for a while is not taken for
    // one whose buffer keeps shrinking.
    if (m_halved && m_sinceHalving < m_commands)
        return;
    m_commands = std::max(m_bounds.minCommands, m_commands / 2);
    m_halved = true;
    m_sinceHalving = 0;
}

} // namespace mailshell
