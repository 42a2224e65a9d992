/*
 * Turns the first output line of a command into a login secret or a coded failure. The launcher
 * runs the command and bounds its time and output; its outcome is sorted first, then the exit
 * status, and only then the line itself. Bytes refused after a finished run are wiped before the
 * failure is returned.
 */
#include "PasswordCommand.h"

#include "Launcher.h"
#include "core/pop/PopErrors.h"

namespace mailshell {

LoginSecret runPasswordCommand(QStringView commandLine, double timeScale, const std::function<bool()>& stopAsked)
{
    const auto failure = [](const QString& why) {
        return LoginSecret{
            {}, PopPasswordCommandFailed, QStringLiteral("The password command %1; nothing was sent").arg(why)};
    };
    if (commandLine.isEmpty())
        return failure(QStringLiteral("is empty (a \"!\" with no command after it)"));
    // At least 1 ms: a scale of 0.00001 gives 0.6, which the cast cuts to 0.
    const int limitMs = qMax(1, int(kPasswordCommandSeconds * 1000.0 * timeScale));
    // The extra byte leaves room for the CR of a CR LF ending, so a secret of exactly
    // kMaxSecretBytes still passes; without a CR, that extra byte is refused below.
    CommandOutput output = launcher().firstOutputLine(commandLine.toString(), limitMs, kMaxSecretBytes + 1, stopAsked);
    switch (output.outcome) {
    case CommandOutput::Outcome::Stopped:
        return {{},
                PopStopped,
                QStringLiteral("Stopped while the password command ran: the window is closing; nothing was sent")};
    case CommandOutput::Outcome::NotStarted: return failure(QStringLiteral("did not start (%1)").arg(output.error));
    case CommandOutput::Outcome::TimedOut:
        return failure(QStringLiteral("did not end within %1 seconds and was stopped").arg(kPasswordCommandSeconds));
    case CommandOutput::Outcome::TooLong:
        return failure(QStringLiteral("printed a first line longer than %1 bytes").arg(kMaxSecretBytes));
    case CommandOutput::Outcome::Finished: break;
    }
    QByteArray& line = output.firstLine;
    if (output.crashed || output.exitCode != 0) {
        wipeSecret(line);
        return failure(output.crashed ? QStringLiteral("was ended by a signal")
                                      : QStringLiteral("failed (exit status %1)").arg(output.exitCode));
    }
    // Only one CR goes: "pw" with two CRs keeps one and is refused below, and a lone CR becomes an
    // empty line.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return failure(QStringLiteral("printed nothing"));
    if (line.size() > kMaxSecretBytes) {
        wipeSecret(line);
        return failure(QStringLiteral("printed a first line longer than %1 bytes").arg(kMaxSecretBytes));
    }
    if (line.contains('\0') || line.contains('\r')) {
        wipeSecret(line);
        return failure(QStringLiteral("printed a NUL or CR character in its first line"));
    }
    return {std::move(line), 0, {}};
}

} // namespace mailshell
