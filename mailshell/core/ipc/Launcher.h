#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class QEvent;
class QProcess;

namespace mailshell {

// Splits a command line at single blanks; two blanks in a row give an empty word, and so do a
// leading and a trailing blank. No quoting: every other character belongs to its word.
QStringList splitCommandLine(QStringView commandLine);

// The outcome of a program start: started, or the reason it could not start.
struct [[nodiscard]] LaunchResult {
    bool started = false;
    QString error;
    qint64 pid = 0;       // of the started process, when known
    bool stopped = false; // execCmd: ended because the user's input asked for it
    explicit operator bool() const { return started; }
};

// What a command printed first, for a command whose output is read (the password command).
struct [[nodiscard]] CommandOutput {
    enum class Outcome {
        Finished,   // the command ended by itself; exitCode and crashed tell how
        NotStarted, // not found or not startable; error tells why
        TimedOut,   // still running at the time limit: ended (with its process group)
        TooLong,    // its first line ran past the limit: ended (with its process group)
        Stopped,    // a stop was asked for while it ran (its window is closing): ended (with its group)
    };
    Outcome outcome = Outcome::NotStarted;
    QString error;
    int exitCode = 0;
    bool crashed = false;
    QByteArray firstLine; // up to its first LF (without it; a CR before it kept), or all it printed
};

// Every program start of the suite goes through one launcher: the first word of the command line is
// the program, the others its arguments, passed as they are (never through a shell). A bare name
// (no "/") is looked up in the program folder first, then on PATH; a name with a "/" is taken as a
// path. The started program gets this process's environment and current folder. Tests replace the
// launcher with setLauncher().
class Launcher {
public:
    // programFolder: where bare names are looked up first; empty for this program's own folder.
    explicit Launcher(QString programFolder = {});
    virtual ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Starts the command line without waiting for it (a detached process). Returns whether it
    // started, with the reason when not; callers that ignore failures simply drop the result.
    virtual LaunchResult start(const QString& commandLine);
    // The same start with the words already split: the first is the program, the others its
    // arguments, each passed whole (a folder whose name holds blanks stays one argument).
    // start(commandLine) comes here with the command line's words.
    virtual LaunchResult startWords(const QStringList& words);

    // Sees a piece of the user's input that a wait drops (a key, a click), before it is dropped;
    // true asks the wait to end the program it waits for.
    using InputWatch = std::function<bool(const QEvent& dropped)>;

    // Starts the command line with `extraEnvironment` added to this process's environment, and
    // returns only when the started process has ended. Meanwhile the application takes no input
    // (clicks, keys and close requests from the window system are dropped, not deferred) but keeps
    // processing everything else, so its windows repaint and its sockets are served. Each piece of
    // input dropped goes to `watch` first (when given): when it asks for a stop, the program is
    // ended (SIGTERM, and SIGKILL when it is still there two seconds later), and execCmd returns
    // once it is gone, with `stopped` set. A failed start returns at once, with the reason.
    virtual LaunchResult execCmd(const QString& commandLine,
                                 const QProcessEnvironment& extraEnvironment = QProcessEnvironment(),
                                 const InputWatch& watch = {});

    // Runs the command line and reads its standard output's first line, at most maxLineBytes of it;
    // what follows is read and dropped. The command gets no input (its standard input is empty),
    // its error output is dropped, and it runs in a process group of its own, which is ended when
    // the command outlives timeLimitMs or its first line grows past the limit, and once the command
    // has ended, so that nothing it left running in the background outlives it. Meanwhile the
    // application processes everything but the user's input, as the POP3 component's waits do, and
    // asks `stopAsked` (when given) about ten times a second whether to stop: then the group is
    // ended and the outcome is Stopped. Nothing of the output is kept anywhere but in the result.
    virtual CommandOutput firstOutputLine(const QString& commandLine, int timeLimitMs, qsizetype maxLineBytes,
                                          const std::function<bool()>& stopAsked = {});

    // The file a program word names, or an empty text when none is found.
    QString resolveProgram(const QString& program) const;

private:
    // Points `process` at the program of `words` (the first word, found as resolveProgram finds it)
    // with the other words as its arguments. False with `error` set when there is no such program.
    bool aim(QProcess& process, QStringList words, QString* error) const;

    QString m_programFolder;
};

// The desktop's opener of files, folders and addresses with the user's default program: the text
// editor, the file manager, the browser of a sign-in.
inline constexpr char kDesktopOpener[] = "xdg-open";

// The launcher every program start uses.
Launcher& launcher();

// Makes `replacement` the launcher for as long as it lives (tests); the previous one comes back
// when it is destroyed.
class ScopedLauncher {
public:
    explicit ScopedLauncher(Launcher* replacement);
    ~ScopedLauncher();
    ScopedLauncher(const ScopedLauncher&) = delete;
    ScopedLauncher& operator=(const ScopedLauncher&) = delete;

private:
    Launcher* m_previous;
};

} // namespace mailshell
