#pragma once

// A temporary program folder for tests that run the real executables: the programs copied side by
// side, a private runtime folder, and processes started with that environment and waited for as
// their parent.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace mstest {

class ProgramFolder {
public:
    explicit ProgramFolder(const QStringList& programs)
    {
        QDir(m_root.path()).mkpath("bin");
        QDir(m_root.path()).mkpath("runtime");
        QFile::setPermissions(runtimeBase(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString& program : programs)
            m_ok &= QFile::copy(QStringLiteral(MAILSHELL_PROGRAM_DIR "/") + program, binDir().filePath(program));
    }
    ~ProgramFolder()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool ok() const { return m_ok && m_root.isValid(); }
    QDir binDir() const { return QDir(m_root.filePath("bin")); }
    QString runtimeBase() const { return m_root.filePath("runtime"); }
    // The suite's own runtime folder inside the private base.
    QString runtimeFolder() const { return m_root.filePath("runtime/mailshell"); }
    QString path(const QString& name) const { return m_root.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtimeBase());
        for (auto it = m_extraEnv.begin(); it != m_extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }
    void setEnv(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }

    // Starts a program of the folder with the given words; the folder keeps and finally ends it.
    QProcess* start(const QString& program, const QStringList& words)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(binDir().path());
        process->setProgram(binDir().filePath(program));
        process->setArguments(words);
        process->start();
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

private:
    QTemporaryDir m_root;
    bool m_ok = true;
    QHash<QString, QString> m_extraEnv;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace mstest
