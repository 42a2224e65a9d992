#pragma once

// Processes seen through /proc, and Ledgrin's driven program, for the tests that cross processes.
// Needs LEDGRIN_DRIVEN, the driven program's path, defined by the test's build.

#include "ProgramFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace mstest {

namespace processes {

inline QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QString("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process's state letter from /proc (R, S, Z, ...), or 0 when it is gone.
inline char processState(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype paren = stat.lastIndexOf(')');
    return paren < 0 || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

inline bool alive(qint64 pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z';
}

inline bool waitGone(qint64 pid, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (alive(pid)) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Every command line on the machine that holds one of `secrets`, as "pid: words". A secret with
// blanks would stand there as words, so it is looked for that way too.
inline QStringList commandLinesHolding(const QList<QByteArray>& secrets)
{
    QList<QByteArray> looked;
    for (const QByteArray& secret : secrets)
        looked << secret << QByteArray(secret).replace(' ', '\0');
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray words = procFile(pid, "cmdline");
        if (std::any_of(looked.begin(), looked.end(), [&words](const QByteArray& p) { return words.contains(p); }))
            found << entry + ": " + QString::fromLocal8Bit(QByteArray(words).replace('\0', ' '));
    }
    return found;
}

// The live processes whose program is `path`.
inline QList<qint64> processesOf(const QString& path)
{
    QList<qint64> pids;
    const QByteArray program = QFile::encodeName(path) + '\0';
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && procFile(pid, "cmdline").startsWith(program) && alive(pid))
            pids << pid;
    }
    return pids;
}

} // namespace processes

// Ledgrin's program with its test driver (tests/ledgrin/ledgrin_driven.cpp), copied into a program
// folder as "Ledgrin" with a POP3.ini, and steered through its commands file; started by whoever
// starts "Ledgrin" from this process (it inherits the driver's variable).
class LedgrinManager {
public:
    LedgrinManager(const ProgramFolder& folder, const QByteArray& storeBytes)
        : m_commands(folder.path("commands"))
    {
        m_ok = clearCommands() && QFile::copy(QStringLiteral(LEDGRIN_DRIVEN), folder.binDir().filePath("Ledgrin"));
        QFile store(folder.binDir().filePath("POP3.ini"));
        m_ok = m_ok && store.open(QIODevice::WriteOnly) && store.write(storeBytes) == storeBytes.size();
        // The manager is started by this process's launcher and so inherits its environment.
        qputenv("LEDGRIN_TEST_DRIVER", QFile::encodeName(m_commands));
    }
    // Empties the commands and answers, for a manager started anew (a driver reads the commands
    // file from its beginning).
    bool clearCommands()
    {
        m_pid = 0;
        QFile::remove(m_commands);
        QFile::remove(m_commands + ".out");
        QFile file(m_commands);
        return file.open(QIODevice::WriteOnly);
    }
    ~LedgrinManager()
    {
        if (m_pid && processes::alive(m_pid)) {
            ::kill(pid_t(m_pid), SIGKILL);
            processes::waitGone(m_pid);
        }
        qunsetenv("LEDGRIN_TEST_DRIVER");
    }
    bool ok() const { return m_ok; }
    qint64 pid() const { return m_pid; }

    QStringList answers() const
    {
        QFile file(m_commands + ".out");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits for the manager's window; its pid.
    bool waitReady()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            for (const QString& line : answers())
                if (line.startsWith("ready "))
                    m_pid = line.mid(6).toLongLong();
            if (m_pid)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Sends a command and waits until it was done (this process serving its window handles
    // meanwhile); the answers it gave, one a line, the last one "done COMMAND".
    QString send(const QString& command)
    {
        const qsizetype before = answers().size();
        QFile file(m_commands);
        if (!file.open(QIODevice::Append | QIODevice::WriteOnly))
            return "<cannot write the commands>";
        file.write((command + u'\n').toUtf8());
        file.close();
        const auto finished = [](const QString& line) {
            return line.startsWith("done ") || line.startsWith("refused ");
        };
        QElapsedTimer timer;
        timer.start();
        QStringList given;
        while (timer.elapsed() < 20000) {
            given = answers().mid(before);
            if (!given.isEmpty() && finished(given.last()))
                return given.join(u'\n');
            QTest::qWait(10);
        }
        return given.join(u'\n') + "<no answer>";
    }
    bool quit()
    {
        send("quit");
        return processes::waitGone(m_pid);
    }

private:
    QString m_commands;
    qint64 m_pid = 0;
    bool m_ok = false;
};

} // namespace mstest
