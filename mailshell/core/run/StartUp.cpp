/*
 * Gathers what a program needs before its application object exists, and writes a run's status for
 * the probe. takeProgramArguments reads the probe's settings first, since the time scale comes
 * from them, then the password and the text. probeStatusReport turns one status into one
 * tab-separated line.
 */
#include "StartUp.h"

#include "RunStatus.h"
#include "core/ipc/AccountHandOver.h"
#include "core/ipc/Probe.h"
#include "core/pop/PopClient.h"

#include <QStringList>

namespace mailshell {

QString argumentText(int argc, char** argv)
{
    QStringList words;
    // Starts at 1 to skip the program's name. Word boundaries are lost: "a" and "b c" give "a b
    // c".
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words.join(u' ');
}

int& qtArgumentCount()
{
    static int count = 1;
    return count;
}

ProgramArguments takeProgramArguments(int argc, char** argv, bool takesHandedPassword)
{
    Probe::readAtStart();
    PopClient::setTimeScale(Probe::timeScale());
    ProgramArguments arguments;
    if (takesHandedPassword)
        arguments.handedPassword = takeTestPassword();
    arguments.text = argumentText(argc, argv);
    return arguments;
}

void probeStatusReport(const QString& event, const RunStatus& status)
{
    if (!Probe::reporting())
        return;
    // A tab parts the fields and a line feed ends the line, so neither may stay inside a value.
    const auto field = [](const char* name, QString text) {
        text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        return QLatin1String(name) + u'=' + text;
    };
    QStringList fields{event, field("lbl_StatusH", status.statusH), field("lbl_StatusD", status.statusD)};
    if (status.errorVisible)
        fields << field("lbl_StatusE", status.errorText);
    Probe::append((fields.join(u'\t') + u'\n').toUtf8());
}

} // namespace mailshell
