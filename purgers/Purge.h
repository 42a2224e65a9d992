#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace mailshell {
class PopClient;
class RunLog;
class RunStatus;
} // namespace mailshell

namespace purgers {

// The two settings of the one purger design.
struct PurgerSettings {
    const char* title;    // program title and window caption
    const char* window;   // object name of the window
    const char* icon;     // program icon
    int timeLimitSeconds; // the component's time limit
    bool capped;          // Quorvel: the highest number tried is the operator's maximum
};
inline constexpr PurgerSettings kQuassel{"Quassel", "frm_Quassel", "quassel", 30, false};
inline constexpr PurgerSettings kQuorvel{"Quorvel", "frm_Quorvel", "quorvel", 120, true};

// How long a purge waits for its log's lock ("Quassel.log.lock" beside the log): the console
// program may purge into the same log as the window.
inline constexpr int kPurgeLogLockWaitMs = 5000;

// Patterns of the purgers' figures.
inline constexpr char16_t kPurgeCountPattern[] = u"## ### ##0"; // txt_MB_Nb
// The largest maximum Quorvel takes: message numbers are 16-bit.
inline constexpr int kLargestMaximum = 32767;

// The values a purge run writes; the window's boxes follow them.
struct PurgeDisplay {
    QString mailboxCount = QStringLiteral("00 000");     // txt_MB_Nb
    QString mailboxSize = QStringLiteral("000 000 000"); // txt_MB_Sz
    QString msgNumber = QStringLiteral("00 000");        // txt_Msg_N°
    QString msgSize = QStringLiteral("0 000 000");       // txt_Msg_Sz
    double bar = 0;                                      // pbarDownload, 0 to 100: share of the numbers tried
};

// The reset of a run: both figures 0 (written with the size pattern), number and size "0", the bar
// 0 (the frame empties the detail and error lines).
void resetPurge(PurgeDisplay& display);

// Quorvel's maximum as typed into txt_MB_Nb_M: a whole number from 0 to 32 767, blanks anywhere
// ignored ("1 000" is one thousand). Otherwise no number, and `reason` says why, for the detail line.
struct [[nodiscard]] Maximum {
    std::optional<int> value;
    QString reason;
};
Maximum readMaximum(QStringView text);

// A purge log line: the texts of txt_Msg_N° and txt_Msg_Sz, each in double quotes, a comma, CR LF.
QByteArray purgeLogLine(const PurgeDisplay& display);
// The same line from the two texts (a number logged before the boxes show it).
QByteArray purgeLogLine(const QString& msgNumber, const QString& msgSize);

// The purge loop, the work of a purge run: shows the mailbox figures, opens the purge log, then
// asks the server to delete the messages 1 to N one by one (N the number of messages, or
// `maximum` when given), showing each message's number, size and outcome and logging one line per
// message tried, deleted or not, before its DELE goes out; a refused deletion does not stop the
// loop. While the server pipelines, the numbers after the first are logged and their DELEs sent a
// batch ahead of the one shown. The loop ends early when the connection is gone (nothing more can
// be deleted) or the window is closing, once the numbers already logged were shown; the total
// counts the numbers whose DELE the server answered, deleted or refused (not one that a lost
// connection left unanswered). The log is synced at the end, before the frame's QUIT; while the
// server pipelines, also once the last number is logged, and the QUIT then follows the last DELEs
// on the wire ahead of their answers. Raises
// WorkFailure when the log cannot be opened (before anything is deleted), appended to or synced
// (the run must end without QUIT), and PopFailure from the component. Counts each number tried and
// each deletion that failed in the status's tally.
void purge(mailshell::PopClient& client, PurgeDisplay& display, mailshell::RunStatus& status, mailshell::RunLog& log,
           std::optional<int> maximum);

} // namespace purgers
