#pragma once

#include "RunStatus.h"
#include "core/pop/PopErrors.h"

#include <QtGlobal>

namespace mailshell {

// The retry rule of the reading loops (the sweeper's scan of one message, the downloader's download
// of one message). A step that raises the one failure with an empty text, a read that waited the
// whole time limit while the connection stays open, is run again from its start after one pass of
// the window's pending events, at most kMaxRetries times in all; any other failure, and a time-out
// beyond the retries, is passed on unchanged. The count belongs to the scan or download, not to one
// step: make one rule for each.
class RetryRule {
public:
    static constexpr int kMaxRetries = 2;

    explicit RetryRule(RunStatus& status)
        : m_status(status)
    {
    }

    // Runs `step` under the rule and returns what it returns; raises what the rule passes on.
    template <typename Step> decltype(auto) run(Step&& step)
    {
        for (;;) {
            try {
                return step();
            } catch (const PopFailure& failure) {
                if (!failure.text().isEmpty() || m_retries >= kMaxRetries)
                    throw;
                ++m_retries;
                m_status.yield();
            }
        }
    }

    // Retries made so far.
    int retries() const { return m_retries; }

private:
    RunStatus& m_status;
    quint8 m_retries = 0;
};

} // namespace mailshell
