#include "SignIn.h"

#include "Discovery.h"
#include "HttpExchange.h"
#include "Keyring.h"
#include "OAuthExchange.h"
#include "core/ipc/Launcher.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopErrors.h"

namespace mailshell {

namespace {

int scaled(int seconds, double timeScale)
{
    return qMax(1, int(seconds * 1000.0 * timeScale));
}

} // namespace

SignIn::SignIn(QObject* parent)
    : QObject(parent)
{
}

SignIn::~SignIn()
{
    wipeSecret(m_pkce.verifier);
}

void SignIn::start(const QList<Provider>& providers, const QString& serverName, const QString& loginName,
                   double timeScale)
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_server = serverName.trimmed();
    m_user = loginName;
    m_timeScale = timeScale;
    const std::optional<Provider> provider = providerForServer(providers, m_server);
    if (!provider)
        return finish(PopSignInNoProvider,
                      QStringLiteral("No sign-in provider for the server %1: add it to %2 (README)")
                          .arg(m_server, QLatin1String(kProvidersFileName)));
    m_provider = *provider;
    if (m_provider.clientId.isEmpty())
        return finish(PopSignInNoProvider,
                      QStringLiteral("No client id for %1 in %2: register the program with %1 (README) and put its "
                                     "id there")
                          .arg(m_provider.name, QLatin1String(kProvidersFileName)));
    QString why;
    if (!m_provider.hasEndpoints()) {
        emit progress(QStringLiteral("Asking %1 for its sign-in addresses...").arg(m_provider.issuer.host()));
        const int rc = discoverEndpoints(
            m_provider, scaled(kExchangeSeconds, m_timeScale), [this] { return m_cancelled; }, &why);
        if (rc == PopSignInCancelled)
            return finish(PopSignInCancelled, QStringLiteral("Sign-in cancelled"));
        if (rc)
            return finish(rc, QStringLiteral("The provider cannot be used: %1").arg(why));
    }
    QString keyringWhy;
    if (!Keyring::available(&keyringWhy))
        return finish(
            PopKeyringUnavailable,
            QStringLiteral("The sign-in cannot be kept: %1; nothing was asked of %2").arg(keyringWhy, m_provider.name));
    m_listener = new LoopbackListener(this);
    if (!m_listener->listen(&why))
        return finish(PopSignInProviderFailed, QStringLiteral("No port for the browser's answer: %1").arg(why));
    connect(m_listener, &LoopbackListener::finished, this, &SignIn::codeCame);
    wipeSecret(m_pkce.verifier);
    m_pkce = makePkce();
    QByteArray state = randomUrlSafe(24);
    m_redirectUri = m_listener->redirectUri();
    QByteArray request = authorizationUrl(m_provider, m_redirectUri, state, m_pkce.challenge, m_user).toEncoded();
    m_listener->await(state, request, scaled(kBrowserWaitSeconds, m_timeScale));
    wipeSecret(request);
    wipeSecret(state);
    // The opener and the browser it starts are given the start address, so that the state stands
    // on no command line.
    const LaunchResult opened = launcher().startWords({QString::fromLatin1(kDesktopOpener), m_listener->startUri()});
    if (!opened.started)
        return finish(PopSignInNoBrowser, QStringLiteral("The browser could not be opened: %1").arg(opened.error));
    emit progress(QStringLiteral("Waiting for the sign-in with %1 in the browser (at most %2 minutes)...")
                      .arg(m_provider.name)
                      .arg(kBrowserWaitSeconds / 60));
}

void SignIn::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    // While an exchange runs, its wait sees the flag within a tenth of a second and finishes.
    if (m_listener && m_listener->waiting())
        finish(PopSignInCancelled, QStringLiteral("Sign-in cancelled"));
}

void SignIn::codeCame(const LoopbackListener::Outcome& outcome)
{
    using Kind = LoopbackListener::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::Cancelled: return finish(PopSignInCancelled, QStringLiteral("Sign-in cancelled"));
    case Kind::TimedOut:
        return finish(PopSignInTimedOut,
                      QStringLiteral("No answer came from the browser within %1 minutes: the sign-in was given up")
                          .arg(kBrowserWaitSeconds / 60));
    case Kind::ProviderError:
        return finish(PopSignInRefused,
                      QStringLiteral("%1 did not sign you in (%2)")
                          .arg(m_provider.name, outcome.description.isEmpty()
                                                    ? outcome.error
                                                    : outcome.error + QStringLiteral(": ") + outcome.description));
    case Kind::Code: break;
    }
    emit progress(QStringLiteral("Fetching the tokens from %1...").arg(m_provider.name));
    QByteArray code = outcome.code;
    QByteArray form = codeExchangeForm(m_provider, code, m_redirectUri, m_pkce.verifier);
    wipeSecret(code);
    wipeSecret(m_pkce.verifier);
    HttpAnswer answer = httpExchange(
        m_provider.tokenEndpoint, form, scaled(kExchangeSeconds, m_timeScale), [this] { return m_cancelled; },
        WaitInput::Allowed);
    wipeSecret(form);
    switch (answer.outcome) {
    case HttpAnswer::Outcome::Answered: break;
    case HttpAnswer::Outcome::Stopped: return finish(PopSignInCancelled, QStringLiteral("Sign-in cancelled"));
    case HttpAnswer::Outcome::TimedOut:
        return finish(
            PopSignInProviderFailed,
            QStringLiteral("%1 did not give the tokens within %2 seconds").arg(m_provider.name).arg(kExchangeSeconds));
    case HttpAnswer::Outcome::TooLong:
        return finish(PopSignInProviderFailed,
                      QStringLiteral("%1 sent an answer too long to be tokens").arg(m_provider.name));
    case HttpAnswer::Outcome::Failed:
        return finish(
            PopSignInProviderFailed,
            QStringLiteral("%1 could not be reached for the tokens (%2)").arg(m_provider.name, answer.failure));
    }
    TokenAnswer tokens = readTokenAnswer(answer.status, answer.body);
    wipeSecret(answer.body);
    const auto wipeTokens = [&tokens] {
        wipeSecret(tokens.accessToken);
        wipeSecret(tokens.refreshToken);
    };
    if (tokens.kind == TokenAnswer::Kind::Refused)
        return finish(PopSignInRefused,
                      QStringLiteral("%1 would not give the tokens (%2)")
                          .arg(m_provider.name, tokens.description.isEmpty()
                                                    ? tokens.error
                                                    : tokens.error + QStringLiteral(": ") + tokens.description));
    if (tokens.kind != TokenAnswer::Kind::Tokens) {
        wipeTokens();
        return finish(PopSignInProviderFailed, QStringLiteral("%1 answered something that is not tokens (HTTP %2)")
                                                   .arg(m_provider.name)
                                                   .arg(answer.status));
    }
    if (tokens.refreshToken.isEmpty()) {
        wipeTokens();
        return finish(PopSignInRefused,
                      QStringLiteral("%1 gave no refresh token, so the tools could not sign in by themselves")
                          .arg(m_provider.name));
    }
    emit progress(QStringLiteral("Keeping the sign-in in the keyring..."));
    SignInRecord record{m_provider.name, m_provider.tokenEndpoint, m_provider.clientId, m_provider.clientSecret,
                        tokens.refreshToken};
    wipeTokens();
    QByteArray stored = writeSignInRecord(record);
    wipeSecret(record.refreshToken);
    const Keyring keyring(
        scaled(60, m_timeScale), [this] { return m_cancelled; }, true);
    const KeyringResult written = keyring.write(keyringKey(KeyringEntry::SignIn, m_server, m_user), stored);
    wipeSecret(stored);
    if (written.status == KeyringResult::Status::Stopped)
        return finish(PopSignInCancelled, QStringLiteral("Sign-in cancelled"));
    if (!written)
        return finish(PopKeyringUnavailable, QStringLiteral("The sign-in was not kept: %1").arg(written.text));
    finish(0, QStringLiteral("Signed in: %1 at %2 with %3; the keyring keeps the sign-in")
                  .arg(m_user, m_server, m_provider.name));
}

void SignIn::finish(int error, const QString& text)
{
    wipeSecret(m_pkce.verifier);
    if (m_listener) {
        m_listener->disconnect(this);
        m_listener->cancel();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    m_running = false;
    emit finished(error, text);
}

} // namespace mailshell
