#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace mailtool {

// The console program's name, as its executable is named.
inline constexpr char kProgramName[] = "mailtool";

// What the console program is asked to do.
enum class Job {
    Sweep,    // Skelby's sweep into Skelby.log
    Purge,    // Quassel's purge into Quassel.log, or with a maximum Quorvel's into Quorvel.log
    Download, // Dovrik's download into its drop folder
    Check,    // Pindle's test, as a monitoring check
    Accounts, // the accounts of POP3.ini
    Help,     // the help of a subcommand (or of the program)
    Version,
};

// Where the password of an account given by options comes from.
enum class PasswordFrom {
    Terminal, // asked on the terminal, without echo
    Stdin,    // --password-stdin: the first line of standard input
    Command,  // --password-command: the first line a command prints, as the windows' "!command"
};

// The account given by options: --server, --user, --port and a password source.
struct HostOptions {
    QString server;
    QString user;
    QString port = QStringLiteral("110");
    PasswordFrom passwordFrom = PasswordFrom::Terminal;
    QString passwordCommand;
};

// A command line read: the job, its accounts and its settings. Settings left out are nothing here;
// the jobs apply their own defaults (JobSettings).
struct Invocation {
    Job job = Job::Help;
    std::optional<Job> helpFor; // Help: the subcommand asked about, nothing for the program
    QStringList nicknames;      // --account, in order, each once
    bool all = false;           // --all
    std::optional<HostOptions> host;
    int parallel = 4; // --jobs: accounts at once
    bool quiet = false;
    bool json = false;
    bool verbose = false;
    std::optional<int> maxRounds;      // --max-rounds
    std::optional<int> maxWaitSeconds; // --max-wait
    std::optional<int> timeLimitSeconds; // --timeout
    bool keep = false;                 // sweep --keep
    QString logFile;                   // sweep --log
    std::optional<int> maximum;        // purge --max
    // check's thresholds, in the Monitoring Plugins' range syntax (checked by readRange).
    QString warning, critical, warningSize, criticalSize;
};

// What is wrong with a command line, in one or two sentences; the exit code is the usage code.
struct UsageError {
    QString text;
};

// Reads the words after the program's name: a subcommand, then its options, each as "--name
// value" or "--name=value". A password given as an argument (--password, --pass, --passwd and
// their "=" forms) is refused, whatever else the line says. Accounts come one way: --account
// (repeatable), --all, or --server with --user; an options account takes --password-stdin,
// --password-command, or nothing (then it is asked on the terminal).
std::variant<Invocation, UsageError> readInvocation(const QStringList& words);

// The help of the program (nothing) or of one subcommand: what it does, its options, the exit codes.
QString helpText(std::optional<Job> job);

// The subcommand's word ("sweep").
QString jobName(Job job);

} // namespace mailtool
