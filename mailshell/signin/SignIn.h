#pragma once

#include "LoopbackListener.h"
#include "Pkce.h"
#include "Providers.h"

#include <QObject>
#include <QString>

namespace mailshell {

// One account's sign-in with its provider in the browser (OAuth 2.0's authorization code flow
// for native apps): the provider found by the account's server (its endpoints discovered from
// its issuer when not given), PKCE with S256 and a random state, the loopback listener, the
// browser opened with the desktop's default handler (through the launcher, so tests can put their
// own browser there) on the listener's start address, which sends it on to the authorization
// request (so the state stands on no command line), the code exchanged for tokens, and the
// sign-in (its refresh token, where to refresh and as whom) stored in the keyring under the
// account's server and user. It never blocks the window: the wait for the browser runs in the
// event loop, and the exchanges let user input through, so that Cancel works at once.
// `finished` gives 0 and a text to show, or one of:
//   305  the keyring cannot keep the sign-in (no Secret Service, locked, refused)
//   311  no answer came from the browser within kBrowserWaitSeconds
//   312  cancelled (cancel(), or the window closing)
//   313  the provider refused (its error, such as access_denied; a code it would not exchange,
//        such as a verifier that does not match; no refresh token)
//   314  the provider could not be used (unreachable, too slow, garbage, bad metadata)
//   315  no provider for the server, or no client id for it (the providers file)
//   316  the browser could not be started
// No text holds a code, a verifier, a state or a token.
class SignIn : public QObject {
    Q_OBJECT
public:
    explicit SignIn(QObject* parent = nullptr);
    ~SignIn() override;

    // Starts the sign-in of the account with the given providers; does nothing while one runs.
    // The time limits are scaled by `timeScale`.
    void start(const QList<Provider>& providers, const QString& serverName, const QString& loginName,
               double timeScale = 1.0);
    // Ends a running sign-in at once (finished: 312).
    void cancel();
    bool running() const { return m_running; }

    static constexpr int kBrowserWaitSeconds = 300;
    static constexpr int kExchangeSeconds = 30;

signals:
    // What runs now, to show in the window.
    void progress(const QString& text);
    void finished(int error, const QString& text);

private:
    void codeCame(const LoopbackListener::Outcome& outcome);
    void finish(int error, const QString& text);

    LoopbackListener* m_listener = nullptr;
    Provider m_provider;
    Pkce m_pkce;
    QString m_server, m_user;
    QString m_redirectUri; // as the request sent it: the exchange must name it again
    double m_timeScale = 1.0;
    bool m_running = false;
    bool m_cancelled = false;
};

} // namespace mailshell
