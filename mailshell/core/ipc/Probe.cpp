/*
 * Serves the test settings from one kept copy once readAtStart() has filled it, and from the
 * environment at each call until then. After that, changes to the variables go unseen until
 * readAtStart() runs again. Each accessor makes this choice itself, so a new one must do so too.
 */
#include "core/ipc/Probe.h"

#include <QFile>
#include <optional>

namespace mailshell {

namespace {

std::optional<ProbeSettings>& keptSettings()
{
    static std::optional<ProbeSettings> kept;
    return kept;
}

double timeScaleFromEnvironment()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("MAILSHELL_TIME_SCALE").toDouble(&ok);
    // Unset, "abc", "0" and "-2" all give 1.0, so callers can multiply by the result without
    // checking its sign.
    return ok && scale > 0 ? scale : 1.0;
}

ProbeSettings fromEnvironment()
{
    ProbeSettings settings;
    settings.file = qEnvironmentVariable("MAILSHELL_PROBE_FILE");
    // Empty parts are skipped: "a,,b" gives "a" and "b", and an unset variable an empty list.
    settings.triggers = qEnvironmentVariable("MAILSHELL_PROBE_TRIGGER").split(u',', Qt::SkipEmptyParts);
    settings.timeScale = timeScaleFromEnvironment();
    return settings;
}

} // namespace

void Probe::readAtStart()
{
    keptSettings() = fromEnvironment();
}

ProbeSettings Probe::settings()
{
    return keptSettings() ? *keptSettings() : fromEnvironment();
}

double Probe::timeScale()
{
    // Every wait of the POP3 component asks; only the one variable is read for it.
    return keptSettings() ? keptSettings()->timeScale : timeScaleFromEnvironment();
}

bool Probe::reporting()
{
    return keptSettings() ? !keptSettings()->file.isEmpty() : !qEnvironmentVariableIsEmpty("MAILSHELL_PROBE_FILE");
}

void Probe::append(const QByteArray& bytes)
{
    const QString path = keptSettings() ? keptSettings()->file : qEnvironmentVariable("MAILSHELL_PROBE_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace mailshell
