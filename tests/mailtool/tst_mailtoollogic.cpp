// The console program's logic without a server: its command line, its defaults, the monitoring
// ranges and verdicts, the summaries and the exit codes.
#include "Accounts.h"
#include "Invocation.h"
#include "Jobs.h"
#include "Summary.h"
#include "Thresholds.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace mailtool;

Q_DECLARE_METATYPE(mailtool::CheckState)

namespace {

// A compact account of the result: the job and the settings a test looks at, or the error.
QString readBack(const QString& line)
{
    const auto read = readInvocation(line.isEmpty() ? QStringList{} : line.split(u' '));
    if (const auto* error = std::get_if<UsageError>(&read))
        return "error: " + error->text;
    const Invocation& i = std::get<Invocation>(read);
    QStringList parts{jobName(i.job)};
    if (i.helpFor)
        parts << "for " + jobName(*i.helpFor);
    if (!i.nicknames.isEmpty())
        parts << "accounts " + i.nicknames.join(u',');
    if (i.all)
        parts << "all";
    if (i.host)
        parts << QString("host %1 %2 %3 %4")
                     .arg(i.host->server, i.host->user, i.host->port)
                     .arg(int(i.host->passwordFrom));
    if (i.keep)
        parts << "keep";
    if (i.maximum)
        parts << QString("max %1").arg(*i.maximum);
    if (i.parallel != 4)
        parts << QString("jobs %1").arg(i.parallel);
    if (!i.critical.isEmpty())
        parts << "critical " + i.critical;
    return parts.join("; ");
}

AccountOutcome outcome(const QString& label, Job job, qint64 messages, qint64 deleted, qint64 errors = 0,
                       bool failed = false)
{
    AccountOutcome o;
    o.label = label;
    o.job = job;
    o.ran = true;
    o.tally.messages = messages;
    o.tally.deleted = deleted;
    o.tally.errors = errors;
    o.tally.failed = failed;
    o.tally.sessions = 1;
    o.seconds = 1.5;
    o.statusH = failed ? "Unable To Connect To: x Error: 301" : "Normally Disconnected From: x";
    o.errorText = failed ? "Login refused: no (301)" : "";
    o.errorVisible = failed;
    return o;
}

} // namespace

class TstMailtoolLogic : public QObject {
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void defaults();
    void ranges_data();
    void ranges();
    void checkVerdicts_data();
    void checkVerdicts();
    void checkOutput();
    void summaries();
    void exitCodes_data();
    void exitCodes();
    void storeAccounts();
};

void TstMailtoolLogic::commandLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("read"); // readBack's form; an error by its beginning
    QTest::newRow("sweep an account") << "sweep --account bounces"
                                      << "sweep; accounts bounces";
    QTest::newRow("repeated, once each") << "sweep --account a --account=b --account a"
                                         << "sweep; accounts a,b";
    QTest::newRow("every account, 2 at once") << "purge --all --jobs 2"
                                              << "purge; all; jobs 2";
    QTest::newRow("by options") << "download --server pop.x --user me --port 995 --password-stdin"
                                << "download; host pop.x me 995 1";
    QTest::newRow("by options, asked on the terminal") << "check --server pop.x --user me"
                                                       << "check; host pop.x me 110 0";
    QTest::newRow("Quorvel's maximum, blanks as typed") << "purge --all --max=1 000"
                                                        << "error: purge takes no word \"000\"";
    QTest::newRow("Quorvel's maximum") << "purge --all --max 1000"
                                       << "purge; all; max 1000";
    QTest::newRow("maximum out of range") << "purge --all --max 40000"
                                          << "error: --max: Maximum Out Of Range";
    QTest::newRow("a trial") << "sweep --account a --keep"
                             << "sweep; accounts a; keep";
    QTest::newRow("check's ranges") << "check --all -w 10 -c @5:20"
                                    << "check; all; critical @5:20";
    QTest::newRow("a range that is none") << "check --all -c 20:5"
                                          << "error: --critical: \"20:5\" is not a range";
    QTest::newRow("help of a subcommand") << "sweep --help"
                                          << "help; for sweep";
    QTest::newRow("help, the word") << "help check"
                                    << "help; for check";
    QTest::newRow("version") << "--version"
                             << "version";
    QTest::newRow("accounts") << "accounts --json"
                              << "accounts";
    // Refusals.
    QTest::newRow("password as an argument") << "sweep --server x --user y --password s3cret"
                                             << "error: a password is never taken as an argument";
    QTest::newRow("password with =") << "check --all --pass=s3cret"
                                     << "error: a password is never taken";
    QTest::newRow("password refused whatever the rest") << "nonsense --passwd x"
                                                        << "error: a password is never";
    QTest::newRow("no subcommand") << ""
                                   << "error: no subcommand given";
    QTest::newRow("unknown subcommand") << "vacuum --all"
                                        << "error: no subcommand \"vacuum\"";
    QTest::newRow("no account") << "sweep"
                                << "error: name the account";
    QTest::newRow("two ways") << "sweep --all --account a"
                              << "error: give the accounts one way";
    QTest::newRow("server without user") << "sweep --server x"
                                         << "error: an account by options needs";
    QTest::newRow("password source for POP3.ini") << "sweep --all --password-stdin"
                                                  << "error: the accounts of POP3.ini bring their own";
    QTest::newRow("two password sources") << "sweep --server x --user y --password-stdin --password-command pass"
                                          << "error: give one password source";
    QTest::newRow("option of another subcommand") << "purge --all --keep"
                                                  << "error: purge takes no option --keep";
    QTest::newRow("--log without --keep") << "sweep --all --log t.log"
                                          << "error: --log names the trial's log";
    QTest::newRow("records and JSON on one output") << "sweep --all --keep --json"
                                                    << "error: --keep writes its records to standard output";
    QTest::newRow("value missing") << "sweep --all --jobs"
                                   << "error: --jobs needs a value";
    QTest::newRow("value not a number") << "sweep --all --jobs four"
                                        << "error: --jobs takes a whole number";
    QTest::newRow("value past the range") << "sweep --all --jobs 65"
                                          << "error: --jobs takes a whole number";
    QTest::newRow("flag with a value") << "sweep --all=yes"
                                       << "error: --all takes no value";
}

void TstMailtoolLogic::commandLines()
{
    QFETCH(QString, line);
    QFETCH(QString, read);
    const QString got = readBack(line);
    if (read.startsWith("error: "))
        QVERIFY2(got.startsWith(read), qPrintable(got));
    else
        QCOMPARE(got, read);
}

void TstMailtoolLogic::defaults()
{
    const auto settingsOf = [](const QString& line) {
        return jobSettings(std::get<Invocation>(readInvocation(line.split(u' '))));
    };
    const struct {
        const char* line;
        int timeLimit, rounds, wait;
    } rows[] = {
        {"sweep --all", 30, 20, 900},
        {"sweep --all --keep --max-rounds 5", 30, 1, 900},
        {"purge --all", 30, 20, 900},
        {"purge --all --max 10 --max-rounds 5", 120, 1, 900},
        {"download --all", 360, 0, 900},
        {"check --all", 30, 20, 0},
        {"sweep --all --timeout 5 --max-rounds 0 --max-wait 60", 5, 0, 60},
    };
    for (const auto& row : rows) {
        const JobSettings s = settingsOf(row.line);
        QVERIFY2(s.timeLimitSeconds == row.timeLimit && s.maxRounds == row.rounds && s.waitBoundSeconds == row.wait,
                 qPrintable(QString("%1: %2 %3 %4")
                                .arg(row.line)
                                .arg(s.timeLimitSeconds)
                                .arg(s.maxRounds)
                                .arg(s.waitBoundSeconds)));
    }
}

void TstMailtoolLogic::ranges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("alerting"); // the values of -1, 0, 5, 10, 11, 20, 21 that alert; "-": no range
    QTest::newRow("10") << "10"
                        << "-1 11 20 21";
    QTest::newRow("10:") << "10:"
                         << "-1 0 5";
    QTest::newRow("~:10") << "~:10"
                          << "11 20 21";
    QTest::newRow("10:20") << "10:20"
                           << "-1 0 5 21";
    QTest::newRow("@10:20") << "@10:20"
                            << "10 11 20";
    QTest::newRow("decimal") << "10.5"
                             << "-1 11 20 21";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("start past end") << "20:10"
                                    << "-";
    QTest::newRow("words") << "ten"
                           << "-";
    QTest::newRow("two colons") << "1:2:3"
                                << "-";
}

void TstMailtoolLogic::ranges()
{
    QFETCH(QString, range);
    QFETCH(QString, alerting);
    const std::optional<Range> read = readRange(range);
    if (alerting == "-") {
        QVERIFY(!read);
        return;
    }
    QVERIFY(read);
    QStringList got;
    for (const int value : {-1, 0, 5, 10, 11, 20, 21})
        if (alerts(*read, value))
            got << QString::number(value);
    QCOMPARE(got.join(u' '), alerting);
}

void TstMailtoolLogic::checkVerdicts_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("waitCode");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<CheckState>("state");
    QTest::newRow("below both") << true << false << 37LL << CheckState::Ok;
    QTest::newRow("past warning") << true << false << 501LL << CheckState::Warning;
    QTest::newRow("past critical") << true << false << 1001LL << CheckState::Critical;
    QTest::newRow("no connection") << false << false << 0LL << CheckState::Critical;
    QTest::newRow("mailbox in use") << false << true << 0LL << CheckState::Warning;
}

void TstMailtoolLogic::checkVerdicts()
{
    QFETCH(bool, connected);
    QFETCH(bool, waitCode);
    QFETCH(qint64, messages);
    QFETCH(CheckState, state);
    CheckFigures figures;
    figures.connected = connected;
    figures.waitCode = waitCode;
    figures.messages = messages;
    QCOMPARE(checkState(figures, {"500", "1000", {}, {}}), state);
}

void TstMailtoolLogic::checkOutput()
{
    AccountOutcome a = outcome("a", Job::Check, 0, 0);
    a.check = {true, false, false, 37, 84211, 0.214, {}};
    const CheckThresholds thresholds{"500", "1000", {}, {}};
    QCOMPARE(checkLines({a}, thresholds),
             QStringList{"POP3 OK - 37 messages, 84.2 kB | messages=37;500;1000;0 size=84211B;;;0 time=0.21s;;;0"});
    AccountOutcome b = outcome("b's box", Job::Check, 0, 0, 1, true);
    b.check = {false, false, false, 0, 0, 0.01, "Unable To Connect To: x Error: 101: Connection refused by x (101)"};
    QCOMPARE(
        checkLines({a, b}, thresholds),
        (QStringList{"POP3 CRITICAL - 2 accounts: 1 CRITICAL, 1 OK | 'a messages'=37;500;1000;0 'a size'=84211B;;;0 "
                     "'a time'=0.21s;;;0 'b''s box time'=0.01s;;;0",
                     "a: OK - 37 messages, 84.2 kB",
                     "b's box: CRITICAL - Unable To Connect To: x Error: 101: Connection refused by x (101)"}));
}

void TstMailtoolLogic::summaries()
{
    QCOMPARE(summaryLine(outcome("bounces", Job::Sweep, 37, 37)),
             QString("bounces: swept 37, deleted 37, not confirmed 0, errors 0, 1.50 s"));
    AccountOutcome trial = outcome("bounces", Job::Sweep, 5, 0);
    trial.keep = true;
    QCOMPARE(summaryLine(trial), QString("bounces: scanned 5, nothing deleted (--keep), errors 0, 1.50 s"));
    QCOMPARE(summaryLine(outcome("x", Job::Purge, 0, 0, 1, true)),
             QString("x: tried 0, deleted 0, not confirmed 0, errors 1, 1.50 s; Unable To Connect To: x Error: 301: "
                     "Login refused: no (301)"));
    AccountOutcome notRun;
    notRun.label = "late";
    QCOMPARE(summaryLine(notRun), QString("late: not run, the program was asked to stop"));

    const QJsonObject json = QJsonDocument::fromJson(summaryJson(outcome("b", Job::Download, 3, 3)).toUtf8()).object();
    QCOMPARE(json.value("account").toString(), QString("b"));
    QCOMPARE(json.value("job").toString(), QString("download"));
    QCOMPARE(json.value("result").toString(), QString("done"));
    QCOMPARE(json.value("deleted").toInt(), 3);
    QCOMPARE(json.value("seconds").toDouble(), 1.5);
    QVERIFY(!summaryJson(outcome("b", Job::Download, 3, 3)).contains(u'\n'));
}

void TstMailtoolLogic::exitCodes_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QList<bool>>("failed"); // per account
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    QTest::newRow("all done") << int(Job::Sweep) << QList<bool>{false, false} << 0 << 0;
    QTest::newRow("one failed") << int(Job::Purge) << QList<bool>{false, true} << 0 << 1;
    QTest::newRow("SIGTERM") << int(Job::Sweep) << QList<bool>{false} << SIGTERM << 143;
    QTest::newRow("SIGINT") << int(Job::Download) << QList<bool>{true} << SIGINT << 130;
    QTest::newRow("check: worst state") << int(Job::Check) << QList<bool>{false, true} << 0 << 2;
    QTest::newRow("check stopped: unknown") << int(Job::Check) << QList<bool>{false} << SIGTERM << 3;
}

void TstMailtoolLogic::exitCodes()
{
    QFETCH(int, job);
    QFETCH(QList<bool>, failed);
    QFETCH(int, signal);
    QFETCH(int, code);
    QList<AccountOutcome> outcomes;
    for (const bool f : failed) {
        outcomes << outcome("a", Job(job), 1, 1, f ? 1 : 0, f);
        outcomes.last().check.connected = !f;
    }
    QCOMPARE(exitCode(Job(job), outcomes, signal, {}), code);
}

// POP3.ini read as the account manager reads it, picked by NickName; the rows without a server left
// out of --all; never created.
void TstMailtoolLogic::storeAccounts()
{
    QTemporaryDir folder;
    QVERIFY(readStoreAccounts(folder.path()).error.startsWith("No accounts: "));
    QVERIFY(!QFile::exists(folder.filePath("POP3.ini")));
    QFile store(folder.filePath("POP3.ini"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write("\"10\",\"bounces\",\"b@x\",\"pop.x\",\"bob\",\"secret\",\"995\"\r\n"
                "\"20\",\"\",\"\",\"\",\"\",\"\",\"110\"\r\n"
                "\"30\",\"twin\",\"\",\"pop.y\",\"u\",\"p\",\"110\"\r\n"
                "\"40\",\"twin\",\"\",\"pop.z\",\"u\",\"p\",\"110\"\r\n");
    store.close();
    QFile::setPermissions(store.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    const AccountsRead read = readStoreAccounts(folder.path());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.accounts.size(), 4);
    QCOMPARE(read.accounts[0].host, (mailshell::HostTexts{"pop.x", "bob", "secret", "995"}));
    QCOMPARE(read.accounts[1].label, QString("row 2"));
    QCOMPARE(selectAccounts(read.accounts, {}, true).accounts.size(), 3);
    QCOMPARE(selectAccounts(read.accounts, {"bounces"}, false).accounts.first().host.server, QString("pop.x"));
    QVERIFY(selectAccounts(read.accounts, {"nobody"}, false).error.startsWith("No account \"nobody\""));
    QVERIFY(selectAccounts(read.accounts, {"twin"}, false).error.startsWith("2 accounts of POP3.ini"));
    const QStringList lines = accountLines(read.accounts, false);
    QCOMPARE(lines.first(), QString("NickName  Server  User  Port  E-Mail"));
    QCOMPARE(lines[1], QString("bounces   pop.x   bob   995   b@x"));
    QVERIFY(!lines.join(u'\n').contains("secret"));
    QVERIFY(!accountLines(read.accounts, true).join(u'\n').contains("secret"));
}

QTEST_GUILESS_MAIN(TstMailtoolLogic)
#include "tst_mailtoollogic.moc"
