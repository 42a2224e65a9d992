#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace mailtool {

// A threshold range as the Monitoring Plugins write it: "10" (alert outside 0 to 10), "10:" (alert
// below 10), "~:10" (alert above 10), "10:20" (alert outside 10 to 20), "@10:20" (alert inside 10 to
// 20, both ends included). Whole or decimal numbers, a sign allowed; start never above end.
struct Range {
    std::optional<double> start; // nothing: minus infinity ("~")
    std::optional<double> end;   // nothing: infinity
    bool inside = false;         // "@": alert inside
};
std::optional<Range> readRange(QStringView text);

// Whether a value alerts against a range.
bool alerts(const Range& range, double value);

// The states of a monitoring check, as its exit code.
enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
QString stateName(CheckState state); // "OK", "WARNING", "CRITICAL", "UNKNOWN"

// The worse of two states; UNKNOWN ranks between WARNING and CRITICAL, as the plugins rank it.
CheckState worse(CheckState a, CheckState b);

// A check's thresholds as given (empty: none).
struct CheckThresholds {
    QString warning, critical;         // on the number of messages
    QString warningSize, criticalSize; // on the mailbox's size in bytes
};

// What one account's check found.
struct CheckFigures {
    bool connected = false; // logged in and read STAT
    bool waitCode = false;  // refused with [IN-USE] or [LOGIN-DELAY]
    bool endedBadly = false; // connected, but the session did not end normally
    qint64 messages = 0;
    qint64 bytes = 0;
    double seconds = 0;
    QString problem; // the status and error lines of a failure
};

// The state of a check: CRITICAL without a connection or when the session ended badly, WARNING
// for a wait code, else the thresholds' verdict (critical before warning).
CheckState checkState(const CheckFigures& figures, const CheckThresholds& thresholds);

// The text after "POP3 STATE - ": "37 messages, 84.2 kB", or the problem.
QString checkText(const CheckFigures& figures);

// The performance data of a check: "messages=37;500;1000;0 size=84211B;;;0 time=0.21s;;;0", each
// label with `prefix` before it (an account's NickName, quoted as the plugins quote labels).
QString performanceData(const CheckFigures& figures, const CheckThresholds& thresholds, const QString& prefix = {});

} // namespace mailtool
