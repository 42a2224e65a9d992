#pragma once

#include "core/ipc/AccountWords.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <optional>

namespace mailshell {

class PopClient;
class PopFailure;
class RunStatus;
class WorkFailure;

// The error line's text for a failure: its text, " (", its number, ")".
QString errorLineText(const QString& text, int number);

// The detail line of a run that ended without a QUIT answered +OK after `count` deletions the
// server had accepted: those messages are still on the server.
QString unconfirmedText(int count);

// How a mail tool answers the component's LastError notice.
enum class NoticeAnswer {
    TextOnly,        // only the error line's text (Quassel, Quorvel, Pindle)
    DisconnectFirst, // Disconnect inside the notice, then the text (Skelby, Dovrik)
};

// The GO frame of the five mail tools: hand the Host boxes to the component, connect, let the
// program work, disconnect, and report each stage in the status lines. One frame per window; it
// answers the component's LastError notice and watches the component's waits (RunStatus::
// whileWaiting: the status shown, a close let through, a stop request passed on) for as long as it
// lives.
class RunFrame : public QObject {
    Q_OBJECT
public:
    RunFrame(PopClient& client, RunStatus& status, NoticeAnswer answer, QObject* parent = nullptr);

    // Called inside a disconnecting notice right before its Disconnect, so that the program can
    // sync its file before QUIT makes the deletions final. A hook that returns false (the file is
    // not safely on disk) makes the notice drop the connection without QUIT instead.
    void setBeforeNoticeDisconnect(std::function<bool()> hook) { m_beforeNoticeDisconnect = std::move(hook); }
    // Called after the disconnect step of each round of runRounds, with that round's report in the
    // status (a test aid reads it there: a later round's report replaces it).
    void setAfterRound(std::function<void()> hook) { m_afterRound = std::move(hook); }
    // Honours the server's waits (ServerWaits.h) in every run from now on: a connect refused with
    // [IN-USE] or [LOGIN-DELAY] is made again after the wait the server asks for, as long as the
    // run's waits for refusals stay within `boundSeconds` in all (a wait beyond what is left is
    // not made, and the refusal ends the run); and each round after the first waits, before it
    // connects, until the least time between logins that the last session's CAPA announced has
    // passed since that session's login, when that time is within the bound. Each wait shows its
    // count-down in the detail line and ends when the run is asked to stop. Without this call a
    // refusal ends the run at once.
    void setServerWaits(int boundSeconds) { m_waitBoundSeconds = boundSeconds; }

    // Step 1: the connection settings, in the order the programs give them.
    void applySettings(const HostTexts& host, int timeLimitSeconds);
    // Empties the detail and error lines and hides the error line (part of every run's reset).
    void resetLines();
    // The connect step, its status and the run's reset shown before the connection is waited for.
    // Its outcome stays in GO's state: enabled means the connection failed.
    void connectStep();
    // The disconnect step; GO is enabled afterwards in every case. Returns the component's result
    // (0: the server acknowledged the QUIT). A QUIT that failed after deletions the server had
    // accepted shows unconfirmedText in the detail line, the reason standing in the error line.
    int disconnectStep();
    // Shows a failure raised during the work and drops the connection without QUIT, so nothing
    // marked for deletion is deleted (unconfirmedText when the server had accepted deletions); GO is
    // enabled again.
    void reportRaised(const PopFailure& failure);
    // The same for a failure of the program's own work (its file): the connection dropped without
    // QUIT, the reason in the error line, GO enabled again.
    void reportWorkFailure(const WorkFailure& failure);

    // Every run sets the status's tally to nothing at its start and counts into it: the sessions,
    // the deletions that each session's QUIT made final or left unconfirmed, the failure that
    // ended the run (the work counts its messages and failed deletions).
    //
    // A whole run: settings, the program's reset, connect step, one yield; unless the connection
    // failed, the program's work (skipped when the window is closing), one yield and the disconnect
    // step. A failure raised by the work ends the run there (reportRaised, reportWorkFailure).
    void run(const HostTexts& host, int timeLimitSeconds, const std::function<void()>& reset,
             const std::function<void()>& work);
    // A run whose connect step, work and disconnect step repeat (the downloader's one connection
    // per message): settings and the program's reset once, then rounds of `beforeConnect`, the
    // connect step and one yield and, unless the connection failed, the work, one yield and the
    // disconnect step. The rounds go on while the work returns true and the window is not closing;
    // a failed connect, a QUIT that failed (its report stays; a connection already lost does not
    // count), or a failure raised by the work (reported as by run()), ends the run.
    void runRounds(const HostTexts& host, int timeLimitSeconds, const std::function<void()>& reset,
                   const std::function<void()>& beforeConnect, const std::function<bool()>& work);

    bool running() const { return m_running; }
    // The component's result of the last connect step (0: connected).
    int lastConnectResult() const { return m_connectResult; }

private:
    void onLastError(int number, const QString& text);
    // A "not connected" failure that follows a notice of the same run leaves that notice's text in
    // the error line, since it only follows from it.
    bool keepsCause(int number) const;
    // A result as a status text shows it: a "not connected" that follows this run's notice shows
    // that notice's number, the one its error line ends with.
    QString shownNumber(int result) const;
    // The detail line after a session that ended without confirming the deletions it made.
    void tellUnconfirmed();
    // The connect step, made again after the waits that the server asks for (setServerWaits).
    void connectWithWaits();
    // Before a later round's connect: the rest of the least time between logins; false when the
    // run was asked to stop meanwhile.
    bool waitBetweenLogins();
    // The end of a session in the tally: what its QUIT made final or left unconfirmed.
    void countSession();
    void markFailed();

    PopClient& m_client;
    RunStatus& m_status;
    NoticeAnswer m_answer;
    std::function<bool()> m_beforeNoticeDisconnect;
    std::function<void()> m_afterRound;
    bool m_running = false;
    int m_causeNumber = 0; // the number of the failure the error line explains; 0: none this run
    int m_connectResult = 0;
    std::optional<int> m_waitBoundSeconds;
    int m_refusalWaitSeconds = 0;           // this run's waits for refusals
    std::optional<int> m_loginDelaySeconds; // the last session's CAPA
    QElapsedTimer m_sinceLogin;             // from the last session's login
};

} // namespace mailshell
