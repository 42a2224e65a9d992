// The tests' browser as a program of its own, for tests that run the real executables: copied into
// a program folder as "xdg-open", it is what the program's launcher starts to open an address
// (Ledgrin's Sign In), so that it stands among the processes the tests look at.
//     xdg-open URL   follows the sign-in from URL as TEST_BROWSER_LOGIN (TestBrowser, Mode::SignIn)
// It ends once it has reached the loopback redirect, or after 30 s; status 0 when the redirect
// answered 200.
#include "TestBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: xdg-open URL\n");
        return 2;
    }
    mstest::TestBrowser browser(qEnvironmentVariable("TEST_BROWSER_LOGIN"));
    browser.open(QUrl(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode));
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (browser.done || clock.elapsed() > 30000)
            app.quit();
    });
    poll.start(10);
    app.exec();
    if (!browser.failure.isEmpty())
        std::fprintf(stderr, "test browser: %s\n", qPrintable(browser.failure.left(200)));
    return browser.redirectStatuses.value(0) == 200 && browser.failure.isEmpty() ? 0 : 1;
}
