#include "AccountSecrets.h"

#include "HttpExchange.h"
#include "Keyring.h"
#include "OAuthExchange.h"
#include "core/files/FileLock.h"
#include "core/ipc/PasswordCommand.h"
#include "core/ipc/RuntimeFolder.h"
#include "core/pop/PopErrors.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace mailshell {

namespace {

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

int scaled(int seconds, double timeScale)
{
    return qMax(1, int(seconds * 1000.0 * timeScale));
}

QString whose(const SecretRequest& request)
{
    return QStringLiteral("%1 at %2").arg(request.loginName, request.serverName);
}

// Waits for the refresh lock, letting the window repaint; nullptr when it timed out or a stop
// was asked (`stopped` then set).
std::unique_ptr<FileLock> takeLock(const QString& path, int waitMs, const std::function<bool()>& stopAsked,
                                   bool* stopped, QString* why)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto lock = std::make_unique<FileLock>(path, 0);
        if (lock->held())
            return lock;
        if (lock->error() != QLatin1String("timed out")) {
            *why = lock->error();
            return nullptr;
        }
        if (stopAsked && stopAsked()) {
            *stopped = true;
            return nullptr;
        }
        if (clock.elapsed() >= waitMs) {
            *why = QStringLiteral("another program kept refreshing the same account for %1 seconds")
                       .arg(qMax(1, waitMs / 1000));
            return nullptr;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

LoginSecret keyringFailure(const KeyringResult& result, const QString& what, const SecretRequest& request)
{
    switch (result.status) {
    case KeyringResult::Status::Ok: break;
    case KeyringResult::Status::NotFound:
        return {{},
                PopKeyringSecretMissing,
                QStringLiteral("The keyring holds no %1 for %2: %3 in Ledgrin; nothing was sent")
                    .arg(what, whose(request),
                         what == u"sign-in" ? QStringLiteral("sign in") : QStringLiteral("type the password again"))};
    case KeyringResult::Status::Stopped: return {{}, PopStopped, result.text + QStringLiteral("; nothing was sent")};
    default: break;
    }
    return {{}, PopKeyringUnavailable, result.text + QStringLiteral("; nothing was sent")};
}

} // namespace

AccountSecrets::AccountSecrets()
    : m_clock(steadyMs)
{
}

AccountSecrets::~AccountSecrets()
{
    forgetTokens();
}

void AccountSecrets::forgetTokens()
{
    for (KeptToken& kept : m_tokens)
        wipeSecret(kept.token);
    m_tokens.clear();
}

LoginSecret AccountSecrets::loginSecret(const SecretRequest& request)
{
    const SecretSetting setting = readSecretSetting(request.passwordText);
    switch (setting.kind) {
    case SecretSetting::Kind::Password: return {setting.text.toUtf8(), 0, {}};
    case SecretSetting::Kind::Command: return runPasswordCommand(setting.text, request.timeScale, request.stopAsked);
    case SecretSetting::Kind::Keyring: return request.bearerToken ? accessToken(request) : keyringPassword(request);
    }
    return {};
}

LoginSecret AccountSecrets::keyringPassword(const SecretRequest& request)
{
    const Keyring keyring(scaled(kKeyringSeconds, request.timeScale), request.stopAsked);
    KeyringResult read = keyring.read(keyringKey(KeyringEntry::Password, request.serverName, request.loginName));
    if (!read)
        return keyringFailure(read, QStringLiteral("password"), request);
    return {std::move(read.bytes), 0, {}};
}

LoginSecret AccountSecrets::accessToken(const SecretRequest& request)
{
    const QString account = keyringKey(KeyringEntry::SignIn, request.serverName, request.loginName);
    const auto kept = m_tokens.constFind(account);
    if (kept != m_tokens.constEnd() && m_clock() < kept->untilMs)
        return {kept->token, 0, {}};
    return refresh(request, account);
}

LoginSecret AccountSecrets::refresh(const SecretRequest& request, const QString& account)
{
    if (auto kept = m_tokens.find(account); kept != m_tokens.end()) {
        wipeSecret(kept->token);
        m_tokens.erase(kept);
    }
    // Without a usable runtime folder the refresh goes on unserialised, as the programs go on
    // without their single-instance rule.
    std::unique_ptr<FileLock> lock;
    QString folderError;
    const QString folder = runtimeFolder(&folderError);
    if (!folder.isEmpty()) {
        bool stopped = false;
        QString why;
        lock = takeLock(refreshLockPath(folder, request.serverName, request.loginName),
                        scaled(kLockWaitSeconds, request.timeScale), request.stopAsked, &stopped, &why);
        if (stopped)
            return {
                {}, PopStopped, QStringLiteral("Stopped while waiting to refresh the token: the window is closing")};
        if (!lock)
            return {{},
                    PopTokenRefreshFailed,
                    QStringLiteral("The token of %1 was not refreshed: %2; nothing was sent").arg(whose(request), why)};
    }
    const Keyring keyring(scaled(kKeyringSeconds, request.timeScale), request.stopAsked);
    KeyringResult read = keyring.read(account);
    if (!read)
        return keyringFailure(read, QStringLiteral("sign-in"), request);
    std::optional<SignInRecord> record = readSignInRecord(read.bytes);
    wipeSecret(read.bytes);
    if (!record)
        return {{},
                PopKeyringSecretMissing,
                QStringLiteral("The keyring's sign-in for %1 is not understood: sign in again in Ledgrin; nothing "
                               "was sent")
                    .arg(whose(request))};
    QByteArray form = refreshForm(record->clientId, record->clientSecret, record->refreshToken);
    HttpAnswer answer = httpExchange(record->tokenEndpoint, form, scaled(kRefreshSeconds, request.timeScale),
                                     request.stopAsked, WaitInput::Excluded);
    wipeSecret(form);
    ++m_refreshes;
    const QString host = record->tokenEndpoint.host();
    switch (answer.outcome) {
    case HttpAnswer::Outcome::Answered: break;
    case HttpAnswer::Outcome::Stopped:
        wipeSecret(record->refreshToken);
        return {{}, PopStopped, QStringLiteral("Stopped while the token was refreshed: the window is closing")};
    case HttpAnswer::Outcome::TimedOut:
    case HttpAnswer::Outcome::TooLong:
    case HttpAnswer::Outcome::Failed:
        wipeSecret(record->refreshToken);
        return {{},
                PopTokenRefreshFailed,
                QStringLiteral("The token of %1 was not refreshed: %2 %3; nothing was sent")
                    .arg(whose(request), host,
                         answer.outcome == HttpAnswer::Outcome::TimedOut
                             ? QStringLiteral("did not answer within %1 seconds").arg(kRefreshSeconds)
                         : answer.outcome == HttpAnswer::Outcome::TooLong
                             ? QStringLiteral("sent an answer too long to be one")
                             : QStringLiteral("could not be reached (%1)").arg(answer.failure))};
    }
    TokenAnswer tokens = readTokenAnswer(answer.status, answer.body);
    wipeSecret(answer.body);
    if (tokens.kind == TokenAnswer::Kind::Refused) {
        wipeSecret(record->refreshToken);
        const QString said = tokens.description.isEmpty()
                                 ? tokens.error
                                 : QStringLiteral("%1: %2").arg(tokens.error, tokens.description);
        if (tokens.error == u"invalid_grant")
            return {{},
                    PopSignInAgain,
                    QStringLiteral("The sign-in of %1 has ended (revoked or expired; %2 said %3): sign in again in "
                                   "Ledgrin; nothing was sent")
                        .arg(whose(request), host, said)};
        return {{},
                PopTokenRefreshFailed,
                QStringLiteral("The token of %1 was not refreshed: %2 refused (%3); nothing was sent")
                    .arg(whose(request), host, said)};
    }
    if (tokens.kind != TokenAnswer::Kind::Tokens) {
        wipeSecret(record->refreshToken);
        return {{},
                PopTokenRefreshFailed,
                QStringLiteral("The token of %1 was not refreshed: %2 answered something that is not a token (HTTP "
                               "%3); nothing was sent")
                    .arg(whose(request), host)
                    .arg(answer.status)};
    }
    if (!tokens.refreshToken.isEmpty() && tokens.refreshToken != record->refreshToken) {
        // The provider rotated the refresh token: the old one is spent, so the new one must be kept
        // before anything else uses the sign-in.
        wipeSecret(record->refreshToken);
        record->refreshToken = std::move(tokens.refreshToken);
        QByteArray stored = writeSignInRecord(*record);
        const KeyringResult written = keyring.write(account, stored);
        wipeSecret(stored);
        if (!written) {
            wipeSecret(record->refreshToken);
            wipeSecret(tokens.accessToken);
            return {{},
                    PopKeyringUnavailable,
                    QStringLiteral("The keyring did not keep the new refresh token of %1 (%2): sign in again in "
                                   "Ledgrin; nothing was sent")
                        .arg(whose(request), written.text)};
        }
    }
    wipeSecret(record->refreshToken);
    wipeSecret(tokens.refreshToken);
    lock.reset();
    if (tokens.expiresInSeconds > kTokenMarginSeconds)
        m_tokens.insert(account,
                        {tokens.accessToken, m_clock() + (tokens.expiresInSeconds - kTokenMarginSeconds) * 1000});
    return {std::move(tokens.accessToken), 0, {}};
}

QString refreshLockPath(const QString& runtimeFolder, const QString& serverName, const QString& loginName)
{
    const QByteArray digest = QCryptographicHash::hash(keyringKey(KeyringEntry::SignIn, serverName, loginName).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QDir(runtimeFolder).filePath(QStringLiteral("signin-%1.lock").arg(QString::fromLatin1(digest)));
}

} // namespace mailshell
