/*
 * Rations the short direct looks at a socket by counting misses in a row, and does the looking
 * with ppoll.
 */
#include "core/pop/SocketGlance.h"

#include <algorithm>
#include <poll.h>
#include <utility>

namespace mailshell {

bool SocketGlance::allowed()
{
    if (m_misses < kMissesAllowed)
        return true;
    if (++m_waitsUnglanced < kProbeEvery)
        return false;
    m_waitsUnglanced = 0;
    return true;
}

void SocketGlance::record(bool answered)
{
    // Capped, so a missed probe keeps the rationing and one answer ends it.
    m_misses = answered ? 0 : std::min(m_misses + 1, kMissesAllowed);
}

bool glanceReadable(int descriptor)
{
    pollfd watched{descriptor, POLLIN, 0};
    const timespec span{0, SocketGlance::kSpanNanoseconds};
    return ppoll(&watched, 1, &span, nullptr) == 1 && (watched.revents & POLLIN);
}

} // namespace mailshell
