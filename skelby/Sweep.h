#pragma once

#include "HeaderScanner.h"

#include <QString>

namespace mailshell {
class PopClient;
class RunStatus;
} // namespace mailshell

namespace skelby {

class SweepLog;

inline constexpr char16_t kMailboxSizePattern[] = u"### ### ##0"; // txt_MB_Sz
inline constexpr char16_t kMailboxCountPattern[] = u"## ##0";      // txt_MB_Nb
inline constexpr int kTimeLimitSeconds = 30;
inline constexpr char kTitle[] = "Skelby (Final)";

// Skelby's own values: the mailbox display, pBarMB and the message display. The window's boxes
// follow them.
struct SweepDisplay {
    QString mailboxCount = QStringLiteral("00 000");     // txt_MB_Nb
    QString mailboxSize = QStringLiteral("000 000 000"); // txt_MB_Sz
    float mailboxBar = 0;                                 // pBarMB, 0 to 100: share of the messages done
    MessageDisplay message;
};

// The reset of a run: both mailbox figures 0, ClearDisplay, both bars 0 (the frame empties the
// detail and error lines).
void resetSweep(SweepDisplay& display);

// The sweep, the work of Skelby's run: every message of the mailbox in turn is scanned, deleted
// and appended to the log as one BounceRecord, also when its deletion fails. Closing the window
// stops it after the message at hand. The log is synced at the end, before the frame's QUIT.
// Raises PopFailure from the scan (the run ends there: no further message, no total), and
// WorkFailure when the log cannot be opened, appended to or synced (nothing more is deleted and
// the run must end without QUIT).
void sweep(mailshell::PopClient& client, SweepDisplay& display, mailshell::RunStatus& status, SweepLog& log);

} // namespace skelby
