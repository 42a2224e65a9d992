#include "CompanionMenus.h"

#include "core/files/FileLock.h"
#include "core/files/Housekeeping.h"
#include "core/files/ProgramFiles.h"
#include "core/ipc/Launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <algorithm>

namespace mailshell {

QStringList explorerWords(const QString& folder)
{
    return {QString::fromLatin1(kDesktopOpener), folder};
}

QStringList notepadWords(const QString& fileName)
{
    return {QString::fromLatin1(kDesktopOpener), fileName};
}

QStringList scanMailWords()
{
    return {QString::fromLatin1(kScanMailProgram)};
}

CompanionMenus::CompanionMenus(QMenuBar* bar, QMenu* fileMenu, Setup setup, QMenu* before)
    : QObject(bar)
    , m_setup(std::move(setup))
{
    auto item = [](QMenu* menu, const QString& name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    auto menu = [&](const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromLatin1(caption), bar);
        m->setObjectName(QString::fromLatin1(name));
        bar->insertMenu(before ? before->menuAction() : nullptr, m);
        return m;
    };

    MnuFile = fileMenu;
    if (!MnuFile) {
        MnuFile = new QMenu(QStringLiteral("&File"), bar);
        MnuFile->setObjectName(QStringLiteral("MnuFile"));
        bar->addMenu(MnuFile);
    }
    MnuClear = item(MnuFile, QStringLiteral("MnuClear"), QStringLiteral("&Clear"));
    MnuKill = item(MnuFile, QStringLiteral("MnuKill"), QStringLiteral("&Kill"));
    MnuClear->setEnabled(m_setup.housekeeping);
    MnuKill->setEnabled(m_setup.housekeeping);
    connect(MnuClear, &QAction::triggered, this, &CompanionMenus::Clear);
    connect(MnuKill, &QAction::triggered, this, &CompanionMenus::Kill);

    // Menu arrays of which only index 1 exists; the index travels with the item.
    MnuExplorer1 = menu("MnuExplorer1", "Explorer&1");
    MnuSExplorer1 = item(MnuExplorer1, QStringLiteral("MnuSExplorer1"), QStringLiteral("&Me"));
    MnuSExplorer1->setData(1);
    connect(MnuSExplorer1, &QAction::triggered, this, [this] { Explorer1(MnuSExplorer1->data().toInt()); });
    MnuEXplorer2 = menu("MnuEXplorer2", "Explorer&2");
    MnuSExplorer2 = item(MnuEXplorer2, QStringLiteral("MnuSExplorer2"), QStringLiteral("&Me"));
    MnuSExplorer2->setData(1);
    connect(MnuSExplorer2, &QAction::triggered, this, [this] { Explorer2(MnuSExplorer2->data().toInt()); });

    MnuApps = menu("MnuApps", "&Apps");
    MnuNotePad = item(MnuApps, m_setup.notepadName, QStringLiteral("&NotePad"));
    MnuCompanion = item(MnuApps, m_setup.companion.objectName, u'&' + m_setup.companion.caption);
    MnuScanMail = item(MnuApps, QStringLiteral("MnuScanMail"), QStringLiteral("Scan&Mail"));
    connect(MnuNotePad, &QAction::triggered, this, &CompanionMenus::NotePad);
    connect(MnuCompanion, &QAction::triggered, this, &CompanionMenus::StartCompanion);
    connect(MnuScanMail, &QAction::triggered, this, &CompanionMenus::ScanMail);

    // F10 opens the menu bar at its first menu, as on the desktops people know; Alt and the
    // underlined letters reach every menu and item too.
    auto* openBar = new QShortcut(QKeySequence(Qt::Key_F10), bar);
    openBar->setContext(Qt::WindowShortcut);
    connect(openBar, &QShortcut::activated, bar, [bar] {
        const QList<QAction*> menus = bar->actions();
        const auto first =
            std::find_if(menus.begin(), menus.end(), [](QAction* a) { return a->isVisible() && a->isEnabled(); });
        if (first != menus.end())
            bar->setActiveAction(*first);
    });
}

QString CompanionMenus::filePath() const
{
    return QDir(m_setup.folder()).filePath(m_setup.fileName());
}

QString CompanionMenus::lockPath() const
{
    return m_setup.logLock ? filePath() + QStringLiteral(".lock") : QString();
}

void CompanionMenus::Clear()
{
    const ScopedLockWaitWatch lockWait(m_setup.lockWait);
    afterHousekeeping(clearFile(filePath(), lockPath(), m_setup.lockWaitMs));
}

void CompanionMenus::Kill()
{
    const ScopedLockWaitWatch lockWait(m_setup.lockWait);
    afterHousekeeping(killFile(filePath(), lockPath(), m_setup.lockWaitMs));
}

void CompanionMenus::afterHousekeeping(const FileResult& result)
{
    // A failure left the file as it was, so there is nothing new to reload.
    if (!result) {
        if (m_setup.reportFailure)
            m_setup.reportFailure(result.error);
        return;
    }
    if (m_setup.afterHousekeeping)
        m_setup.afterHousekeeping();
}

namespace {

// The menus start their programs without waiting and tell nothing of a start that fails, as an
// absent outside scanner does nothing (the window's own lines are the run's).
void startWithoutWaiting(const QStringList& words)
{
    (void)launcher().startWords(words);
}

} // namespace

void CompanionMenus::Explorer1(int index)
{
    if (index == 1)
        startWithoutWaiting(explorerWords(m_setup.folder()));
}

void CompanionMenus::Explorer2(int index)
{
    if (index == 1)
        startWithoutWaiting(explorerWords(m_setup.folder()));
}

void CompanionMenus::NotePad()
{
    startWithoutWaiting(notepadWords(m_setup.fileName()));
}

void CompanionMenus::StartCompanion()
{
    startWithoutWaiting({m_setup.companion.program});
}

void CompanionMenus::ScanMail()
{
    startWithoutWaiting(scanMailWords());
}

CompanionMenus::Setup mailToolMenus(bool housekeeping, const CompanionMenus::Companion& companion)
{
    CompanionMenus::Setup setup;
    setup.folder = [] { return programFolder(); };
    setup.fileName = [] { return QFileInfo(ownLogPath()).fileName(); };
    setup.housekeeping = housekeeping;
    setup.notepadName = QStringLiteral("MnuNotepad");
    setup.companion = companion;
    return setup;
}

CompanionMenus::Setup gridHostMenus(const QString& folder, const QString& fileName, std::function<void()> reload,
                                    std::function<void(const QString&)> tell)
{
    CompanionMenus::Setup setup;
    setup.folder = [folder] { return folder; };
    setup.fileName = [fileName] { return fileName; };
    setup.notepadName = QStringLiteral("MnuNotePad");
    setup.companion = {QStringLiteral("MnuSkelby"), QStringLiteral("Skelby"), QStringLiteral("Skelby")};
    setup.afterHousekeeping = std::move(reload);
    setup.reportFailure = std::move(tell);
    return setup;
}

} // namespace mailshell
