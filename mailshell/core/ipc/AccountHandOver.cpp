#include "AccountHandOver.h"

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace mailshell {

QString managerCommandLine(qint64 pid)
{
    QString line = QString::fromLatin1(kManagerProgram);
    for (int box = 0; box < kHostBoxCount; ++box)
        line += u' ' + QString::number(handleNumber(pid, box));
    return line;
}

LaunchResult startAccountManager()
{
    return launcher().start(managerCommandLine(QCoreApplication::applicationPid()));
}

QString testerCommandLine(const HostTexts& account)
{
    return QString::fromLatin1(kTesterProgram) + u' ' + account.server + u' ' + account.user + QStringLiteral("  ") +
           account.port;
}

LaunchResult launchTester(const HostTexts& account, const Launcher::InputWatch& watch)
{
    QProcessEnvironment handed;
    handed.insert(QString::fromLatin1(kTestPasswordVariable), account.password);
    return launcher().execCmd(testerCommandLine(account), handed, watch);
}

bool sendAccountBack(QStringView managerArguments, const HostTexts& account,
                     std::array<std::optional<SetTextOutcome>, kHostBoxCount>* outcomes)
{
    if (outcomes)
        outcomes->fill(std::nullopt);
    if (managerArguments.isEmpty())
        return false;
    const std::array<QString, kHostBoxCount> words = splitFourWords(managerArguments);
    const std::array<const QString*, kHostBoxCount> texts = {&account.server, &account.user, &account.password,
                                                             &account.port};
    for (int k = 0; k < kHostBoxCount; ++k) {
        const std::optional<BoxHandle> handle = parseHandle(words[k]);
        if (!handle)
            continue;
        const SetTextOutcome outcome = setWindowText(*handle, *texts[k]);
        if (outcomes)
            (*outcomes)[k] = outcome;
    }
    return true;
}

std::optional<QString> takeTestPassword()
{
    const char* name = kTestPasswordVariable;
    const size_t nameLength = std::strlen(name);
    std::optional<QString> value;
    // The strings of the initial environment stay in the process's memory (and in
    // /proc/PID/environ) after unsetenv; the value is overwritten there first.
    for (char** entry = environ; entry && *entry; ++entry) {
        char* text = *entry;
        if (std::strncmp(text, name, nameLength) != 0 || text[nameLength] != '=')
            continue;
        char* valueStart = text + nameLength + 1;
        if (!value)
            value = QString::fromLocal8Bit(valueStart);
        std::memset(valueStart, 0, std::strlen(valueStart));
    }
    if (value)
        ::unsetenv(name);
    return value;
}

} // namespace mailshell
