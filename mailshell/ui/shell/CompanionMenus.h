#pragma once

#include "core/files/Housekeeping.h"
#include "core/ipc/Launcher.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace mailshell {

// What the companion menus start, as the launcher's words (program first). The desktop opens a
// file in its text editor and a folder in its file manager through its opener (kDesktopOpener).
// The outside mailbox scanner: not part of the suite; when it is not installed, ScanMail does nothing.
inline constexpr char kScanMailProgram[] = "/opt/pop3-scan-mailbox/scanmail";

// The file manager on a folder (both Explorer menus).
QStringList explorerWords(const QString& folder);
// The text editor on a file name as given, which the editor resolves against the current folder.
QStringList notepadWords(const QString& fileName);
QStringList scanMailWords();

// The companion menus of a program window: Clear and Kill at the end of its File menu, Explorer1
// and Explorer2 with their one item "Me", and Apps with NotePad, the companion program and
// ScanMail. Every start goes through the launcher, and a start that fails does nothing visible.
// Every menu and item has a mnemonic (the underlined letter: File, Clear, Kill, Explorer1 and 2 by
// their digit, Me, Apps, NotePad, the companion's first letter, ScanMail by "M"), and F10 opens the
// window's menu bar at its first menu.
class CompanionMenus : public QObject {
    Q_OBJECT
public:
    struct Companion {
        QString objectName; // "MnuSkelby"
        QString caption;    // "Skelby"
        QString program;    // started by bare name: the program folder first, then PATH
    };
    struct Setup {
        std::function<QString()> folder;   // the program's folder (Explorer; where the file lies)
        std::function<QString()> fileName; // the file of Clear, Kill and NotePad, taken at each click
        bool housekeeping = true;          // Clear and Kill can be chosen (never enabled otherwise)
        bool logLock = false;              // Clear and Kill hold "<file>.lock"
        int lockWaitMs = 5000;
        std::function<bool()> lockWait; // how Clear and Kill wait for the lock (ScopedLockWaitWatch)
        QString notepadName;            // "MnuNotePad" or "MnuNotepad"
        Companion companion;
        std::function<void()> afterHousekeeping;           // after Clear and Kill (a reload)
        std::function<void(const QString&)> reportFailure; // a Clear or Kill that failed
    };

    // Adds Clear and Kill to `fileMenu` (a new "File" menu at the end of the bar when it is null),
    // then Explorer1, Explorer2 and Apps before `before` (at the end when it is null).
    CompanionMenus(QMenuBar* bar, QMenu* fileMenu, Setup setup, QMenu* before = nullptr);

    // The file of Clear and Kill: the folder and the file name of the setup.
    QString filePath() const;
    // Test seam: how long Clear and Kill wait for the lock.
    void setLockWaitMs(int waitMs) { m_setup.lockWaitMs = waitMs; }

    void Clear();
    void Kill();
    // Explorer1 and Explorer2 act on their item of index 1 only.
    void Explorer1(int index);
    void Explorer2(int index);
    void NotePad();
    void StartCompanion();
    void ScanMail();

    QMenu* MnuFile = nullptr;
    QAction* MnuClear = nullptr;
    QAction* MnuKill = nullptr;
    QMenu* MnuExplorer1 = nullptr;
    QAction* MnuSExplorer1 = nullptr;
    QMenu* MnuEXplorer2 = nullptr;
    QAction* MnuSExplorer2 = nullptr;
    QMenu* MnuApps = nullptr;
    QAction* MnuNotePad = nullptr; // named MnuNotePad or MnuNotepad
    QAction* MnuCompanion = nullptr;
    QAction* MnuScanMail = nullptr;

private:
    void afterHousekeeping(const FileResult& result);
    QString lockPath() const;

    Setup m_setup;
};

// The setup of a mail tool's menus: its own log name (the executable's name and ".log") in the
// program folder, and NotePad named MnuNotepad.
CompanionMenus::Setup mailToolMenus(bool housekeeping, const CompanionMenus::Companion& companion);

// The setup of a grid host's menus (Glimmet, Ledgrin): `fileName` in `folder`, NotePad named
// MnuNotePad, Skelby as the companion, each Clear and Kill followed by `reload`, failures told
// through `tell`.
CompanionMenus::Setup gridHostMenus(const QString& folder, const QString& fileName, std::function<void()> reload,
                                    std::function<void(const QString&)> tell);

} // namespace mailshell
