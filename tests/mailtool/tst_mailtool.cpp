// The console program as a timer, a script or a monitor runs it: the real executable copied into a
// program folder of its own, against a private Dovecot with several accounts and, for the faults a
// real server will not produce, the suite's own server in this process.
#include "DovecotFixture.h"
#include "PopTestServer.h"
#include "ProgramFolder.h"
#include "SampleMailbox.h"
#include "core/files/BounceFiles.h"
#include "core/files/BounceRecord.h"
#include "core/text/QuotedRecord.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace mstest;

namespace {

// What one run of a program printed and how it ended.
struct ToolRun {
    int code = -1;        // the exit code; -1 when it did not end by itself
    int signal = 0;       // the signal that ended it
    QString out, err;     // standard output and error
    qint64 endedAtMs = 0; // since the start
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (permissions)
        QFile::setPermissions(path, permissions);
}

// The lines of a log of records: each must be a whole record of `fields` fields.
QList<QList<QByteArray>> records(const QByteArray& bytes, int fields)
{
    QList<QList<QByteArray>> out;
    mailshell::QuotedRecordReader reader(bytes);
    QList<QByteArray> record;
    while (reader.readRecord(record, fields))
        out << record;
    return out;
}

// Every line a record of nine quoted fields, ended by CR LF: nothing torn, nothing run together.
bool wholeRecords(const QByteArray& log, QString* why)
{
    static const QRegularExpression record(QStringLiteral("^\"[^\"]*\"(,\"[^\"]*\"){8}$"));
    const QList<QByteArray> lines = log.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r') || !record.match(QString::fromLatin1(lines[i].chopped(1))).hasMatch()) {
            *why = QStringLiteral("line %1: %2").arg(i + 1).arg(QString::fromLatin1(lines[i]));
            return false;
        }
    }
    if (!lines.last().isEmpty()) {
        *why = QStringLiteral("the log does not end with a line end");
        return false;
    }
    return true;
}

QList<QByteArray> bounces(int count, const QByteArray& tag)
{
    QList<QByteArray> messages;
    for (int i = 1; i <= count; ++i)
        messages << "From: MAILER-DAEMON@example.org\nTo: list@example.org\nSubject: " + tag + ' ' +
                        QByteArray::number(i) +
                        "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nThe message could not be delivered.\n";
    return messages;
}

// The suite's server in this process, on the account bob/secret with `count` bounces.
std::unique_ptr<PopTestServer> suiteServer(int count, const QByteArray& tag)
{
    auto server = std::make_unique<PopTestServer>();
    if (!server->listen())
        return nullptr;
    server->setAccount("bob", "secret");
    server->setMessages(bounces(count, tag));
    return server;
}

// A sweep of that account, its password on standard input.
QStringList sweepOf(const PopTestServer& server)
{
    return {"sweep", "--server", "127.0.0.1", "--user", "bob", "--port", server.portText(), "--password-stdin"};
}

} // namespace

class TstMailtool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void noDisplayNoWidgets();
    void eachSubcommand();
    void passwordNeverAnArgument();
    void passwordAskedOnATerminal();
    void allWithOneFailing();
    void windowAndConsoleOnOneLog();
    void keepLeavesEveryMessage();
    void checkFullAndUnreachable_data();
    void checkFullAndUnreachable();
    void serverWaitCodes_data();
    void serverWaitCodes();
    void sigtermDuringAWait();
    void sigtermDuringASweep();
    void secondSignalEndsAtOnce();

private:
    // Runs the console program with `words` and `input` on its standard input, serving this
    // process's event loop meanwhile (the in-process server), for at most `timeoutMs`; `during`
    // is called with the process once it has started.
    ToolRun run(const QStringList& words, const QByteArray& input = {}, int timeoutMs = 60000,
                const std::function<void(QProcess&)>& during = {});
    // POP3.ini with the accounts, one "NickName user password" each on the test Dovecot's plain port.
    void writeStore(const QStringList& accounts);
    QString dovecotPort() const { return QString::number(m_dovecot.pop3Port()); }

    DovecotFixture m_dovecot;
    std::unique_ptr<ProgramFolder> m_folder;
    QString m_drop;
};

void TstMailtool::initTestCase()
{
    if (!DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    QVERIFY2(m_dovecot.start({{"bounces", "b-pass", {}},
                              {"purge", "p-pass", {}},
                              {"dl", "d-pass", {}},
                              {"full", "f-pass", {}},
                              {"window", "w-pass", {}}}),
             qPrintable(m_dovecot.errorText()));
}

void TstMailtool::init()
{
    m_folder = std::make_unique<ProgramFolder>(QStringList{"mailtool", "Skelby"});
    QVERIFY(m_folder->ok());
    m_folder->setEnv("MAILSHELL_CA_FILE", m_dovecot.caFile());
    m_drop = m_folder->path("drop");
    QVERIFY(QDir().mkpath(m_drop));
    m_folder->setEnv("MAILSHELL_DROP_FOLDER", m_drop);
}

ToolRun TstMailtool::run(const QStringList& words, const QByteArray& input, int timeoutMs,
                         const std::function<void(QProcess&)>& during)
{
    ToolRun result;
    QProcess process;
    process.setProcessEnvironment(m_folder->environment());
    process.setWorkingDirectory(m_folder->binDir().path());
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        result.endedAtMs = clock.elapsed();
        loop.quit();
    });
    clock.start();
    process.start(m_folder->binDir().filePath("mailtool"), words);
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (during)
        during(process);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.signal = process.exitCode();
    } else {
        result.code = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TstMailtool::writeStore(const QStringList& accounts)
{
    QByteArray store;
    int seq = 10;
    for (const QString& account : accounts) {
        const QStringList words = account.split(u' ');
        store += QStringLiteral("\"%1\",\"%2\",\"%2@example.org\",\"127.0.0.1\",\"%3\",\"%4\",\"%5\"\r\n")
                     .arg(seq)
                     .arg(words[0], words[1], words[2], words.value(3, dovecotPort()))
                     .toUtf8();
        seq += 10;
    }
    writeFile(m_folder->binDir().filePath("POP3.ini"), store, QFile::ReadOwner | QFile::WriteOwner);
}

// On a server without a display: no Gui or Widgets library, no display and no platform plugin
// asked for.
void TstMailtool::noDisplayNoWidgets()
{
    QProcess ldd;
    ldd.start("ldd", {m_folder->binDir().filePath("mailtool")});
    QVERIFY(ldd.waitForFinished(10000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains("libQt6Core"), qPrintable(libraries));
    for (const char* window : {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libwayland", "libQt6Svg"})
        QVERIFY2(!libraries.contains(QLatin1String(window)), window);

    QProcessEnvironment env = m_folder->environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(m_folder->binDir().filePath("mailtool"), {"--version"});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().startsWith("mailtool "));
    QCOMPARE(tool.readAllStandardError(), QByteArray());
}

// Each subcommand's main path, on the accounts of POP3.ini.
void TstMailtool::eachSubcommand()
{
    const QList<SampleMessage> sample = sampleMailbox();
    QCOMPARE(sample.size(), 15);
    m_dovecot.setMessages("bounces", sampleMessageBytes(sample));
    m_dovecot.setMessages("purge", bounces(4, "purge"));
    m_dovecot.setMessages("dl", bounces(2, "dl"));
    writeStore({"bounces bounces b-pass", "purge purge p-pass", "dl dl d-pass"});

    ToolRun r = run({"accounts"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith("NickName  Server     User     Port"), qPrintable(r.out));
    QVERIFY(r.out.contains("bounces   127.0.0.1  bounces  " + dovecotPort()));
    QVERIFY(!r.out.contains("b-pass"));

    // The sweep writes what Skelby's window writes, byte for byte, and empties the mailbox; each
    // session's report goes to the probe file as a window's labels would give it.
    const QString probe = m_folder->path("probe.txt");
    m_folder->setEnv("MAILSHELL_PROBE_FILE", probe);
    r = run({"sweep", "--account", "bounces"});
    m_folder->setEnv("MAILSHELL_PROBE_FILE", "");
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(probe), QByteArray("round\tlbl_StatusH=Normally Disconnected From: 127.0.0.1\t"
                                         "lbl_StatusD=Total Number Of Messages Deleted:  15\n"
                                         "round\tlbl_StatusH=Normally Disconnected From: 127.0.0.1\t"
                                         "lbl_StatusD=Total Number Of Messages Deleted:  0\n"));
    // Not a terminal: plain lines, without a carriage return or an escape.
    QVERIFY(!r.err.contains(u'\r') && !r.err.contains(QChar(0x1b)));
    QCOMPARE(readFile(m_folder->binDir().filePath("Skelby.log")), expectedLog(sample));
    QVERIFY(m_dovecot.messages("bounces").isEmpty());
    QVERIFY2(r.out.startsWith("bounces: swept 15, deleted 15, not confirmed 0, errors 0, "), qPrintable(r.out));
    QVERIFY2(r.err.contains("\nTotal Number Of Messages Deleted:  15\nDisconnecting From: 127.0.0.1\n"),
             qPrintable(r.err));
    QVERIFY(r.err.endsWith("Normally Disconnected From: 127.0.0.1\n"));

    // Quorvel's purge with a maximum, then Quassel's to the end.
    r = run({"purge", "--account", "purge", "--max", "2"});
    QCOMPARE(r.code, 0);
    QCOMPARE(records(readFile(m_folder->binDir().filePath("Quorvel.log")), 2).size(), 2);
    QCOMPARE(m_dovecot.messages("purge").size(), 2);
    r = run({"purge", "--account", "purge", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonObject purged = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(purged.value("result").toString(), QString("done"));
    QCOMPARE(purged.value("deleted").toInt(), 2);
    QCOMPARE(records(readFile(m_folder->binDir().filePath("Quassel.log")), 2).size(), 2);
    QVERIFY(m_dovecot.messages("purge").isEmpty());

    // Dovrik's download: a file each, the mailbox empty.
    r = run({"download", "--account", "dl"});
    QCOMPARE(r.code, 0);
    const QStringList files = QDir(m_drop).entryList({"*.MLX"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QVERIFY(readFile(QDir(m_drop).filePath(files[0])).contains("Subject: dl 1\r\n"));
    QVERIFY(m_dovecot.messages("dl").isEmpty());
    QVERIFY2(r.out.startsWith("dl: downloaded 2, deleted 2, "), qPrintable(r.out));

    // Pindle's test as a monitoring check.
    r = run({"check", "--account", "dl", "-w", "10", "-c", "20"});
    QCOMPARE(r.code, 0);
    QVERIFY2(QRegularExpression("^POP3 OK - 0 messages, 0 B \\| messages=0;10;20;0 size=0B;;;0 time=[0-9.]+s;;;0\n$")
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
    QCOMPARE(r.err, QString()); // the status lines only with -v
}

void TstMailtool::passwordNeverAnArgument()
{
    m_dovecot.setMessages("bounces", bounces(1, "kept"));
    for (const QStringList& words :
         {QStringList{"sweep", "--server", "127.0.0.1", "--user", "bounces", "--password", "b-pass"},
          QStringList{"check", "--server", "127.0.0.1", "--user", "bounces", "--password=b-pass"}}) {
        const ToolRun r = run(words);
        QCOMPARE(r.code, words[0] == "check" ? 3 : 2);
        QVERIFY2(r.err.startsWith("mailtool: a password is never taken as an argument"), qPrintable(r.err));
    }
    QCOMPARE(m_dovecot.messages("bounces").size(), 1);

    // From standard input, and from a command in the program folder.
    ToolRun r =
        run({"check", "--server", "127.0.0.1", "--user", "bounces", "--port", dovecotPort(), "--password-stdin"},
            "b-pass\n");
    QVERIFY2(r.out.startsWith("POP3 OK - 1 message, "), qPrintable(r.out));
    writeFile(m_folder->binDir().filePath("say-pass"), "#!/bin/sh\necho b-pass\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    r = run({"check", "--server", "127.0.0.1", "--user", "bounces", "--port", dovecotPort(), "--password-command",
             "say-pass"});
    QVERIFY2(r.out.startsWith("POP3 OK - 1 message, "), qPrintable(r.out + r.err));
    // Without a password source and without a terminal: a usage error, nothing sent.
    r = run({"sweep", "--server", "127.0.0.1", "--user", "bounces", "--port", dovecotPort()});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("no password"), qPrintable(r.err));
    QCOMPARE(m_dovecot.messages("bounces").size(), 1);
}

// Without a password source, on a terminal: asked without echo (through script(1), which gives
// the program a terminal of its own and passes this test's input to it).
void TstMailtool::passwordAskedOnATerminal()
{
    const QString script = QStandardPaths::findExecutable("script");
    if (script.isEmpty())
        QSKIP("script (util-linux) is not installed");
    m_dovecot.setMessages("bounces", bounces(3, "tty"));
    QProcess terminal;
    terminal.setProcessEnvironment(m_folder->environment());
    terminal.setWorkingDirectory(m_folder->binDir().path());
    terminal.start(script,
                   {"-qec", QString("./mailtool check --server 127.0.0.1 --user bounces --port %1").arg(dovecotPort()),
                    "/dev/null"});
    QVERIFY(terminal.waitForStarted(10000));
    QByteArray shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shown += terminal.readAllStandardOutput()).contains("Password for bounces on 127.0.0.1: "), 10000);
    terminal.write("b-pass\n");
    QVERIFY(terminal.waitForFinished(30000));
    shown += terminal.readAllStandardOutput();
    QCOMPARE(terminal.exitCode(), 0);
    QVERIFY2(shown.contains("POP3 OK - 3 messages, "), shown.constData());
    QVERIFY2(!shown.contains("b-pass"), shown.constData()); // never echoed
}

// Accounts side by side, one of them failing: the others are done, each account's lines stay
// together, and the exit code says that one failed.
void TstMailtool::allWithOneFailing()
{
    m_dovecot.setMessages("bounces", bounces(30, "a"));
    m_dovecot.setMessages("purge", bounces(30, "b"));
    m_dovecot.setMessages("dl", bounces(30, "c"));
    writeStore({"one bounces b-pass", "two purge wrong-pass", "three dl d-pass", "four full f-pass 1"});
    const ToolRun r = run({"sweep", "--all", "--json", "--jobs", "2"});
    QCOMPARE(r.code, 1);
    QHash<QString, QJsonObject> summaries;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        summaries.insert(object.value("account").toString(), object);
    }
    QCOMPARE(summaries.size(), 4);
    QCOMPARE(summaries["one"].value("result").toString(), QString("done"));
    QCOMPARE(summaries["three"].value("deleted").toInt(), 30);
    QCOMPARE(summaries["two"].value("result").toString(), QString("failed"));
    QCOMPARE(summaries["two"].value("status").toString(), QString("Unable To Connect To: 127.0.0.1 Error: 301"));
    QCOMPARE(summaries["four"].value("result").toString(), QString("failed")); // port 1: refused
    QVERIFY(m_dovecot.messages("bounces").isEmpty() && m_dovecot.messages("dl").isEmpty());
    QCOMPARE(m_dovecot.messages("purge").size(), 30);
    QCOMPARE(records(readFile(m_folder->binDir().filePath("Skelby.log")), 9).size(), 60);
    // Each account's lines in one block, each line led by its NickName.
    QStringList order;
    for (const QString& line : r.err.split(u'\n', Qt::SkipEmptyParts)) {
        const QString label = line.section(u':', 0, 0);
        QVERIFY2(summaries.contains(label), qPrintable(line));
        if (order.isEmpty() || order.last() != label) {
            QVERIFY2(!order.contains(label), qPrintable(r.err));
            order << label;
        }
    }
    QCOMPARE(order.size(), 4);
}

// A window and a timer sweeping into one log at the same time: every record whole, every message
// recorded once.
void TstMailtool::windowAndConsoleOnOneLog()
{
    m_dovecot.setMessages("window", bounces(2000, "window"));
    m_dovecot.setMessages("bounces", bounces(500, "console"));
    writeStore({"console bounces b-pass"});
    // The window's sweep goes through the delaying proxy (a 10 ms round trip and a line of
    // 300 KiB a second, about 2 s for the 2,000), so that it still logs while the console's sweep
    // of 500 runs at loopback speed.
    QProcess proxy;
    proxy.start(QStringLiteral(MAILSHELL_PROGRAM_DIR "/popdelay"), {dovecotPort(), "5", "0", "300"});
    QVERIFY(proxy.waitForReadyRead(10000));
    const QString proxyPort = QString::fromLatin1(proxy.readLine()).section(u' ', 1).trimmed();
    m_folder->setEnv("MAILSHELL_PROBE_TRIGGER", "cmd_GO,close");
    QProcess* window = m_folder->start("Skelby", {"127.0.0.1", "window", "w-pass", proxyPort});
    const QString path = m_folder->binDir().filePath("Skelby.log");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 30000);
    const ToolRun r = run({"sweep", "--account", "console"}, {}, 120000);
    const qint64 loggedThen = records(readFile(path), 9).size();
    if (window->state() != QProcess::NotRunning)
        QVERIFY(window->waitForFinished(120000));
    proxy.kill();
    proxy.waitForFinished(5000);
    QCOMPARE(window->exitCode(), 0);
    QCOMPARE(r.code, 0);
    qInfo("the window had logged %lld of its 2000 records when the console's sweep of 500 ended", loggedThen - 500);
    QVERIFY2(loggedThen < 2500, "the window's sweep ended before the console's: they did not overlap");
    const QByteArray log = readFile(path);
    QString why;
    QVERIFY2(wholeRecords(log, &why), qPrintable(why));
    QSet<QByteArray> subjects;
    for (const QList<QByteArray>& record : records(log, 9))
        subjects.insert(record[int(mailshell::BounceField::Subject)]);
    QCOMPARE(subjects.size(), 2500);
    QVERIFY(m_dovecot.messages("window").isEmpty() && m_dovecot.messages("bounces").isEmpty());
}

void TstMailtool::keepLeavesEveryMessage()
{
    const QList<SampleMessage> sample = sampleMailbox();
    m_dovecot.setMessages("bounces", sampleMessageBytes(sample));
    writeStore({"bounces bounces b-pass"});
    ToolRun r = run({"sweep", "--account", "bounces", "--keep"});
    QCOMPARE(r.code, 0);
    // On standard output each record as Skelby would log it, followed by its report rows.
    const QByteArray out = r.out.toUtf8();
    QByteArray recordLines, rowLines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            (line.startsWith('"') ? recordLines : rowLines) += line + '\n';
    QCOMPARE(recordLines, expectedLog(sample));
    QVERIFY2(rowLines.count('\n') >= 15 && !rowLines.contains("swept,server,"), rowLines.constData());
    QVERIFY(!QFile::exists(m_folder->binDir().filePath("Skelby.log")));
    QVERIFY(!QFile::exists(m_folder->binDir().filePath("Skelby.bounces.csv")));
    QCOMPARE(m_dovecot.messages("bounces").size(), 15);
    QVERIFY2(r.err.contains("bounces: scanned 15, nothing deleted (--keep), errors 0"), qPrintable(r.err));
    QVERIFY(r.err.contains("Total Number Of Messages Scanned, None Deleted:  15"));

    r = run({"sweep", "--account", "bounces", "--keep", "--log", "trial.log"});
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(m_folder->binDir().filePath("trial.log")), expectedLog(sample));
    // The same rows, with the header row of a new report; only the sweep's start differs.
    const auto withoutStart = [](const QByteArray& rows) {
        QByteArrayList lines;
        for (const QByteArray& line : rows.split('\n'))
            lines << line.mid(line.indexOf(','));
        return lines;
    };
    QCOMPARE(withoutStart(readFile(m_folder->binDir().filePath("trial.bounces.csv"))),
             withoutStart(mailshell::reportHeader() + rowLines));
    QCOMPARE(m_dovecot.messages("bounces").size(), 15);
    for (const char* sweepers : {"Skelby.log", "Skelby.bounces.csv", "Skelby"}) {
        r = run({"sweep", "--account", "bounces", "--keep", "--log", sweepers});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("which a trial never writes"), qPrintable(r.err));
    }
    QVERIFY(!QFile::exists(m_folder->binDir().filePath("Skelby.log")));
}

void TstMailtool::checkFullAndUnreachable_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("thresholds");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line"); // the beginning of the status line
    QTest::newRow("full: critical") << "" << QStringList{"-w", "5", "-c", "10"} << 2 << "POP3 CRITICAL - 12 messages, ";
    QTest::newRow("filling: warning") << "" << QStringList{"-w", "5", "-c", "20"} << 1
                                      << "POP3 WARNING - 12 messages, ";
    QTest::newRow("size past its range") << "" << QStringList{"--critical-size", "1000"} << 2
                                         << "POP3 CRITICAL - 12 messages, ";
    QTest::newRow("within") << "" << QStringList{"-w", "12"} << 0 << "POP3 OK - 12 messages, ";
    QTest::newRow("unreachable") << "1" << QStringList{"-w", "5"} << 2
                                 << "POP3 CRITICAL - Unable To Connect To: 127.0.0.1 Error: 101: Connection refused";
    QTest::newRow("bad range: unknown") << "" << QStringList{"-w", "x"} << 3 << "";
}

void TstMailtool::checkFullAndUnreachable()
{
    QFETCH(QString, port);
    QFETCH(QStringList, thresholds);
    QFETCH(int, code);
    QFETCH(QString, line);
    m_dovecot.setMessages("full", bounces(12, "full"));
    writeStore({"full full f-pass " + (port.isEmpty() ? dovecotPort() : port)});
    const ToolRun r = run(QStringList{"check", "--account", "full"} + thresholds);
    QCOMPARE(r.code, code);
    if (line.isEmpty()) {
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith("mailtool: --warning: \"x\" is not a range"), qPrintable(r.err));
        return;
    }
    QVERIFY2(r.out.startsWith(line) && r.out.count(u'\n') == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(" | ") && r.out.contains(" time="), qPrintable(r.out));
}

// The server's wait codes from the suite's server: a mailbox in use for a while, a login delay
// between the sessions of a provider that serves 4 messages a session, and a delay beyond the bound.
void TstMailtool::serverWaitCodes_data()
{
    QTest::addColumn<bool>("inUseAtFirst");
    QTest::addColumn<bool>("loggedInJustBefore");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("left"); // messages on the server afterwards
    QTest::addColumn<QString>("said");
    QTest::newRow("[IN-USE], then 4 a session with a login delay")
        << true << false << QStringList{} << 0 << 0 << "Waiting Between Logins As The Server Asks, Next Login In ";
    QTest::newRow("[LOGIN-DELAY] waited out")
        << false << true << QStringList{} << 0 << 0 << "Too Soon After The Last Login, Trying Again In 20 s";
    QTest::newRow("[LOGIN-DELAY] beyond --max-wait") << false << true << QStringList{"--max-wait", "10"} << 1 << 10
                                                     << "Not Waiting: The Server Asks For 20 s, 10 s Left To Wait";
}

void TstMailtool::serverWaitCodes()
{
    QFETCH(bool, inUseAtFirst);
    QFETCH(bool, loggedInJustBefore);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(int, left);
    QFETCH(QString, said);
    const double scale = 0.05;
    m_folder->setEnv("MAILSHELL_TIME_SCALE", QString::number(scale));
    const auto pop = suiteServer(10, "wait");
    QVERIFY(pop);
    PopTestServer& server = *pop;
    server.setMessagesPerSession(4);
    server.setLoginDelay(20, scale);
    if (inUseAtFirst) {
        server.setMailboxInUse(true);
        QTimer::singleShot(int(10000 * scale), &server, [&] { server.setMailboxInUse(false); });
    }
    if (loggedInJustBefore) {
        server.noteLoginNow();
    }
    const ToolRun r = run(sweepOf(server) + options, "secret\n");
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    if (inUseAtFirst)
        QVERIFY2(r.err.contains("Mailbox In Use, Trying Again In 30 s"), qPrintable(r.err));
    QCOMPARE(server.messages().size(), left);
    QCOMPARE(records(readFile(m_folder->binDir().filePath("Skelby.log")), 9).size(), 10 - left);
    if (code == 0)
        QCOMPARE(server.loginsDelayed(), loggedInJustBefore ? 1 : 0);
}

// SIGTERM while the server keeps the run waiting: within a second the run ends without QUIT, the
// messages logged so far stay logged, and nothing more is final than before.
void TstMailtool::sigtermDuringAWait()
{
    m_folder->setEnv("MAILSHELL_TIME_SCALE", "1");
    const auto pop = suiteServer(5, "wait");
    QVERIFY(pop);
    PopTestServer& server = *pop;
    server.setCapabilities({"USER", "TOP", "UIDL"}); // one command at a time
    QElapsedTimer sinceSignal;
    qint64 pid = 0;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (!line.startsWith("TOP 3 "))
            return std::nullopt;
        QTimer::singleShot(200, [&] {
            sinceSignal.start();
            ::kill(pid_t(pid), SIGTERM);
        });
        return Script{silence()};
    });
    const ToolRun r = run(sweepOf(server), "secret\n", 30000, [&](QProcess& process) { pid = process.processId(); });
    QCOMPARE(r.code, 128 + SIGTERM);
    QVERIFY2(sinceSignal.isValid() && sinceSignal.elapsed() < 2000, qPrintable(QString::number(sinceSignal.elapsed())));
    qInfo("SIGTERM to the end of the run: %lld ms", sinceSignal.elapsed());
    QVERIFY(!server.received().contains("QUIT"));
    QTest::qWait(50);
    QCOMPARE(server.messages().size(), 5);
    QCOMPARE(records(readFile(m_folder->binDir().filePath("Skelby.log")), 9).size(), 2);
    QVERIFY2(r.out.contains("not confirmed 2") && r.out.contains("; stopped;"), qPrintable(r.out));
    QVERIFY2(r.err.contains("stopping after the message at hand"), qPrintable(r.err));
}

// SIGTERM in the middle of a sweep: it finishes the message at hand and ends with QUIT; the log
// holds exactly the messages the server deleted.
void TstMailtool::sigtermDuringASweep()
{
    const auto pop = suiteServer(300, "sweep");
    QVERIFY(pop);
    PopTestServer& server = *pop;
    qint64 pid = 0;
    bool sent = false;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "DELE 100" && !sent) {
            sent = true;
            ::kill(pid_t(pid), SIGTERM);
        }
        return std::nullopt;
    });
    const ToolRun r = run(sweepOf(server), "secret\n", 60000, [&](QProcess& process) { pid = process.processId(); });
    QCOMPARE(r.code, 128 + SIGTERM);
    QVERIFY(server.received().contains("QUIT"));
    QTRY_VERIFY(server.openConnections() == 0);
    const QList<QList<QByteArray>> logged = records(readFile(m_folder->binDir().filePath("Skelby.log")), 9);
    const int swept = int(logged.size());
    QVERIFY2(swept >= 100 && swept < 300, qPrintable(QString::number(swept)));
    QCOMPARE(server.messages().size(), 300 - swept);
    for (int i = 0; i < swept; ++i)
        QCOMPARE(logged[i][int(mailshell::BounceField::Subject)], "sweep " + QByteArray::number(i + 1));
    QVERIFY(server.messages().first().contains("Subject: sweep " + QByteArray::number(swept + 1) + "\r\n"));
    QVERIFY2(r.out.contains(QString("swept %1, deleted %1, not confirmed 0").arg(swept)), qPrintable(r.out));
}

// A second signal ends the program at once, by that signal, without QUIT.
void TstMailtool::secondSignalEndsAtOnce()
{
    m_folder->setEnv("MAILSHELL_TIME_SCALE", "1");
    const auto pop = suiteServer(2, "twice");
    QVERIFY(pop);
    PopTestServer& server = *pop;
    qint64 pid = 0;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (!line.startsWith("TOP 1 "))
            return std::nullopt;
        QTimer::singleShot(100, [&] { ::kill(pid_t(pid), SIGINT); });
        QTimer::singleShot(150, [&] { ::kill(pid_t(pid), SIGINT); });
        return Script{silence()};
    });
    const ToolRun r = run(sweepOf(server), "secret\n", 30000, [&](QProcess& process) { pid = process.processId(); });
    QCOMPARE(r.signal, SIGINT);
    QVERIFY(!server.received().contains("QUIT"));
    QCOMPARE(server.messages().size(), 2);
}

QTEST_GUILESS_MAIN(TstMailtool)
#include "tst_mailtool.moc"
