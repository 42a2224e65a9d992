// Stands for a mail tool that logs in with a signed-in account again and again, each time with a
// token that has run out: `signin_refresher SERVER USER ROUNDS` asks the programs' secret source
// for an access token ROUNDS times, each with a fresh source (nothing kept), and prints each
// result's number, one a line. Never prints a token.
#include "core/pop/LoginSecret.h"
#include "signin/AccountSecrets.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments();
    if (words.size() != 4)
        return 2;
    for (int round = 0; round < words[3].toInt(); ++round) {
        mailshell::AccountSecrets secrets;
        mailshell::LoginSecret secret =
            secrets.loginSecret({QString::fromUtf16(mailshell::kKeyringMarker), words[1], words[2], true, 1.0, {}});
        std::printf("%d\n", secret.error);
        if (secret.error)
            std::fprintf(stderr, "%s\n", qPrintable(secret.text));
        std::fflush(stdout);
        mailshell::wipeSecret(secret.bytes);
    }
    return 0;
}
