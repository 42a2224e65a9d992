/*
 * Turns the words of a command line into an Invocation or a UsageError, and writes the help texts.
 * readInvocation takes the subcommand first, then looks each option up in one table that says
 * which subcommands accept it and whether it has a value, and last checks that the options fit
 * together. Nothing is run or opened here; the account names, for instance, are not compared with
 * POP3.ini. The help texts are kept by hand beside the table, so a changed option has to be
 * changed in both.
 */
#include "Invocation.h"

#include "Purge.h"
#include "Thresholds.h"
#include "core/text/Digits.h"

#include <QHash>

namespace mailtool {

namespace {

// The options, and the subcommands that take them.
enum Takes : unsigned {
    // One bit for each subcommand, so that a set of them fits into one number and a single & tells
    // whether an option belongs to a job. A new subcommand needs the next free power of two, and a
    // place in jobBit.
    kSweep = 1,
    kPurge = 2,
    kDownload = 4,
    kCheck = 8,
    kAccounts = 16,
    kMailJobs = kSweep | kPurge | kDownload | kCheck,
    kRounds = kSweep | kPurge | kDownload,
    kAll = kMailJobs | kAccounts,
};

// One row of the option table: the long name without its dashes, the letter of the short form (0
// when there is none), whether a value must follow, and the Takes bits of the subcommands that
// accept it.
struct Option {
    const char* name;
    char shortName;
    bool value;
    unsigned takes;
};

// A new row needs a branch of its own in readInvocation, because the last branch there treats what
// is left as one of the four range options.
constexpr Option kOptions[] = {
    {"account", 0, true, kMailJobs},      {"all", 0, false, kMailJobs},
    {"server", 0, true, kMailJobs},       {"user", 0, true, kMailJobs},
    {"port", 0, true, kMailJobs},         {"password-stdin", 0, false, kMailJobs},
    {"password-command", 0, true, kMailJobs}, {"jobs", 0, true, kMailJobs},
    {"quiet", 'q', false, kMailJobs},     {"json", 0, false, kAll},
    {"max-wait", 0, true, kMailJobs},     {"timeout", 't', true, kMailJobs},
    {"max-rounds", 0, true, kRounds},     {"keep", 0, false, kSweep},
    {"log", 0, true, kSweep},             {"max", 0, true, kPurge},
    {"warning", 'w', true, kCheck},       {"critical", 'c', true, kCheck},
    {"warning-size", 0, true, kCheck},    {"critical-size", 0, true, kCheck},
    {"verbose", 'v', false, kCheck},      {"help", 'h', false, kAll},
};

// Compared with the whole option name, so --password-stdin and --password-command are not caught
// by "password".
const QStringList kPasswordOptions = {QStringLiteral("password"), QStringLiteral("pass"), QStringLiteral("passwd"),
                                      QStringLiteral("pw")};

// Help and version have no bit: 0 matches no row of the table, so no option would be accepted for
// them.
unsigned jobBit(Job job)
{
    switch (job) {
    case Job::Sweep: return kSweep;
    case Job::Purge: return kPurge;
    case Job::Download: return kDownload;
    case Job::Check: return kCheck;
    case Job::Accounts: return kAccounts;
    case Job::Help:
    case Job::Version: break;
    }
    return 0;
}

// Knows only the subcommands that do work. "help" and "version" are absent, so "help help" ends as
// an unknown subcommand. The words must stay the same as those jobName gives.
std::optional<Job> jobOfWord(const QString& word)
{
    static const QHash<QString, Job> jobs = {
        {QStringLiteral("sweep"), Job::Sweep},       {QStringLiteral("purge"), Job::Purge},
        {QStringLiteral("download"), Job::Download}, {QStringLiteral("check"), Job::Check},
        {QStringLiteral("accounts"), Job::Accounts},
    };
    const auto it = jobs.find(word);
    return it == jobs.end() ? std::nullopt : std::optional<Job>(*it);
}

UsageError usage(const QString& text)
{
    return {text + QStringLiteral(" (%1 --help lists the subcommands)").arg(QLatin1String(kProgramName))};
}

// A whole number from `low` to `high`, strict digits.
std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    // The range is tested on the 64-bit value and the number is cut to int only afterwards, so a
    // large one cannot wrap into the range. With 1 to 64, "64" gives 64 and "65" gives nothing.
    const std::optional<quint64> value = mailshell::readDigits(text, 9);
    if (!value || qint64(*value) < low || qint64(*value) > high)
        return std::nullopt;
    return int(*value);
}

const QString kNoPasswordHere =
    QStringLiteral("a password is never taken as an argument, where every user of the machine can read it "
                   "(ps, /proc): give it on standard input with --password-stdin, as a command with "
                   "--password-command, or type it when asked on a terminal; an account of POP3.ini "
                   "(--account) brings its own");

} // namespace

QString jobName(Job job)
{
    switch (job) {
    case Job::Sweep: return QStringLiteral("sweep");
    case Job::Purge: return QStringLiteral("purge");
    case Job::Download: return QStringLiteral("download");
    case Job::Check: return QStringLiteral("check");
    case Job::Accounts: return QStringLiteral("accounts");
    case Job::Help: return QStringLiteral("help");
    case Job::Version: return QStringLiteral("version");
    }
    return {};
}

// Stops at the first error, so the order of the checks decides which message the user sees. Within
// an option the order is: known at all, accepted by this subcommand, value present or absent as it
// should be, value valid. Checks that concern several options wait until the words are used up,
// since options may come in any order.
std::variant<Invocation, UsageError> readInvocation(const QStringList& words)
{
    // A password among the words is refused before anything else is read.
    for (const QString& word : words) {
        // "--pass=abc" is cut to "pass" and refused, and the answer does not repeat what followed
        // the equals sign. The words are searched without regard to their role, so a value such as
        // the one in "--account --password" is refused as well.
        const QString name = word.startsWith(QStringLiteral("--")) ? word.mid(2).section(u'=', 0, 0) : QString();
        if (kPasswordOptions.contains(name))
            return UsageError{kNoPasswordHere};
    }
    Invocation inv;
    if (words.isEmpty())
        return usage(QStringLiteral("no subcommand given"));
    const QString first = words.first();
    if (first == u"--help" || first == u"-h" || first == u"help") {
        inv.job = Job::Help;
        // Only the second word counts here: "help sweep" gives the help of sweep, and further
        // words are not looked at.
        if (words.size() > 1) {
            inv.helpFor = jobOfWord(words[1]);
            if (!inv.helpFor)
                return usage(QStringLiteral("no subcommand \"%1\"").arg(words[1]));
        }
        return inv;
    }
    if (first == u"--version" || first == u"-V") {
        inv.job = Job::Version;
        return inv;
    }
    const std::optional<Job> job = jobOfWord(first);
    if (!job)
        return usage(QStringLiteral("no subcommand \"%1\"").arg(first));
    inv.job = *job;

    HostOptions host;
    bool hostGiven = false, userGiven = false, passwordGiven = false;
    // Starts behind the subcommand. The index also moves inside the loop, when an option takes the
    // next word as its value.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words[i];
        const Option* option = nullptr;
        QString value;
        bool inlineValue = false;
        if (word.startsWith(QStringLiteral("--"))) {
            const QString name = word.mid(2).section(u'=', 0, 0);
            inlineValue = word.contains(u'=');
            // Keeps everything after the first equals sign, further ones included: "--log=a=b"
            // gives the name "log" and the value "a=b".
            value = word.section(u'=', 1);
            for (const Option& o : kOptions)
                if (name == QLatin1String(o.name))
                    option = &o;
        } else if (word.size() == 2 && word[0] == u'-') {
            // A short option is exactly a dash and one letter. Joined forms such as "-qv" or
            // "-t30" are longer and end below as words the subcommand does not take; the value of
            // "-t" has to be the next word.
            for (const Option& o : kOptions)
                if (o.shortName && word[1] == QLatin1Char(o.shortName))
                    option = &o;
        } else {
            return usage(QStringLiteral("%1 takes no word \"%2\"").arg(jobName(inv.job), word));
        }
        // The message shows the word only up to its equals sign, so a value is not echoed.
        if (!option)
            return usage(QStringLiteral("no option %1").arg(word.section(u'=', 0, 0)));
        if (!(option->takes & jobBit(inv.job)))
            return usage(QStringLiteral("%1 takes no option %2").arg(jobName(inv.job), word.section(u'=', 0, 0)));
        if (option->value && !inlineValue) {
            if (i + 1 >= words.size())
                return usage(QStringLiteral("%1 needs a value").arg(word));
            // The next word is the value whatever it looks like, even with a dash in front:
            // "--max-wait --quiet" tries "--quiet" as a number and fails. The increment keeps the
            // loop from reading the value again as an option.
            value = words[++i];
        } else if (!option->value && inlineValue) {
            return usage(QStringLiteral("--%1 takes no value").arg(QLatin1String(option->name)));
        }
        // From here on the long name from the table is used, so "-t 30" and "--timeout 30" run
        // through the same branch.
        const QString name = QLatin1String(option->name);
        const auto number = [&](int low, int high) -> std::optional<int> { return wholeNumber(value, low, high); };
        const auto badNumber = [&](int low, int high) {
            // The user's text is filled in last, so that a "%1" in it stays as typed.
            return usage(QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                             .arg(name)
                             .arg(low)
                             .arg(high)
                             .arg(value));
        };
        if (name == u"account") {
            if (value.isEmpty())
                return usage(QStringLiteral("--account needs a NickName"));
            // A NickName given twice is kept once. selectAccounts adds an account for each name it
            // gets, so a repeated one would have its job run twice.
            if (!inv.nicknames.contains(value))
                inv.nicknames << value;
        } else if (name == u"all") {
            inv.all = true;
        } else if (name == u"server") {
            host.server = value;
            // Noted even when the value is empty, so "--server=" still counts as an account by
            // options and gets the message about --server and --user further down.
            hostGiven = true;
        } else if (name == u"user") {
            host.user = value;
            userGiven = true;
        } else if (name == u"port") {
            // Kept as text and not checked here, since a port may also be written like 110/stls.
            host.port = value;
        } else if (name == u"password-stdin" || name == u"password-command") {
            // Any second source is refused, the same one repeated included.
            if (passwordGiven)
                return usage(QStringLiteral("give one password source, --password-stdin or --password-command"));
            passwordGiven = true;
            host.passwordFrom = name == u"password-stdin" ? PasswordFrom::Stdin : PasswordFrom::Command;
            host.passwordCommand = value;
            if (host.passwordFrom == PasswordFrom::Command && value.isEmpty())
                return usage(QStringLiteral("--password-command needs a command"));
        } else if (name == u"jobs") {
            // The count is a plain number, so 0 stands for a value that could not be read. This
            // works only because the range starts at 1.
            if (!(inv.parallel = number(1, 64).value_or(0)))
                return badNumber(1, 64);
        } else if (name == u"quiet") {
            inv.quiet = true;
        } else if (name == u"json") {
            inv.json = true;
        } else if (name == u"verbose") {
            inv.verbose = true;
        } else if (name == u"max-wait") {
            // The field is an optional, and the test asks whether it holds a number, not whether
            // that number is 0. "--max-wait 0" is therefore accepted and differs from leaving the
            // option out.
            if (!(inv.maxWaitSeconds = number(0, 86400)))
                return badNumber(0, 86400);
        } else if (name == u"timeout") {
            if (!(inv.timeLimitSeconds = number(1, 3600)))
                return badNumber(1, 3600);
        } else if (name == u"max-rounds") {
            // 0 is in the range because it means no bound on the sessions.
            if (!(inv.maxRounds = number(0, 1000000)))
                return badNumber(0, 1000000);
        } else if (name == u"keep") {
            inv.keep = true;
        } else if (name == u"log") {
            if (value.isEmpty())
                return usage(QStringLiteral("--log needs a file"));
            inv.logFile = value;
        } else if (name == u"max") {
            const purgers::Maximum maximum = purgers::readMaximum(value);
            if (!maximum.value)
                return usage(QStringLiteral("--max: ") + maximum.reason);
            inv.maximum = maximum.value;
        } else if (name == u"help") {
            // A fresh Invocation drops the options read so far, and returning at once skips the
            // account checks, so "sweep --help" needs no account. A mistake before --help is still
            // reported first, while words after it are not read.
            Invocation help;
            help.job = Job::Help;
            help.helpFor = inv.job;
            return help;
        } else {
            // Reached by the four range options alone; whatever is not one of the first three
            // names lands in criticalSize.
            QString* range = name == u"warning"        ? &inv.warning
                             : name == u"critical"     ? &inv.critical
                             : name == u"warning-size" ? &inv.warningSize
                                                       : &inv.criticalSize;
            // The range is parsed here only to refuse a bad one early. The Invocation keeps the
            // text, and it is stored after the test has passed.
            if (!readRange(value))
                return usage(QStringLiteral("--%1: \"%2\" is not a range (10, 10:, ~:10, 10:20, @10:20)").arg(name, value));
            *range = value;
        }
    }

    // Listing needs no choice of account, so it leaves before the checks that demand one.
    if (inv.job == Job::Accounts)
        return inv;
    // Counts the ways of naming accounts, not the accounts: "--account A --account B" is one way,
    // "--all --account A" is two. --server and --user together are one way, and one of them alone
    // counts too, so that the check below can ask for the other.
    const int ways = (inv.nicknames.isEmpty() ? 0 : 1) + (inv.all ? 1 : 0) + (hostGiven || userGiven ? 1 : 0);
    if (ways == 0)
        return usage(QStringLiteral("name the account: --account NICK, --all, or --server HOST --user USER"));
    if (ways > 1)
        return usage(QStringLiteral("give the accounts one way: --account, --all, or --server with --user"));
    if (hostGiven || userGiven) {
        // The server must have text, while for the user it is enough that the option was given.
        if (host.server.isEmpty() || !userGiven)
            return usage(QStringLiteral("an account by options needs --server and --user"));
        inv.host = host;
    } else if (passwordGiven) {
        // Reached only when the accounts come from POP3.ini, where a password source would have
        // nothing to apply to.
        return usage(QStringLiteral("the accounts of POP3.ini bring their own passwords: --password-stdin and "
                                    "--password-command go with --server"));
    }
    // The table already limits both options to sweep, so only their combination is left to check
    // here.
    if (!inv.logFile.isEmpty() && !inv.keep)
        return usage(QStringLiteral("--log names the trial's log: it goes with --keep (a sweep logs to Skelby.log)"));
    if (inv.keep && inv.json && inv.logFile.isEmpty())
        return usage(QStringLiteral("--keep writes its records to standard output, where --json would write too: "
                                    "name a file for the records with --log"));
    return inv;
}

} // namespace mailtool

namespace mailtool {

namespace {

// Shown for the subcommands that work on a mailbox. The defaults named in these texts are written
// out by hand and do not follow the code when it changes.
const char kAccountOptions[] = R"(Accounts, one way:
  --account NICK          an account of POP3.ini (in this program's folder) by its NickName;
                          repeatable
  --all                   every account of POP3.ini that names a server
  --server HOST --user USER [--port PORT]
                          an account by options (port as the windows take it: 110, 995, 110/stls,
                          ...; 110 when not given), its password:
    --password-stdin      from the first line of standard input
    --password-command CMD
                          from the first line that CMD prints (split at blanks, no shell)
                          (neither: asked on the terminal, without echo)
  A password is never taken as an argument.
  --jobs N                accounts at once (default 4; each account's lines are kept together)
)";

const char kCommonOptions[] = R"(  --max-wait SECONDS      wait at most this long in all when the server answers [IN-USE] or
                          [LOGIN-DELAY] (default 900; check: 0, no wait)
  --timeout SECONDS       the longest silence of the server (default: the window's time limit)
  --quiet, -q             print nothing for an account whose job went well
  --json                  the summaries as JSON, one object a line, on standard output
  --help, -h              this help
)";

// Left out of the help of check, which has exit codes of its own in its text.
const char kExitCodes[] = R"(Exit codes: 0 every account's job done; 1 the job of some account failed; 2 usage error, or
POP3.ini could not be read; 130 or 143 stopped by SIGINT or SIGTERM (a first signal stops as
closing the window does, a second one at once).
)";

} // namespace

// Without a job it gives the summary of the subcommands. With one, it puts the subcommand's own
// text first, then the account options, the options only some jobs have, the common options and
// the exit codes. The %1 markers stand for the program's name, and one arg() replaces them
// throughout a text.
QString helpText(std::optional<Job> job)
{
    QString text;
    const QString name = QLatin1String(kProgramName);
    if (!job) {
        text = QStringLiteral(R"(%1: the mailbox tools' jobs without a window, for timers, scripts and monitoring.

Usage: %1 SUBCOMMAND [OPTIONS]

  sweep      sweep a mailbox of bounces into Skelby.log (Skelby's job)
  purge      delete the messages of a mailbox, logging each to Quassel.log (Quassel's job), or
             those numbered up to --max to Quorvel.log (Quorvel's)
  download   download a mailbox into the drop folder, one file per message (Dovrik's job)
  check      log in and tell the mailbox's figures as a monitoring check (Pindle's test)
  accounts   list the accounts of POP3.ini by NickName (never their passwords)

%1 SUBCOMMAND --help tells its options; %1 --version the version. The files are those of the
windows, in this program's folder.

)")
                   .arg(name);
        return text + QLatin1String(kExitCodes) +
               QStringLiteral("check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n");
    }
    switch (*job) {
    case Job::Sweep:
        text = QStringLiteral(R"(Usage: %1 sweep ACCOUNTS [OPTIONS]

Sweeps each account's mailbox as Skelby does: every message scanned, its record appended to
Skelby.log (under the log's lock, as the windows take it), then deleted. Sessions are repeated
until the mailbox is empty or a session deletes nothing.

)");
        break;
    case Job::Purge:
        text = QStringLiteral(R"(Usage: %1 purge ACCOUNTS [--max N] [OPTIONS]

Deletes the messages of each account's mailbox as Quassel does, one line per message tried in
Quassel.log; sessions are repeated until the mailbox is empty or a session deletes nothing. With
--max N (0 to 32 767) it deletes the messages 1 to N, once, as Quorvel does, into Quorvel.log.

)");
        break;
    case Job::Download:
        text = QStringLiteral(R"(Usage: %1 download ACCOUNTS [OPTIONS]

Downloads each account's mailbox as Dovrik does: one connection and one file per message
(HH_MM_SS.MLX in the drop folder, MAILSHELL_DROP_FOLDER or ~/Corvane/Mail/~Pegasus), each message
deleted once its file is whole on disk, until the mailbox is empty. The accounts run one after
another, since their files share the drop folder's names.

)");
        break;
    case Job::Check:
        text = QStringLiteral(R"(Usage: %1 check ACCOUNTS [-w RANGE] [-c RANGE] [OPTIONS]

Logs in as Pindle does and prints one status line in the Monitoring Plugins' form, with the
number of messages, the mailbox's size and the time taken as performance data:
  POP3 OK - 37 messages, 84.2 kB | messages=37;500;1000;0 size=84211B;;;0 time=0.21s;;;0
  -w, --warning RANGE       WARNING when the number of messages lies outside RANGE
  -c, --critical RANGE      CRITICAL when it lies outside RANGE
  --warning-size RANGE, --critical-size RANGE
                            the same for the mailbox's size in bytes
  -v, --verbose             also print the status lines, on standard error
RANGE as the Monitoring Plugins write it: 10 (0 to 10), 10: (10 or more), ~:10 (10 or less),
10:20, @10:20 (alert inside). No connection, a failed login or a failed QUIT is CRITICAL; a
mailbox in use or a login delay ([IN-USE], [LOGIN-DELAY]) WARNING.
Exit codes: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (usage error, POP3.ini not read, stopped).

)");
        break;
    case Job::Accounts:
        // Returns directly, because the account options and common options that follow the switch
        // do not apply to a listing.
        return QStringLiteral(R"(Usage: %1 accounts [--json]

Lists the accounts of POP3.ini in this program's folder: NickName, server, user, port and e-mail
address, never a password. --json: one object a line.
Exit codes: 0 listed; 2 POP3.ini could not be read.
)")
            .arg(name);
    case Job::Help:
    // Calls itself without a job, which takes the branch above the switch, so it goes no deeper
    // than once.
    case Job::Version: return helpText(std::nullopt);
    }
    // The name is filled in before the shared texts are added, so those must not contain a %1: it
    // would be printed as it stands.
    text = text.arg(name) + QLatin1String(kAccountOptions);
    // These conditions repeat by hand what the option table says: --keep and --log for sweep
    // alone, and --max-rounds below for the jobs in kRounds. Accounts has already returned, so
    // leaving out check is enough there.
    if (*job == Job::Sweep)
        text += QStringLiteral(R"(  --keep                  a trial: scan and log every message, delete none; the records go to
                          standard output, or to --log FILE, never to Skelby.log
  --log FILE              with --keep: the records into FILE (appended)
)");
    if (*job != Job::Check)
        text += QStringLiteral("  --max-rounds N          at most N sessions (default: sweep and purge 20, download no bound;\n"
                               "                          0: no bound)\n");
    text += QLatin1String(kCommonOptions);
    if (*job != Job::Check)
        text += u'\n' + QLatin1String(kExitCodes);
    return text;
}

} // namespace mailtool
