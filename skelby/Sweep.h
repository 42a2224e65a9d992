#pragma once

#include "HeaderScanner.h"

#include <QString>

namespace mailshell {
class PopClient;
class RunStatus;
} // namespace mailshell

namespace skelby {

class SweepLog;

inline constexpr int kTimeLimitSeconds = 30;
inline constexpr char kTitle[] = "Skelby (Final)";

// The reset of a run: both mailbox figures 0, ClearDisplay, both bars 0 (the frame empties the
// detail and error lines).
void resetSweep(mailshell::MailboxDisplay& display);

// How a sweep goes about the mailbox.
struct SweepOptions {
    // A trial: every message is scanned and logged, and none is deleted (no DELE is sent).
    bool keep = false;
};

// The sweep, the work of Skelby's run: every message of the mailbox in turn is scanned, appended
// to the log as one BounceRecord with its rows in the bounce report after it, and then deleted; a
// refused deletion is shown and the sweep goes on. The scan's TOP asks for kReportLineBudget body
// lines (the record takes the first 70 of them); a server whose CAPA lists no TOP, or that refuses
// the first TOP, is retrieved from. While the server pipelines, the next messages' TOPs are on the wire during a
// message's scan and logging, so a deletion's outcome shows once the replies sent before it were read. Closing the
// window stops it after the message at hand. The log is synced at the end, before the frame's QUIT (which a server
// that pipelines gets behind the last DELEs, their answers then read). Raises PopFailure
// from the scan (the run ends there: no further message, no total), and WorkFailure when the log cannot be opened,
// appended to or synced (nothing more is deleted and the run must end without QUIT). Counts each
// message logged and each deletion that failed in the status's tally; with options.keep it deletes
// nothing.
void sweep(mailshell::PopClient& client, mailshell::MailboxDisplay& display, mailshell::RunStatus& status,
           SweepLog& log, const SweepOptions& options = {});

} // namespace skelby
