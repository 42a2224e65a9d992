#pragma once

#include "core/ipc/Launcher.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

namespace mstest {

// The tests' browser: opened on a sign-in's start address, it follows its redirect to the
// provider's authorization request and the provider's redirects with its cookies, fills in and
// sends the provider's sign-in and consent pages (the test provider's own, which take any login
// name), and at last asks the loopback redirect, as a user's browser would. What it does is set by
// its mode.
class TestBrowser : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        SignIn,          // signs in as `login` and consents
        Deny,            // signs in and then cancels at the consent page (the provider's access_denied)
        Ignore,          // opens nothing: the redirect never comes
        WrongStateFirst, // asks the redirect with another state first, then the right one
        SwapChallenge,   // sends another PKCE challenge than the program's (the exchange must fail)
    };
    explicit TestBrowser(QString login, Mode mode = Mode::SignIn, QObject* parent = nullptr);

    // Opens the address (asynchronous: it goes on in the event loop).
    void open(const QUrl& url);

    Mode mode = Mode::SignIn;
    QList<QUrl> opened;          // the addresses it was opened on
    QUrl authorizationRequest;   // where the start address sent it: the provider's request
    QList<int> redirectStatuses; // the statuses the loopback redirect answered, in order
    QByteArray lastRedirectPage; // the page the loopback redirect showed last
    QString failure;             // what went wrong on the provider's side, when anything did
    bool done = false;           // it has reached the redirect (or given up)

private:
    void toProvider(const QUrl& request);
    void get(const QUrl& url);
    void post(const QUrl& url, const QByteArray& form);
    void handle(QNetworkReply* reply);
    void callRedirect(const QUrl& url);

    QNetworkAccessManager m_network;
    QString m_login;
    QUrl m_start;
    QUrl m_provider;
    int m_steps = 0;
};

// A launcher whose desktop opener is the test browser: "xdg-open URL" opens the URL there; every
// other start goes to the real launcher.
class BrowserLauncher : public mailshell::Launcher {
public:
    explicit BrowserLauncher(TestBrowser& browser)
        : m_browser(browser)
    {
    }
    mailshell::LaunchResult startWords(const QStringList& words) override;
    // The command lines the opener was given.
    QList<QStringList> openerStarts;

private:
    TestBrowser& m_browser;
};

} // namespace mstest
