#pragma once

#include "core/pop/LoginSecret.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

namespace mailshell {

// The secret source the programs' start-up gives the POP3 component: a password as typed; a
// password command's first line (PasswordCommand); with the keyring marker the keyring's password
// or, for an /oauth port, an access token from the sign-in kept there. Errors:
//   303           the password command failed (PasswordCommand)
//   304           the keyring holds no password or sign-in for the account
//   305           the keyring cannot be used (no Secret Service, locked, refused, too slow), or it
//                 would not keep the rotated refresh token
//   306           the provider ended the sign-in (invalid_grant): sign in again in Ledgrin
//   307           the provider could not give a fresh token (unreachable, too slow, not understood,
//                 another refusal)
//   PopStopped    the window is closing
// An access token is kept in this object's memory until a minute before it expires, so Dovrik's
// rounds and a second GO do not refresh every time. Refreshes of one account are serialised
// across processes by a lock in the runtime folder, and the sign-in is read again from the
// keyring once the lock is held, so that a refresh token rotated by another program is the one
// used (a provider that rotates would end the whole sign-in at the reuse of a rotated-out one).
class AccountSecrets : public SecretSource {
public:
    AccountSecrets();
    ~AccountSecrets() override;

    [[nodiscard]] LoginSecret loginSecret(const SecretRequest& request) override;

    // Test seam: the steady clock in milliseconds that the kept tokens' lifetimes count on.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Forgets every kept access token.
    void forgetTokens();
    // Refreshes made by this object so far (a test aid).
    int refreshes() const { return m_refreshes; }

    // How long before its end a kept access token is let go, in seconds.
    static constexpr int kTokenMarginSeconds = 60;
    // How long a refresh may take, and how long another program's refresh is waited for, in
    // seconds (scaled by the time scale).
    static constexpr int kRefreshSeconds = 30;
    static constexpr int kLockWaitSeconds = 60;
    // How long the keyring may take to answer (it may ask the user to unlock it), in seconds.
    static constexpr int kKeyringSeconds = 60;

private:
    LoginSecret keyringPassword(const SecretRequest& request);
    LoginSecret accessToken(const SecretRequest& request);
    LoginSecret refresh(const SecretRequest& request, const QString& account);

    struct KeptToken {
        QByteArray token;
        qint64 untilMs = 0;
    };
    QHash<QString, KeptToken> m_tokens;
    std::function<qint64()> m_clock;
    int m_refreshes = 0;
};

// The lock that serialises one account's refreshes, in the runtime folder; its file name holds
// no server or user, only a digest of them.
QString refreshLockPath(const QString& runtimeFolder, const QString& serverName, const QString& loginName);

} // namespace mailshell
