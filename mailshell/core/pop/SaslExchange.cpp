/*
 * Drives one AUTH login as a state machine that turns each server line into the next step.
 * command() comes first and fetches the mechanism's first message, which goes out with the command
 * or, when too long, waits in m_initial for the server's prompt. After that onServerLine() passes
 * decoded challenges to the mechanism and encodes its answers. Failures found on the client's side
 * in a challenge go through cancel(), which still waits for one more server line before end()
 * reports them.
 */
#include "SaslExchange.h"

#include "LoginSecret.h"
#include "PopErrors.h"

namespace mailshell {

namespace {

// The text after a status word: "+OK text" gives "text".
QByteArrayView after(QByteArrayView line, qsizetype word)
{
    // Skips the word and the blank behind it; a bare "-ERR" or "+" gives an empty view.
    return line.size() > word ? line.sliced(word + 1) : QByteArrayView();
}

} // namespace

SaslExchange::SaslExchange(SaslMechanism& mechanism)
    : m_mechanism(mechanism)
{
}

SaslExchange::~SaslExchange()
{
    wipeSecret(m_initial);
}

QByteArray SaslExchange::command()
{
    m_initial = m_mechanism.initialResponse();
    const QByteArray verb = "AUTH " + m_mechanism.name();
    // The initial response of PLAIN and the bearer mechanisms holds the secret.
    const SecretBytes encoded(m_initial.isEmpty() ? QByteArrayLiteral("=") : m_initial.toBase64());
    // Counts the blank and the CR LF. "AUTH PLAIN" has 10 bytes, which leaves 242 for the base64;
    // as that comes in fours, 240 characters or 180 raw bytes still fit.
    if (verb.size() + 1 + encoded.bytes().size() + 2 <= kMaxCommandBytes) {
        m_state = State::Exchanging;
        return verb + ' ' + encoded.bytes();
    }
    m_state = State::AwaitPrompt;
    return verb;
}

SaslExchange::Step SaslExchange::send(const QByteArray& line)
{
    Step step;
    step.kind = Step::Kind::Send;
    step.line = line;
    return step;
}

SaslExchange::Step SaslExchange::end(Step::Kind kind, int error, const QString& reason, QByteArrayView serverText)
{
    // Every Success or Failure passes through here, so ended() turns true with it and any later
    // line is answered with a protocol error.
    m_state = State::Ended;
    Step step;
    step.kind = kind;
    step.error = error;
    step.reason = reason;
    step.serverText = serverText.toByteArray();
    return step;
}

SaslExchange::Step SaslExchange::cancel(int error, const QString& reason)
{
    // "*" ends the exchange on the server's side too; its -ERR answer is awaited before the
    // connection is given up, so that nothing of the exchange stays unread.
    m_state = State::Cancelled;
    // Kept until the server answers the "*", because onServerLine() reports this error and not the
    // server's own.
    m_cancelError = error;
    m_cancelReason = reason;
    return send("*");
}

SaslExchange::Step SaslExchange::onServerLine(QByteArrayView line)
{
    const QString mechanism = QString::fromLatin1(m_mechanism.name());
    // The word must stand alone or be followed by a blank: "+OKAY" is neither success nor
    // challenge and ends as not understood.
    const bool ok = line == "+OK" || line.startsWith("+OK ");
    const bool err = line == "-ERR" || line.startsWith("-ERR ");
    const bool challenge = !ok && (line == "+" || line.startsWith("+ "));
    if (m_state == State::Start || m_state == State::Ended)
        return end(Step::Kind::Failure, PopProtocolError,
                   QStringLiteral("%1: a reply outside the login exchange").arg(mechanism), line);
    // Tested before `ok`, so that a "+OK" after the "*" cannot count as a login.
    if (m_state == State::Cancelled) {
        if (err || ok)
            return end(Step::Kind::Failure, m_cancelError, m_cancelReason, after(line, err ? 4 : 3));
        return end(Step::Kind::Failure, m_cancelError, m_cancelReason);
    }
    if (ok) {
        // "+OK" counts only once the first message has gone out and the mechanism agrees that it
        // may end; while the prompt is awaited it is a failure.
        if (m_state == State::Exchanging && m_mechanism.mayEnd())
            return end(Step::Kind::Success);
        return end(Step::Kind::Failure, PopProtocolError,
                   QStringLiteral("%1: the server accepted the login before the exchange was complete; it may not be "
                                  "the real server")
                       .arg(mechanism),
                   after(line, 3));
    }
    if (err) {
        QString reason = QStringLiteral("Login refused (%1)").arg(mechanism);
        // Holds what the mechanism learned from an earlier challenge, such as the status of a
        // rejected token.
        const QString detail = m_mechanism.refusalDetail();
        if (!detail.isEmpty())
            reason += QStringLiteral(": ") + detail;
        return end(Step::Kind::Failure, PopLoginRefused, reason, after(line, 4));
    }
    if (!challenge)
        return end(Step::Kind::Failure, PopProtocolError, QStringLiteral("%1: reply not understood").arg(mechanism),
                   line);
    // A bare "+" yields empty text, which decodes to a valid empty challenge.
    const std::optional<QByteArray> data = strictBase64(after(line, 1));
    if (!data)
        return cancel(PopProtocolError, QStringLiteral("%1: the server's challenge is not base64").arg(mechanism));
    if (m_state == State::AwaitPrompt) {
        // The initial response left out of a long AUTH line goes in answer to an empty challenge.
        if (!data->isEmpty())
            return cancel(
                PopProtocolError,
                QStringLiteral("%1: the server sent a challenge before the client's first message").arg(mechanism));
        m_state = State::Exchanging;
        return send(m_initial.toBase64());
    }
    SaslMechanism::Answer answer = m_mechanism.answer(*data);
    if (answer.cancel) {
        const QString reason = answer.error == PopLoginRefused
                                   ? QStringLiteral("Login refused (%1): %2").arg(mechanism, answer.reason)
                                   : QStringLiteral("%1: %2").arg(mechanism, answer.reason);
        return cancel(answer.error, reason);
    }
    // Encoding must come before the wipe, which destroys the raw answer.
    const Step step = send(answer.response.toBase64());
    wipeSecret(answer.response);
    return step;
}

} // namespace mailshell
