// The launcher every program start goes through: command-line words, the program search, detached
// starts and the waiting start, with small shell scripts standing in for the programs.
#include "core/ipc/Launcher.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mailshell;

namespace {

// A script that writes its tag and its words, "|" before each, to "record" in its own folder.
const QByteArray kRecorder = "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/record\"\n"
                             "printf '%s' \"$TAG\" > \"$out.tmp\"\n"
                             "for word in \"$@\"; do printf '|%s' \"$word\" >> \"$out.tmp\"; done\n"
                             "mv \"$out.tmp\" \"$out\"\n";

// A script that waits (at most 10 s) until "go" exists in its folder, then records like kRecorder,
// adding the value of MAILSHELL_TEST_EXTRA.
const QByteArray kWaiter = "#!/bin/sh\n"
                           "dir=\"$(dirname \"$0\")\"\n"
                           "i=0\n"
                           "while [ ! -e \"$dir/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "printf 'waited|%s' \"$MAILSHELL_TEST_EXTRA\" > \"$dir/record.tmp\"\n"
                           "mv \"$dir/record.tmp\" \"$dir/record\"\n";

// A script that pays no heed to SIGTERM and never ends by itself.
const QByteArray kStubborn = "#!/bin/sh\n"
                             "trap '' TERM\n"
                             "while :; do sleep 0.05; done\n";

void writeScript(const QString& path, const QByteArray& body, const QByteArray& tag)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(body).replace("$TAG", tag));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TstLauncher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void splitCommandLine_data();
    void splitCommandLine();
    void programsAndWords_data();
    void programsAndWords();
    void wordsStayWhole();
    void startDoesNotWait();
    void execCmdWaitsWithoutInput();
    void execCmdEndedByTheInput_data();
    void execCmdEndedByTheInput();
    void failedStartsReported_data();
    void failedStartsReported();

private:
    QTemporaryDir m_root;
    QString m_programs; // the program folder
    QString m_path;     // a folder on PATH
};

void TstLauncher::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_programs = m_root.filePath("programs");
    m_path = m_root.filePath("path");
    QVERIFY(QDir().mkpath(m_programs) && QDir().mkpath(m_path));
    writeScript(m_programs + "/tool", kRecorder, "folder");
    writeScript(m_path + "/tool", kRecorder, "path");
    writeScript(m_path + "/onlyonpath", kRecorder, "path");
    writeScript(m_programs + "/waiter", kWaiter, "");
    writeScript(m_programs + "/stubborn", kStubborn, "");
    QFile plain(m_programs + "/notexecutable");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    qputenv("PATH", QFile::encodeName(m_path) + ":" + qgetenv("PATH"));
}

void TstLauncher::init()
{
    for (const QString& folder : {m_programs, m_path})
        for (const char* name : {"record", "go"})
            QFile::remove(folder + "/" + name);
}

void TstLauncher::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("single blanks") << "Ledgrin 1000 1001 1002 1003"
                                   << QStringList{"Ledgrin", "1000", "1001", "1002", "1003"};
    QTest::newRow("two blanks give an empty word")
        << "Pindle srv usr  110" << QStringList{"Pindle", "srv", "usr", "", "110"};
    QTest::newRow("trailing blank") << "Pindle srv " << QStringList{"Pindle", "srv", ""};
    QTest::newRow("leading blank") << " Pindle" << QStringList{"", "Pindle"};
    QTest::newRow("no quoting, a tab is no blank") << "a \"b c\"\td" << QStringList{"a", "\"b", "c\"\td"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TstLauncher::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QCOMPARE(mailshell::splitCommandLine(line), words);
}

void TstLauncher::programsAndWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("recordFolder");
    QTest::addColumn<QString>("record");
    QTest::newRow("bare name: program folder before PATH") << "tool a b"
                                                           << "programs"
                                                           << "folder|a|b";
    QTest::newRow("bare name not in the program folder: PATH") << "onlyonpath x"
                                                               << "path"
                                                               << "path|x";
    QTest::newRow("empty words kept") << "tool a  b "
                                      << "programs"
                                      << "folder|a||b|";
    QTest::newRow("no shell: its characters are plain") << "tool $HOME;touch 'x' `id` *"
                                                        << "programs"
                                                        << "folder|$HOME;touch|'x'|`id`|*";
    QTest::newRow("a path is taken as it is") << m_path + "/tool z"
                                              << "path"
                                              << "path|z";
}

void TstLauncher::programsAndWords()
{
    QFETCH(QString, line);
    QFETCH(QString, recordFolder);
    QFETCH(QString, record);
    Launcher launcher(m_programs);
    const LaunchResult result = launcher.execCmd(line);
    QVERIFY2(result.started, qPrintable(result.error));
    QCOMPARE(readAll(m_root.filePath(recordFolder + "/record")), record);
}

void TstLauncher::wordsStayWhole()
{
    // A folder whose name holds blanks stays one word when the words come already split.
    Launcher launcher(m_programs);
    const LaunchResult result = launcher.startWords({"tool", "/home/a user/My Tools", ""});
    QVERIFY2(result.started, qPrintable(result.error));
    QTRY_COMPARE(readAll(m_programs + "/record"), QString("folder|/home/a user/My Tools|"));
    QVERIFY(!launcher.startWords({}));
}

void TstLauncher::startDoesNotWait()
{
    Launcher launcher(m_programs);
    // The script only ends once "go" exists, which is made after start() returned.
    const LaunchResult result = launcher.start("waiter");
    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(m_programs + "/record"));
    QFile(m_programs + "/go").open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(m_programs + "/record"), QString("waited|"), 10000);
}

void TstLauncher::execCmdWaitsWithoutInput()
{
    QPushButton button("input");
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, this, [&clicks] { ++clicks; });

    // While the program runs, the loop keeps serving timers; clicks and keys are dropped.
    bool recordBeforeGo = true;
    QTimer::singleShot(100, this, [&] {
        QTest::mouseClick(&button, Qt::LeftButton);
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        recordBeforeGo = QFileInfo::exists(m_programs + "/record");
        QFile(m_programs + "/go").open(QIODevice::WriteOnly);
    });
    Launcher launcher(m_programs);
    QProcessEnvironment extra;
    extra.insert("MAILSHELL_TEST_EXTRA", "only for the child");
    const LaunchResult result = launcher.execCmd("waiter", extra);
    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(!recordBeforeGo);
    // It returned once the program had ended: its record is complete and it is gone.
    QCOMPARE(readAll(m_programs + "/record"), QString("waited|only for the child"));
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(result.pid)));
    QCOMPARE(clicks, 0);
    QVERIFY(!qEnvironmentVariableIsSet("MAILSHELL_TEST_EXTRA"));
    // Input works again afterwards.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TstLauncher::execCmdEndedByTheInput_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("a program that ends on SIGTERM") << "waiter";
    QTest::newRow("a program that pays no heed to SIGTERM: killed") << "stubborn";
}

// The watch sees the input the wait drops; when it asks for a stop, the program is ended and
// execCmd returns once it is gone.
void TstLauncher::execCmdEndedByTheInput()
{
    QFETCH(QString, program);
    QPushButton button("input");
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    QStringList watched;
    const Launcher::InputWatch watch = [&watched](const QEvent& input) {
        if (input.type() != QEvent::KeyPress)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(input);
        watched << QKeySequence(key.key()).toString();
        return key.key() == Qt::Key_Escape;
    };
    QTimer::singleShot(100, this, [&] {
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        QTest::keyClick(&button, Qt::Key_Escape);
    });
    Launcher launcher(m_programs);
    const LaunchResult result = launcher.execCmd(program, {}, watch);
    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(result.stopped);
    QCOMPARE(watched, (QStringList{"Space", "Esc"}));
    QCOMPARE(clicks, 0); // dropped all the same
    QVERIFY(!QFileInfo::exists(m_programs + "/record"));
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(result.pid)));
}

void TstLauncher::failedStartsReported_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing program") << "nosuchprogram a"
                                     << "program not found: nosuchprogram";
    QTest::newRow("not executable") << "notexecutable"
                                    << "program not found: notexecutable";
    QTest::newRow("empty command line") << ""
                                        << "no program";
    QTest::newRow("leading blank: empty program word") << " tool"
                                                       << "no program";
}

void TstLauncher::failedStartsReported()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    Launcher launcher(m_programs);
    for (const LaunchResult& result : {launcher.start(line), launcher.execCmd(line)}) {
        QVERIFY(!result.started);
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    }
    QVERIFY(!QFileInfo::exists(m_programs + "/record"));
}

QTEST_MAIN(TstLauncher)
#include "tst_launcher.moc"
