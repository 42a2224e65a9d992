#include "ReplyDeadline.h"

#include <cmath>

namespace mailshell {

qint64 ReplyDeadline::allowedMs() const
{
    // The head start is a wait and is scaled; the pace is the server's and is not, so that a test
    // that shortens the waits does not ask a faster server.
    const double ms = double(kHeadStartLimits) * double(m_limitSeconds) * 1000.0 * m_scale +
                      double(m_receivedBytes) * 1000.0 / double(kBytesPerSecond);
    return qMax<qint64>(1, qint64(std::ceil(ms)));
}

} // namespace mailshell
