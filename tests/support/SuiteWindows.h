#pragma once

// Any of the seven programs' windows in a program folder of the test's own, started as far as its
// menus and grid need (Glimmet's log and Ledgrin's store loaded from that folder), and a launcher
// that records every start in place of starting anything.
#include "DovrikWindow.h"
#include "GlimmetWindow.h"
#include "LedgrinWindow.h"
#include "PindleWindow.h"
#include "PurgerWindow.h"
#include "SkelbyWindow.h"
#include "core/files/ProgramFiles.h"
#include "core/ipc/Launcher.h"
#include "core/text/QuotedRecord.h"
#include "ui/shell/CompanionMenus.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

namespace mstest {

// Records every start in place of starting anything.
class RecordingLauncher : public mailshell::Launcher {
public:
    mailshell::LaunchResult startWords(const QStringList& words) override
    {
        started << words;
        return {true, {}, 0};
    }
    mailshell::LaunchResult execCmd(const QString& commandLine, const QProcessEnvironment&, const InputWatch&) override
    {
        started << mailshell::splitCommandLine(commandLine);
        return {true, {}, 0};
    }
    QList<QStringList> started;
};

// A grid host's file with `records` records (Glimmet's Skelby.log, Ledgrin's POP3.ini); nothing for
// the mail tools.
inline QByteArray suiteFile(const QString& program, int records)
{
    QByteArray bytes;
    for (int r = 1; r <= records; ++r) {
        const QByteArray n = QByteArray::number(r);
        if (program == "Glimmet")
            bytes += mailshell::formatRecord({n, QByteArray::number(1000 + r), "Undelivered " + n,
                                              "Tue, 01 Dec 2026 10:15:30 +0100", "MAILER-DAEMON@example.net",
                                              "bounces@example.com", "someone@example.org", "Inner", "70"});
        else if (program == "Ledgrin")
            bytes += mailshell::formatRecord(
                {n, "Nick" + n, "n" + n + "@example.test", "pop" + n + ".test", "user" + n, "secret" + n, "110"});
    }
    return bytes;
}

// A loopback port where nothing listens.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The seven programs, the five mail tools first.
inline const QStringList kSuitePrograms{"Skelby", "Dovrik", "Quassel", "Quorvel", "Pindle", "Glimmet", "Ledgrin"};

// One program's window in a folder of the test's own.
struct SuiteWindow {
    QTemporaryDir folder;
    std::unique_ptr<QWidget> window;
    mailshell::CompanionMenus* menus = nullptr;
    QMenuBar* bar = nullptr;
    int messageBoxes = 0; // Ledgrin's message boxes, shown to nobody
    int fileChoosers = 0; // Glimmet's export file choosers, answered "none" at once

    // `program` is the window's program, `executable` the name its executable runs under (the
    // program's by default); `file` is written first as the grid host's file (Skelby.log, POP3.ini).
    explicit SuiteWindow(const QString& program, const QString& executable = {}, const QByteArray& file = {})
    {
        mailshell::setProgramPlace(folder.path(), executable.isEmpty() ? program : executable);
        const auto writeFile = [&](const char* name) {
            if (file.isEmpty())
                return;
            QFile out(path(QString::fromLatin1(name)));
            if (out.open(QIODevice::WriteOnly))
                out.write(file);
        };
        if (program == "Glimmet") {
            writeFile("Skelby.log");
            auto* w = new glimmet::GlimmetWindow(folder.path());
            // An export asks for its file through this seam; no dialog waits for a click.
            w->setExportFileChooser([this](const QString&, const QString&) {
                ++fileChoosers;
                return QString();
            });
            w->startUp(QTimeZone::utc(), QLocale(QLocale::English));
            menus = w->menus;
            window.reset(w);
        } else if (program == "Ledgrin") {
            writeFile("POP3.ini");
            auto* w = new ledgrin::LedgrinWindow(folder.path());
            w->setMessageBoxShower([this](QMessageBox&) { ++messageBoxes; });
            w->Load();
            menus = w->menus;
            window.reset(w);
        } else if (program == "Skelby") {
            auto* w = new skelby::SkelbyWindow;
            menus = w->menus;
            window.reset(w);
        } else if (program == "Dovrik") {
            auto* w = new dovrik::DovrikWindow;
            menus = w->menus;
            window.reset(w);
        } else if (program == "Pindle") {
            auto* w = new pindle::PindleWindow;
            menus = w->menus;
            window.reset(w);
        } else if (program == "Quassel" || program == "Quorvel") {
            // The purgers have no menus.
            window =
                std::make_unique<purgers::PurgerWindow>(program == "Quassel" ? purgers::kQuassel : purgers::kQuorvel);
        }
        if (window)
            bar = window->findChild<QMenuBar*>();
        if (menus)
            menus->setLockWaitMs(200);
    }
    ~SuiteWindow() { mailshell::setProgramPlace({}, {}); }

    QString path(const QString& name) const { return folder.filePath(name); }
    mailshell::MailToolWindow* tool() const { return qobject_cast<mailshell::MailToolWindow*>(window.get()); }
    mailshell::GridHostWindow* host() const { return qobject_cast<mailshell::GridHostWindow*>(window.get()); }
    // What the window tells of a failure: the grid hosts' status bar, the mail tools' error line.
    QString failureShown() const
    {
        if (host())
            return host()->statusText();
        return tool()->lbl_StatusE->isVisibleTo(tool()) ? tool()->lbl_StatusE->text() : QString();
    }
};

} // namespace mstest
