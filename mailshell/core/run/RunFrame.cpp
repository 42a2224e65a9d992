/*
 * Carries a mailbox run from connecting to disconnecting and writes its progress, failures and
 * tally into the shared RunStatus. runRounds is the core: it connects, waiting where a server asks
 * for it, calls the work, disconnects, and repeats while the work wants another round; run is the
 * one-round form. Failures reach the status in two ways: as notices from the client through
 * onLastError, and as exceptions caught around the work. The go state doubles as a result: after a
 * connect attempt, enabled means that it failed.
 */
#include "RunFrame.h"

#include "RunStatus.h"
#include "ServerWaits.h"
#include "WorkFailure.h"
#include "core/pop/PopClient.h"

namespace mailshell {

namespace {
// A component result shown in a status text: 16 bits, plain decimal.
QString resultText(int result)
{
    // Values outside 16 bits wrap: 40000 is shown as -25536.
    return QString::number(qint16(result));
}
} // namespace

QString errorLineText(const QString& text, int number)
{
    return text + QStringLiteral(" (") + resultText(number) + u')';
}

QString unconfirmedText(int count)
{
    return QStringLiteral("Deletions Not Confirmed: %1 %2 Still On The Server")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Message") : QStringLiteral("Messages"));
}

RunFrame::RunFrame(PopClient& client, RunStatus& status, NoticeAnswer answer, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_status(status)
    , m_answer(answer)
{
    // Both callbacks use this frame. The signal connection ends with it, while the wait watch
    // holds a plain pointer, so the client must not wait once the frame is gone.
    connect(&m_client, &PopClient::LastError, this,
            [this](int number, const QString& text, int) { onLastError(number, text); });
    m_client.setWaitWatch([this] { return m_status.whileWaiting(); });
}

void RunFrame::tellUnconfirmed()
{
    // "Deleted" and the total only said that the server accepted each DELE; without the QUIT that
    // makes them final the messages stay.
    if (const int kept = m_client.unconfirmedDeletions(); kept > 0) {
        m_status.statusD = unconfirmedText(kept);
        m_status.errorVisible = true;
    }
}

void RunFrame::onLastError(int number, const QString& text)
{
    if (m_answer == NoticeAnswer::DisconnectFirst) {
        // QUIT would make the deletions final: only when the program's file is safely on disk.
        // Its outcome is the notice's own failure, reported below.
        if (!m_beforeNoticeDisconnect || m_beforeNoticeDisconnect())
            (void)m_client.Disconnect();
        else
            m_client.Abort();
    }
    if (!keepsCause(number)) {
        m_status.errorText = errorLineText(text, number);
        m_causeNumber = number;
    }
}

bool RunFrame::keepsCause(int number) const
{
    // "Not connected" after a notice of this run is that notice's consequence: the notice's text,
    // the cause, stays in the error line (the run's reset empties it).
    return number == PopNotConnected && !m_status.errorText.isEmpty();
}

QString RunFrame::shownNumber(int result) const
{
    // The status line names the failure the error line explains, not the "not connected" that
    // only followed from it.
    return resultText(result == PopNotConnected && m_causeNumber != 0 ? m_causeNumber : result);
}

void RunFrame::applySettings(const HostTexts& host, int timeLimitSeconds)
{
    m_client.setSwitchA(false);
    m_client.setSwitchB(true);
    m_client.setTimeLimit(timeLimitSeconds);
    m_client.setServerName(host.server);
    m_client.setServerPort(host.port);
    m_client.setLoginName(host.user);
    m_client.setLoginPassword(host.password);
}

void RunFrame::resetLines()
{
    m_status.statusD.clear();
    m_status.errorText.clear();
    // Cleared together with the text: keepsCause looks at the text and shownNumber at the number,
    // so a leftover of either would carry an earlier run's cause into this one.
    m_causeNumber = 0;
    m_status.errorVisible = false;
}

void RunFrame::connectStep()
{
    const QString host = m_client.ServerName();
    m_status.statusH = QStringLiteral("Connecting To: ") + host;
    // Only the failure branch below enables it again; connectWithWaits and runRounds read the
    // outcome from that.
    m_status.setGoEnabled(false);
    m_status.show();
    const int result = qint16(m_client.Connect());
    m_connectResult = result;
    if (result != 0) {
        m_status.statusH =
            QStringLiteral("Unable To Connect To: ") + host + QStringLiteral(" Error: ") + resultText(result);
        m_status.setGoEnabled(true);
        m_status.errorVisible = true;
    } else {
        m_status.statusH = QStringLiteral("Connected To ") + host;
        m_status.errorVisible = false;
        ++m_status.tally.sessions;
        // Kept with the time of the login, since waitBetweenLogins works out the next round's wait
        // from both.
        m_loginDelaySeconds = m_client.loginDelaySeconds();
        m_sinceLogin.start();
    }
}

void RunFrame::connectWithWaits()
{
    for (;;) {
        connectStep();
        // Still disabled means connected. Without a bound a refusal is not waited out, and one
        // attempt is all.
        if (!m_status.goEnabled() || !m_waitBoundSeconds)
            return;
        const std::optional<int> asked = refusalWaitSeconds(m_connectResult, m_client.loginDelaySeconds());
        if (!asked)
            return;
        // The bound covers the refusal waits of the whole run: with a bound of 600 and 400 used,
        // 200 are left, and a server that asks for 300 ends the attempts.
        const int left = *m_waitBoundSeconds - m_refusalWaitSeconds;
        if (*asked > left) {
            if (*m_waitBoundSeconds > 0)
                m_status.statusD = waitBeyondBoundText(*asked, left);
            return;
        }
        m_status.setGoEnabled(false);
        const bool inUse = m_connectResult == PopMailboxInUse;
        // Widened before the multiplication, which would overflow a 32-bit int from 2,147,484
        // seconds on.
        const bool waited = waitAsAsked(m_status, qint64(*asked) * 1000, PopClient::timeScale(),
                                        inUse ? inUseWaitText : loginDelayWaitText);
        m_refusalWaitSeconds += *asked;
        m_status.tally.waitedSeconds += *asked;
        if (!waited) {
            // A wait cut short leaves the run without a connection, so it is marked like a failed
            // connect.
            m_status.setGoEnabled(true);
            return;
        }
        m_status.statusD.clear();
    }
}

bool RunFrame::waitBetweenLogins()
{
    // Also true, without a wait, when the delay exceeds the bound: the login is then simply tried,
    // and connectWithWaits deals with a refusal.
    if (!m_waitBoundSeconds || !m_sinceLogin.isValid() || m_loginDelaySeconds.value_or(0) > *m_waitBoundSeconds)
        return true;
    // At a scale of 0.1, 4,500 ms on the clock count as 45 s of the server's delay.
    const double scale = PopClient::timeScale();
    // The time since the login runs at the scaled pace; the delay is the server's.
    const qint64 leftMs = loginDelayLeftMs(m_loginDelaySeconds, qint64(double(m_sinceLogin.elapsed()) / scale));
    if (leftMs <= 0)
        return true;
    const QString detail = m_status.statusD;
    if (!waitAsAsked(m_status, leftMs, scale, betweenLoginsWaitText))
        return false;
    m_status.tally.waitedSeconds += double(leftMs) / 1000.0;
    m_status.statusD = detail;
    return true;
}

void RunFrame::countSession()
{
    // Called once for each session, after Disconnect or Abort: a second call would add the same
    // deletions again, and an earlier one would come before the QUIT that settles them.
    m_status.tally.deleted += m_client.finalDeletions();
    m_status.tally.notConfirmed += m_client.unconfirmedDeletions();
}

void RunFrame::markFailed()
{
    // The flag keeps errors from growing twice when more than one step of a run fails.
    if (!m_status.tally.failed) {
        m_status.tally.failed = true;
        ++m_status.tally.errors;
    }
}

int RunFrame::disconnectStep()
{
    const QString host = m_client.ServerName();
    m_status.statusH = QStringLiteral("Disconnecting From: ") + host;
    m_status.setGoEnabled(true);
    m_status.show();
    const int result = qint16(m_client.Disconnect());
    if (result != 0) {
        m_status.statusH =
            QStringLiteral("Abnormally Disconnected From: ") + host + QStringLiteral(" Error: ") + shownNumber(result);
        m_status.errorVisible = true;
        tellUnconfirmed();
    } else {
        m_status.statusH = QStringLiteral("Normally Disconnected From: ") + host;
        m_status.errorVisible = false;
    }
    m_status.setGoEnabled(true);
    return result;
}

void RunFrame::reportRaised(const PopFailure& failure)
{
    // Dropped without a QUIT, so deletions of an interrupted session are not made final;
    // tellUnconfirmed then reports them.
    m_client.Abort();
    markFailed();
    m_status.statusH = QStringLiteral("Run Stopped, Connection Dropped From: ") + m_client.ServerName() +
                       QStringLiteral(" Error: ") + shownNumber(failure.number());
    if (!keepsCause(failure.number())) {
        m_status.errorText = errorLineText(failure.displayText(), failure.number());
        m_causeNumber = failure.number();
    }
    m_status.errorVisible = true;
    tellUnconfirmed();
    m_status.setGoEnabled(true);
}

void RunFrame::reportWorkFailure(const WorkFailure& failure)
{
    m_client.Abort();
    markFailed();
    m_status.statusH = QStringLiteral("Run Stopped, Connection Dropped From: ") + m_client.ServerName();
    // Replaces whatever the error line held, unlike reportRaised, which keeps the text of a notice
    // that caused a "not connected".
    m_status.errorText = failure.text();
    m_status.errorVisible = true;
    tellUnconfirmed();
    m_status.setGoEnabled(true);
}

void RunFrame::run(const HostTexts& host, int timeLimitSeconds, const std::function<void()>& reset,
                   const std::function<void()>& work)
{
    runRounds(host, timeLimitSeconds, reset, {}, [&work] {
        if (work)
            work();
        return false;
    });
}

void RunFrame::runRounds(const HostTexts& host, int timeLimitSeconds, const std::function<void()>& reset,
                         const std::function<void()>& beforeConnect, const std::function<bool()>& work)
{
    m_running = true;
    // Clears the flag on each way out, the early returns and exceptions not caught here included.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};
    applySettings(host, timeLimitSeconds);
    resetLines();
    m_status.tally = {};
    m_refusalWaitSeconds = 0;
    m_sinceLogin.invalidate();
    if (reset)
        reset();
    for (bool first = true;; first = false) {
        if (beforeConnect)
            beforeConnect();
        if (!first && !waitBetweenLogins()) {
            markFailed();
            return;
        }
        connectWithWaits();
        m_status.yield();
        if (m_status.goEnabled()) {
            markFailed();
            return;
        }
        bool again = false;
        try {
            // A stop requested while connecting skips the work, but the session still ends through
            // the normal disconnect.
            if (!m_status.stopRequested())
                again = work();
        } catch (const PopFailure& failure) {
            reportRaised(failure);
            countSession();
            return;
        } catch (const WorkFailure& failure) {
            reportWorkFailure(failure);
            countSession();
            return;
        }
        m_status.yield();
        // A connection already lost made nothing final, and the next round fetches the message
        // again; after a QUIT that failed it is not known whether the server made the round's
        // deletion final: the run ends there, its report standing, rather than fetch it again.
        const int disconnected = disconnectStep();
        countSession();
        if (disconnected != 0)
            markFailed();
        if (m_afterRound)
            m_afterRound();
        // A connection already lost marks the run as failed, yet another round may follow if the
        // work asked for one. Any other disconnect failure ends the run even then.
        if ((disconnected != 0 && disconnected != PopNotConnected) || !again || m_status.stopRequested())
            return;
    }
}

} // namespace mailshell
