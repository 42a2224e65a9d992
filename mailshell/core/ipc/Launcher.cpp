#include "Launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace mailshell {

namespace {

Launcher* g_current = nullptr;
// How often a password command's wait asks whether to stop.
constexpr int kStopWatchMs = 100;

QString programNotFound(const QString& program)
{
    return program.isEmpty() ? QStringLiteral("no program named")
                             : QStringLiteral("program not found: %1").arg(program);
}

// Drops the user's input to every object while it is installed. The input is not queued for later:
// a click made while a started program runs must not act once it has ended.
class InputBlocker : public QObject {
public:
    // `watch` sees each piece of input before it is dropped; `stop` runs when it asks for a stop.
    explicit InputBlocker(Launcher::InputWatch watch = {}, std::function<void()> stop = {})
        : m_watch(std::move(watch))
        , m_stop(std::move(stop))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool dropped = drops(event);
        if (dropped && m_watch && event->type() != QEvent::Close && m_watch(*event) && m_stop)
            m_stop();
        return dropped;
    }

private:
    static bool drops(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: return true;
        case QEvent::Close:
            // The window's close button: the handler that waits must not lose its window.
            return event->spontaneous();
        default: return false;
        }
    }

    Launcher::InputWatch m_watch;
    std::function<void()> m_stop;
};

// How long a program asked to end (SIGTERM) has before it is killed.
constexpr int kEndGraceMs = 2000;

} // namespace

QStringList splitCommandLine(QStringView commandLine)
{
    QStringList words;
    for (const QStringView word : commandLine.split(u' '))
        words << word.toString();
    return words;
}

Launcher::Launcher(QString programFolder)
    : m_programFolder(std::move(programFolder))
{
}

Launcher::~Launcher() = default;

QString Launcher::resolveProgram(const QString& program) const
{
    if (program.isEmpty())
        return {};
    const auto runnable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (program.contains(u'/'))
        return runnable(program) ? QFileInfo(program).absoluteFilePath() : QString();
    const QString folder = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QString sibling = QDir(folder).filePath(program);
    if (runnable(sibling))
        return sibling;
    return QStandardPaths::findExecutable(program);
}

bool Launcher::aim(QProcess& process, QStringList words, QString* error) const
{
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    const QString path = program.isEmpty() ? QString() : resolveProgram(program);
    if (path.isEmpty()) {
        *error = programNotFound(program);
        return false;
    }
    process.setProgram(path);
    process.setArguments(words);
    return true;
}

LaunchResult Launcher::start(const QString& commandLine)
{
    return startWords(splitCommandLine(commandLine));
}

LaunchResult Launcher::startWords(const QStringList& commandWords)
{
    QProcess process;
    LaunchResult result;
    if (!aim(process, commandWords, &result.error))
        return result;
    result.started = process.startDetached(&result.pid);
    if (!result.started)
        result.error = QStringLiteral("cannot start %1: %2").arg(process.program(), process.errorString());
    return result;
}

LaunchResult Launcher::execCmd(const QString& commandLine, const QProcessEnvironment& extraEnvironment,
                               const InputWatch& watch)
{
    QProcess process;
    QString error;
    if (!aim(process, splitCommandLine(commandLine), &error))
        return {false, error};
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!extraEnvironment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extraEnvironment);
        process.setProcessEnvironment(environment);
    }
    QEventLoop loop;
    bool stopAsked = false;
    InputBlocker blocker(watch, [&] {
        stopAsked = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart || process.state() == QProcess::NotRunning)
            loop.quit();
    });
    process.start();
    if (!process.waitForStarted(-1))
        return {false, QStringLiteral("cannot start %1: %2").arg(process.program(), process.errorString())};
    LaunchResult result{true, {}, process.processId()};
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (stopAsked && process.state() != QProcess::NotRunning) {
        result.stopped = true;
        process.terminate();
        if (!process.waitForFinished(kEndGraceMs)) {
            process.kill();
            process.waitForFinished(kEndGraceMs);
        }
    }
    return result;
}

CommandOutput Launcher::firstOutputLine(const QString& commandLine, int timeLimitMs, qsizetype maxLineBytes,
                                        const std::function<bool()>& stopAsked)
{
    CommandOutput result;
    QProcess process;
    if (!aim(process, splitCommandLine(commandLine), &result.error))
        return result;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that a command ended at the time limit takes its children along
    // (a script's "sleep" would otherwise keep running, and keep the output open).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool lineEnded = false;
    qint64 group = 0; // the command's process id, which names its group
    const auto endGroup = [&process, &group] {
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
        process.kill();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        if (lineEnded || result.outcome == CommandOutput::Outcome::TooLong)
            return;
        const qsizetype end = bytes.indexOf('\n');
        result.firstLine += end < 0 ? bytes : bytes.first(end);
        lineEnded = end >= 0;
        if (result.firstLine.size() > maxLineBytes) {
            result.outcome = CommandOutput::Outcome::TooLong;
            result.firstLine.fill('\0');
            result.firstLine.clear();
            endGroup();
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop, &process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || process.state() == QProcess::NotRunning)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        result.outcome = CommandOutput::Outcome::TimedOut;
        endGroup();
        loop.quit();
    });
    process.start();
    if (!process.waitForStarted(-1)) {
        result.error = QStringLiteral("cannot start %1: %2").arg(process.program(), process.errorString());
        return result;
    }
    group = process.processId();
    result.outcome = CommandOutput::Outcome::Finished;
    timer.start(qMax(1, timeLimitMs));
    // The stop question is asked between turns of the loop, not from inside it: it may run the
    // window's events, and a window system holds a close back while a loop excludes input.
    QTimer stopWatch;
    if (stopAsked) {
        QObject::connect(&stopWatch, &QTimer::timeout, &loop, &QEventLoop::quit);
        stopWatch.start(kStopWatchMs);
    }
    const auto over = [&] {
        return process.state() == QProcess::NotRunning || result.outcome != CommandOutput::Outcome::Finished;
    };
    while (!over()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!over() && stopAsked && stopAsked()) {
            result.outcome = CommandOutput::Outcome::Stopped;
            endGroup();
        }
    }
    // The command has ended or is being ended: what it left running in its group (a helper, a
    // "sleep" in the background) goes with it. The group outlives its first process for as long as
    // any member does, so its id names no other process meanwhile.
    endGroup();
    if (result.outcome != CommandOutput::Outcome::Finished) {
        process.waitForFinished(2000);
        result.firstLine.fill('\0');
        result.firstLine.clear();
        return result;
    }
    // The last bytes may come with the end of the process.
    if (!lineEnded) {
        const QByteArray rest = process.readAllStandardOutput();
        const qsizetype end = rest.indexOf('\n');
        result.firstLine += end < 0 ? rest : rest.first(end);
        if (result.firstLine.size() > maxLineBytes) {
            result.outcome = CommandOutput::Outcome::TooLong;
            result.firstLine.fill('\0');
            result.firstLine.clear();
            return result;
        }
    }
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    return result;
}

Launcher& launcher()
{
    static Launcher standard;
    return g_current ? *g_current : standard;
}

ScopedLauncher::ScopedLauncher(Launcher* replacement)
    : m_previous(g_current)
{
    g_current = replacement;
}

ScopedLauncher::~ScopedLauncher()
{
    g_current = m_previous;
}

} // namespace mailshell
