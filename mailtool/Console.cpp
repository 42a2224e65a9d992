#include "Console.h"

#include "Accounts.h"
#include "Invocation.h"
#include "Jobs.h"
#include "Summary.h"
#include "core/files/BounceFiles.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopClient.h"
#include "core/run/StartUp.h"
#include "core/run/StopSignals.h"
#include "core/run/TerminalStatus.h"
#include "core/text/FieldText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace mailtool {

using namespace mailshell;

namespace {

void writeText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void writeLines(FILE* stream, const QStringList& lines)
{
    if (!lines.isEmpty())
        writeText(stream, lines.join(u'\n') + u'\n');
}

int terminalWidth()
{
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// What the accounts print, from their threads: each account's lines at once (one account at a
// time) or kept until it ends (several at once, and --quiet, which prints an account's lines
// only when it failed); the progress line at the bottom of a terminal.
class ConsoleOutput {
public:
    struct Setup {
        bool live = true;    // print each line as it comes
        bool quiet = false;  // print an account's lines only when it failed
        bool prefix = false; // lines begin with the account's label
        bool bar = false;    // a progress line on standard error (a terminal)
    };
    ConsoleOutput(const Setup& setup, const QStringList& labels)
        : m_setup(setup)
        , m_labels(labels)
        , m_progress(labels.size())
        , m_running(labels.size(), false)
    {
        m_clock.start();
    }

    void line(int account, const QString& text)
    {
        const QString shown = m_setup.prefix ? visibleText(m_labels[account]) + QStringLiteral(": ") + text : text;
        QMutexLocker locker(&m_mutex);
        if (m_setup.live && !m_setup.quiet) {
            clearBar();
            writeText(stderr, shown + u'\n');
        } else {
            m_kept[account] << shown;
        }
    }

    void started(int account)
    {
        QMutexLocker locker(&m_mutex);
        m_running[account] = true;
    }

    // The account's kept lines (unless quiet and it went well), then its summary on `stream`.
    void finished(int account, bool failed, const QStringList& summary, FILE* stream)
    {
        QMutexLocker locker(&m_mutex);
        m_running[account] = false;
        clearBar();
        if (!m_setup.quiet || failed)
            writeLines(stderr, m_kept.take(account));
        m_kept.remove(account);
        writeLines(stream, summary);
    }

    // A line of the program's own, on standard error.
    void note(const QString& text)
    {
        QMutexLocker locker(&m_mutex);
        clearBar();
        writeText(stderr, text + u'\n');
    }

    void progress(int account, const ProgressFigures& figures)
    {
        QMutexLocker locker(&m_mutex);
        m_progress[account] = figures;
    }

    // Draws the progress line of the accounts running (main thread, a few times a second).
    void drawBar()
    {
        if (!m_setup.bar || m_setup.quiet)
            return;
        QMutexLocker locker(&m_mutex);
        ProgressFigures sum;
        int running = 0, last = -1;
        for (int i = 0; i < m_running.size(); ++i) {
            if (!m_running[i])
                continue;
            ++running;
            last = i;
            sum.done += m_progress[i].done;
            sum.total += m_progress[i].total;
            sum.bytes += m_progress[i].bytes;
        }
        if (running == 0)
            return;
        sum.seconds = double(m_clock.elapsed()) / 1000.0;
        const int width = terminalWidth() - 1;
        QString text;
        if (running == 1 && m_setup.prefix)
            text = visibleText(m_labels[last]) + QStringLiteral(": ");
        else if (running > 1)
            text = QStringLiteral("%1 accounts: ").arg(running);
        text = progressLine(sum, width - int(text.size())).prepend(text);
        clearBar();
        writeText(stderr, text);
        m_barWidth = int(text.size());
    }

    void clearBarNow()
    {
        QMutexLocker locker(&m_mutex);
        clearBar();
    }

private:
    void clearBar()
    {
        if (m_barWidth > 0) {
            writeText(stderr, u'\r' + QString(m_barWidth, u' ') + u'\r');
            m_barWidth = 0;
        }
    }

    Setup m_setup;
    QStringList m_labels;
    QMutex m_mutex;
    QHash<int, QStringList> m_kept;
    QList<ProgressFigures> m_progress;
    QList<bool> m_running;
    QElapsedTimer m_clock;
    int m_barWidth = 0;
};

// The terminal's settings while a password is typed, given back by a signal that ends the
// program meanwhile (tcsetattr may be called in a handler).
termios g_savedTerminal;
int g_terminal = -1;

void restoreTerminalAndDie(int number)
{
    if (g_terminal >= 0)
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedTerminal);
    signal(number, SIG_DFL);
    raise(number);
}

// One line read from `fd` without its line end, at most kMaxSecretBytes; nothing at an error.
std::optional<QByteArray> readSecretLine(int fd)
{
    QByteArray line;
    char byte;
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            wipeSecret(line);
            return std::nullopt;
        }
        if (got == 0 || byte == '\n')
            break;
        if (line.size() > kMaxSecretBytes) {
            wipeSecret(line);
            return std::nullopt;
        }
        line += byte;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The password typed on the terminal, without echo.
std::optional<QByteArray> askPassword(const HostOptions& host, QString* error)
{
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        *error = QStringLiteral("no password: there is no terminal to ask on; give it with --password-stdin or "
                                "--password-command");
        return std::nullopt;
    }
    termios quiet = {};
    const bool echoOff = tcgetattr(tty, &g_savedTerminal) == 0;
    if (echoOff) {
        g_terminal = tty;
        signal(SIGINT, restoreTerminalAndDie);
        signal(SIGTERM, restoreTerminalAndDie);
        quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    // The prompt once the echo is off, so that nothing typed after it shows.
    const QByteArray prompt =
        QStringLiteral("Password for %1 on %2: ").arg(visibleText(host.user), visibleText(host.server)).toLocal8Bit();
    [[maybe_unused]] ssize_t written = write(tty, prompt.constData(), size_t(prompt.size()));
    std::optional<QByteArray> line = readSecretLine(tty);
    if (echoOff) {
        tcsetattr(tty, TCSAFLUSH, &g_savedTerminal);
        g_terminal = -1;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    written = write(tty, "\n", 1);
    close(tty);
    if (!line)
        *error = QStringLiteral("no password: it could not be read from the terminal");
    return line;
}

// The Password text of an options account: a typed password is the password itself, also when it
// begins with "!" (which would otherwise make it a command, PopClient's syntax).
std::optional<QString> passwordText(const HostOptions& host, QString* error)
{
    if (host.passwordFrom == PasswordFrom::Command)
        return u'!' + host.passwordCommand;
    std::optional<QByteArray> secret;
    if (host.passwordFrom == PasswordFrom::Stdin) {
        secret = readSecretLine(STDIN_FILENO);
        if (!secret)
            *error = QStringLiteral("no password: standard input could not be read, or its first line is longer "
                                    "than %1 bytes")
                         .arg(kMaxSecretBytes);
    } else {
        secret = askPassword(host, error);
    }
    if (!secret)
        return std::nullopt;
    if (secret->isEmpty()) {
        *error = QStringLiteral("no password: the line given is empty");
        return std::nullopt;
    }
    QString text = QString::fromUtf8(*secret);
    wipeSecret(*secret);
    if (text.startsWith(u'!'))
        text.prepend(u'!');
    return text;
}

QStringList programWords(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words;
}

int usageFailure(Job job, const QString& text)
{
    writeText(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kProgramName), text));
    return job == Job::Check ? int(CheckState::Unknown) : kExitUsage;
}

// Runs the accounts' jobs, `parallel` at once, and prints as they end.
int runJobs(const Invocation& invocation, const JobSettings& settings, const QList<Account>& accounts)
{
    const int parallel = settings.job == Job::Download ? 1 : std::min<int>(invocation.parallel, int(accounts.size()));
    QStringList labels;
    for (const Account& account : accounts)
        labels << account.label;
    ConsoleOutput::Setup setup;
    setup.live = parallel == 1;
    setup.quiet = invocation.quiet || (settings.job == Job::Check && !invocation.verbose);
    setup.prefix = accounts.size() > 1;
    setup.bar = isatty(STDERR_FILENO) == 1;
    ConsoleOutput output(setup, labels);
    // A trial's records on standard output keep it to themselves: the summaries go to standard error.
    FILE* const summaries = settings.keep && settings.logFile.isEmpty() ? stderr : stdout;

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, [&output](int number) {
        output.note(QStringLiteral("%1: %2: stopping after the message at hand (again: at once)")
                        .arg(QLatin1String(kProgramName), QString::fromLocal8Bit(strsignal(number))));
    });

    QList<AccountOutcome> outcomes(accounts.size());
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        outcomes[i].label = accounts[i].label;
        outcomes[i].job = settings.job;
        outcomes[i].keep = settings.keep;
    }
    QEventLoop loop;
    int next = 0, running = 0;
    std::function<void()> startMore;
    const auto finish = [&](int i) {
        --running;
        const AccountOutcome& outcome = outcomes[i];
        QStringList summary;
        if (settings.job != Job::Check)
            summary << (invocation.json ? summaryJson(outcome) : summaryLine(outcome));
        output.finished(i, accountFailed(outcome) || outcome.stopped, summary, summaries);
        startMore();
    };
    startMore = [&] {
        while (running < parallel && next < accounts.size() && !StopSignals::stopAsked()) {
            const int i = next++;
            ++running;
            output.started(i);
            QThread* thread = QThread::create([&, i] {
                TerminalStatus status([&output, i](const QString& text) { output.line(i, text); },
                                      [] { return StopSignals::stopAsked(); });
                outcomes[i] = runAccount(accounts[i], settings, status,
                                         [&output, i](const ProgressFigures& figures) { output.progress(i, figures); });
            });
            QObject::connect(thread, &QThread::finished, &loop, [&, thread, i] {
                thread->wait();
                delete thread;
                finish(i);
            });
            thread->start();
        }
        if (running == 0)
            loop.quit();
    };
    QTimer bar;
    QObject::connect(&bar, &QTimer::timeout, [&output] { output.drawBar(); });
    if (setup.bar && !setup.quiet)
        bar.start(200);
    QTimer::singleShot(0, &loop, [&] { startMore(); });
    loop.exec();
    bar.stop();
    output.clearBarNow();

    // Accounts whose turn never came: the program was asked to stop.
    for (int i = next; i < accounts.size(); ++i)
        output.finished(i, true,
                        {invocation.json ? summaryJson(outcomes[i]) : summaryLine(outcomes[i])}, summaries);
    if (settings.job == Job::Check) {
        if (invocation.json)
            for (const AccountOutcome& outcome : outcomes)
                writeText(stdout, summaryJson(outcome, settings.thresholds) + u'\n');
        else
            writeLines(stdout, checkLines(outcomes, settings.thresholds));
    }
    return exitCode(settings.job, outcomes, StopSignals::stopSignal(), settings.thresholds);
}

} // namespace

int runConsole(int argc, char** argv, std::function<std::unique_ptr<SecretSource>()> secrets)
{
    (void)takeProgramArguments(argc, argv, false);
    // A closed pipe on standard output (a trial's records piped into head) is told as a failed
    // write, not a signal that ends the program mid-record.
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(qtArgumentCount(), argv);
    // A CA file of the user's own makes TLS read the system store: started now, it is read by the
    // time the first connection's handshake needs it.
    PopClient::prepareTrust();
    const auto read = readInvocation(programWords(argc, argv));
    if (const auto* error = std::get_if<UsageError>(&read)) {
        const QStringList words = programWords(argc, argv);
        return usageFailure(words.value(0) == u"check" ? Job::Check : Job::Sweep, error->text);
    }
    const Invocation& invocation = std::get<Invocation>(read);
    switch (invocation.job) {
    case Job::Help: writeText(stdout, helpText(invocation.helpFor)); return kExitDone;
    case Job::Version:
        writeText(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgramName), QStringLiteral(MAILTOOL_VERSION)));
        return kExitDone;
    default: break;
    }

    QList<Account> accounts;
    if (invocation.host) {
        QString error;
        std::optional<QString> password = passwordText(*invocation.host, &error);
        if (!password)
            return usageFailure(invocation.job, error);
        Account account;
        account.label = invocation.host->user + u'@' + invocation.host->server;
        account.host = {invocation.host->server, invocation.host->user, *password, invocation.host->port};
        wipeText(*password);
        accounts << account;
    } else {
        AccountsRead store = readStoreAccounts(programFolder());
        if (!store.error.isEmpty())
            return usageFailure(invocation.job, store.error);
        if (invocation.job == Job::Accounts) {
            writeLines(stdout, accountLines(store.accounts, invocation.json));
            wipePasswords(store.accounts);
            return kExitDone;
        }
        AccountsRead chosen = selectAccounts(store.accounts, invocation.nicknames, invocation.all);
        wipePasswords(store.accounts);
        if (!chosen.error.isEmpty())
            return usageFailure(invocation.job, chosen.error);
        accounts = chosen.accounts;
    }
    JobSettings settings = jobSettings(invocation);
    settings.secrets = std::move(secrets);
    if (settings.keep && !settings.logFile.isEmpty()) {
        // Neither the trial's log nor its report may be the sweeper's own files.
        const BounceFiles own = BounceFiles::in(programFolder());
        const QString log = QFileInfo(settings.logFile).absoluteFilePath();
        const QString report = QFileInfo(trialReportPath(settings.logFile)).absoluteFilePath();
        for (const QString& path : {own.logPath(), own.reportPath()})
            if (QFileInfo(path).absoluteFilePath() == log || QFileInfo(path).absoluteFilePath() == report)
                return usageFailure(invocation.job,
                                    QStringLiteral("--log would write %1, which a trial never writes: the real sweep "
                                                   "later logs each message once")
                                        .arg(QFileInfo(path).fileName()));
    }
    const int code = runJobs(invocation, settings, accounts);
    wipePasswords(accounts);
    return code;
}

} // namespace mailtool
