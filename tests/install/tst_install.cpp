// The suite as a user installs it (`cmake --install build --prefix DIR`): the seven programs side by
// side, a desktop entry and an icon for each, every entry accepted by desktop-file-validate, and
// one entry started as the desktop starts it (its Exec split into words, its Path as the current
// folder) finding its companion and its file in the program folder; the console program beside
// them, with its systemd user units.
#include "Probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

const QStringList kPrograms{"Skelby", "Glimmet", "Ledgrin", "Dovrik", "Quassel", "Quorvel", "Pindle"};
const QString kConsoleProgram = "mailtool";
const QStringList kConsoleJobs{"sweep", "purge", "download", "check"};

// The keys of an entry's [Desktop Entry] group, string escapes undone.
QHash<QString, QString> readEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == "[Desktop Entry]";
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0 || line.startsWith(u'#'))
            continue;
        QString value;
        const QString raw = line.mid(equals + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == u's' ? u' ' : next == u'n' ? u'\n' : next == u't' ? u'\t' : next;
            } else {
                value += raw[i];
            }
        }
        keys.insert(line.left(equals), value);
    }
    return keys;
}

// Exec split into words as the desktop does: blanks separate words, a double-quoted word keeps its
// blanks and takes \" \` \$ \\ as the characters themselves, "%%" is a "%". Field codes do not occur.
QStringList execWords(const QString& exec)
{
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
            word += u'%';
            ++i;
        } else if (c == u' ' && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes whose executable is `path` (a program that another one started on its own).
QList<qint64> processesOf(const QString& path)
{
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == path)
            pids << pid;
    }
    return pids;
}

} // namespace

class TstInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programsEntriesAndIcons();
    void entriesAreValid();
    void startedFromItsEntry();
    void consoleUnits();
    void cleanupTestCase();

private:
    QTemporaryDir m_root;
    QString m_prefix; // with a blank, as a user's folder may have
    QString m_folder; // where the programs are
};

void TstInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_prefix = m_root.filePath("My Mail Tools");
    m_folder = QDir(m_prefix).filePath(MAILSHELL_INSTALLED_FOLDER);
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DESTDIR");
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(MAILSHELL_CMAKE, {"--install", MAILSHELL_BUILD_DIR, "--prefix", m_prefix});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void TstInstall::programsEntriesAndIcons()
{
    for (const QString& program : kPrograms) {
        const QString id = program.toLower();
        QVERIFY2(QFileInfo(QDir(m_folder).filePath(program)).isExecutable(), qPrintable(program));
        const QHash<QString, QString> entry = readEntry(m_prefix + "/share/applications/mailshell-" + id + ".desktop");
        QCOMPARE(entry.value("Type"), QString("Application"));
        QCOMPARE(entry.value("Name"), program);
        // The program by its absolute path, in its own folder.
        QCOMPARE(execWords(entry.value("Exec")), QStringList{QDir(m_folder).filePath(program)});
        QCOMPARE(entry.value("Path"), m_folder);
        QCOMPARE(entry.value("Icon"), "mailshell-" + id);
        QVERIFY(QFileInfo::exists(m_prefix + "/share/icons/hicolor/scalable/apps/mailshell-" + id + ".svg"));
    }
    // The seven programs and the console program alone: nothing else lands in their folder.
    QCOMPARE(
        [this] {
            QStringList found = QDir(m_folder).entryList(QDir::Files);
            found.sort();
            return found;
        }(),
        [] {
            QStringList sorted = kPrograms + QStringList{kConsoleProgram};
            sorted.sort();
            return sorted;
        }());
    // The console program has no window, and so no desktop entry or icon.
    QVERIFY(!QFileInfo::exists(m_prefix + "/share/applications/mailshell-mailtool.desktop"));
}

void TstInstall::entriesAreValid()
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QFAIL("desktop-file-validate is missing: scripts/install-deps.sh test installs it");
    for (const QString& program : kPrograms) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {m_prefix + "/share/applications/mailshell-" + program.toLower() + ".desktop"});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray said = validate.readAll();
        QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
    }
}

void TstInstall::startedFromItsEntry()
{
    // Dovrik started as the desktop starts it, with a PATH that does not hold its folder: its Apps
    // menu starts Glimmet by bare name, and NotePad hands the editor the bare file name, which the
    // editor finds in the current folder.
    const QHash<QString, QString> entry = readEntry(m_prefix + "/share/applications/mailshell-dovrik.desktop");
    const QStringList words = execWords(entry.value("Exec"));
    QVERIFY(!words.isEmpty());

    // The desktop's opener stands in as a script that says where it ran and whether it found the file.
    const QString tools = m_root.filePath("tools");
    QVERIFY(QDir().mkpath(tools));
    const QString opened = m_root.filePath("opened");
    {
        QFile opener(tools + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n"
                     "if [ -f \"$1\" ]; then found=found; else found=missing; fi\n"
                     "printf '%s|%s|%s' \"$PWD\" \"$1\" \"$found\" > \"" +
                     QFile::encodeName(opened) +
                     ".tmp\"\n"
                     "mv \"" +
                     QFile::encodeName(opened) + ".tmp\" \"" + QFile::encodeName(opened) + "\"\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QFile log(QDir(m_folder).filePath("Dovrik.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    const QString runtime = m_root.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString probe = m_root.filePath("probe");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("MAILSHELL_PROBE_FILE", probe);
    // Glimmet inherits these too, but has neither item (its NotePad item is MnuNotePad).
    env.insert("MAILSHELL_PROBE_TRIGGER", "MnuGlimmet,MnuNotepad");

    QProcess dovrik;
    dovrik.setProcessEnvironment(env);
    dovrik.setWorkingDirectory(entry.value("Path"));
    dovrik.setProgram(words.first());
    dovrik.setArguments(words.mid(1));
    dovrik.start();
    QVERIFY(dovrik.waitForStarted(10000));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(opened), 20000);
    QCOMPARE(QString::fromUtf8(readFile(opened)), m_folder + "|Dovrik.log|found");
    // Glimmet ran from the same folder: it loaded the log it keeps there (creating it).
    QTRY_VERIFY_WITH_TIMEOUT(mstest::probeText(probe).contains("\nloaded\n"), 20000);
    QVERIFY(!mstest::probeReports(probe, "start").isEmpty()); // Dovrik's own start
    QVERIFY(QFileInfo::exists(QDir(m_folder).filePath("Skelby.log")));
    QCOMPARE(processesOf(QDir(m_folder).filePath("Glimmet")).size(), 1);

    dovrik.kill();
    dovrik.waitForFinished(5000);
}

// A service and a timer template for each of the console program's jobs, in the user's systemd
// folder of the prefix: the service runs the installed program by its path (in quotes, as the
// prefix holds a blank) in its folder, on the account that the instance names.
void TstInstall::consoleUnits()
{
    const QString units = m_prefix + "/share/systemd/user/";
    QStringList instances;
    for (const QString& job : kConsoleJobs) {
        const QString service = QString::fromUtf8(readFile(units + kConsoleProgram + "-" + job + "@.service"));
        QVERIFY2(service.contains("\nExecStart=\"" + QDir(m_folder).filePath(kConsoleProgram) + "\" " + job +
                                  " --account %I\n"),
                 qPrintable(service));
        QVERIFY(service.contains("\nWorkingDirectory=" + m_folder + "\n"));
        const QString timer = QString::fromUtf8(readFile(units + kConsoleProgram + "-" + job + "@.timer"));
        QVERIFY2(timer.contains("\nOnCalendar=daily\n") && timer.contains("\nWantedBy=timers.target\n"),
                 qPrintable(timer));
        instances << units + kConsoleProgram + "-" + job + "@bounces.service"
                  << units + kConsoleProgram + "-" + job + "@bounces.timer";
    }
    // systemd's own reading of them, where systemd is installed.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed: the units' syntax is not checked by systemd");
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, QStringList{"verify"} + instances);
    QVERIFY(verify.waitForFinished(60000));
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, verify.readAll().constData());
}

void TstInstall::cleanupTestCase()
{
    // Glimmet was started by Dovrik, not by this test: whatever still runs from the installed folder
    // is ended by its process id.
    for (const QString& program : kPrograms) {
        for (const qint64 pid : processesOf(QDir(m_folder).filePath(program)))
            ::kill(pid_t(pid), SIGKILL);
    }
}

QTEST_MAIN(TstInstall)
#include "tst_install.moc"
