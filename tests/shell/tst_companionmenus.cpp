// The companion menus of the five programs that have them, on their real windows: the menus and
// their items as shown, the exact program and words each item starts through the launcher, the
// silence of a start that finds nothing, and Clear and Kill of each program's own file.
#include "SuiteWindows.h"
#include "core/files/FileLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;

namespace {

using mstest::RecordingLauncher;
// One program's window in a folder of the test's own, started as far as its menus need.
using Program = mstest::SuiteWindow;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A menu and its items as shown: "name=caption: item=caption, item=caption (off), ...".
QString shown(QMenu* menu)
{
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->objectName() + u'=' + a->text() + (a->isEnabled() ? "" : " (off)"));
    return menu->objectName() + u'=' + menu->title() + ": " + items.join(", ");
}

const QStringList kPrograms{"Glimmet", "Ledgrin", "Skelby", "Dovrik", "Pindle"};

} // namespace

class TstCompanionMenus : public QObject {
    Q_OBJECT
private slots:
    void menusAsShown_data();
    void menusAsShown();
    void itemsStartTheirPrograms_data();
    void itemsStartTheirPrograms();
    void missingProgramsAreSilent();
    void clearAndKillOwnFile_data();
    void clearAndKillOwnFile();
    void disabledItemsDoNothing_data();
    void disabledItemsDoNothing();
    void waitsForTheLogLock();
};

void TstCompanionMenus::menusAsShown_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("menus");
    // The captions as given, "&" before each mnemonic.
    const QString explorers[] = {"MnuExplorer1=Explorer&1: MnuSExplorer1=&Me",
                                 "MnuEXplorer2=Explorer&2: MnuSExplorer2=&Me"};
    QTest::newRow("Glimmet") << "Glimmet"
                             << QStringList{
                                    "MnuFile=&File: MnuLoad=&Load, MnuSave=&Save, MnuReSequence=&ReSequence, "
                                    "MnuClear=&Clear, MnuKill=&Kill",
                                    explorers[0],
                                    explorers[1],
                                    "MnuApps=&Apps: MnuNotePad=&NotePad, MnuSkelby=&Skelby, MnuScanMail=Scan&Mail",
                                    "MnuBounces",
                                    "MnuGrid"};
    QTest::newRow("Ledgrin")
        << "Ledgrin"
        << QStringList{"MnuFile=&File: MnuLoad=&Load, MnuReSequence=&ReSequence, MnuSave=&Save, "
                       "MnuClear=&Clear (off), MnuKill=&Kill (off)",
                       explorers[0],
                       explorers[1],
                       "MnuApps=&Apps: MnuNotePad=&NotePad, MnuSkelby=&Skelby, MnuScanMail=Scan&Mail",
                       "MnuKeyring=&Keyring: MnuSignIn=Sign &In..., MnuCancelSignIn=&Cancel Sign-In (off), "
                       "-, MnuToKeyring=Move Password &To Keyring, "
                       "MnuFromKeyring=Move Password &From Keyring",
                       "MnuGrid"};
    for (const char* tool : {"Skelby", "Dovrik"})
        QTest::newRow(tool) << tool
                            << QStringList{
                                   "MnuFile=&File: MnuClear=&Clear, MnuKill=&Kill", explorers[0], explorers[1],
                                   "MnuApps=&Apps: MnuNotepad=&NotePad, MnuGlimmet=&Glimmet, MnuScanMail=Scan&Mail"};
    QTest::newRow("Pindle") << "Pindle"
                            << QStringList{
                                   "MnuFile=&File: MnuClear=&Clear (off), MnuKill=&Kill (off)", explorers[0],
                                   explorers[1],
                                   "MnuApps=&Apps: MnuNotepad=&NotePad, MnuGlimm=&Glimm, MnuScanMail=Scan&Mail"};
}

void TstCompanionMenus::menusAsShown()
{
    QFETCH(QString, program);
    QFETCH(QStringList, menus);
    Program p(program, program);
    QVERIFY(p.bar);
    QStringList bar;
    for (QAction* a : p.bar->actions())
        bar << (QStringList{"MnuGrid", "MnuBounces"}.contains(a->menu()->objectName()) ? a->menu()->objectName()
                                                                                       : shown(a->menu()));
    QCOMPARE(bar, menus);
    // The menu bar sits above the window's own controls, which keep their room.
    p.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
    for (QWidget* child : p.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != p.bar && child->isVisible() && !child->isWindow())
            QVERIFY2(child->geometry().top() >= p.bar->geometry().bottom(), qPrintable(child->objectName()));
    }
}

void TstCompanionMenus::itemsStartTheirPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("companion");
    QTest::newRow("Glimmet") << "Glimmet"
                             << "Glimmet"
                             << "Skelby.log"
                             << "Skelby";
    QTest::newRow("Ledgrin") << "Ledgrin"
                             << "Ledgrin"
                             << "POP3.ini"
                             << "Skelby";
    QTest::newRow("Skelby") << "Skelby"
                            << "Skelby"
                            << "Skelby.log"
                            << "Glimmet";
    QTest::newRow("Dovrik: a file it never writes") << "Dovrik"
                                                    << "Dovrik"
                                                    << "Dovrik.log"
                                                    << "Glimmet";
    QTest::newRow("Pindle") << "Pindle"
                            << "Pindle"
                            << "Pindle.log"
                            << "Glimm";
    // The mail tools' file is named after the executable as it runs.
    QTest::newRow("Skelby run as Sweeper") << "Skelby"
                                           << "Sweeper"
                                           << "Sweeper.log"
                                           << "Glimmet";
}

void TstCompanionMenus::itemsStartTheirPrograms()
{
    QFETCH(QString, program);
    QFETCH(QString, executable);
    QFETCH(QString, file);
    QFETCH(QString, companion);
    RecordingLauncher recorder;
    ScopedLauncher scoped(&recorder);
    Program p(program, executable);
    const QString folder = p.folder.path();
    const QList<std::pair<QAction*, QStringList>> items = {
        {p.menus->MnuSExplorer1, {"xdg-open", folder}},
        {p.menus->MnuSExplorer2, {"xdg-open", folder}},
        {p.menus->MnuNotePad, {"xdg-open", file}}, // the file name alone, found in the current folder
        {p.menus->MnuCompanion, {companion}},      // a bare name: the program folder first, then PATH
        {p.menus->MnuScanMail, {"/opt/pop3-scan-mailbox/scanmail"}},
    };
    for (const auto& [item, words] : items) {
        recorder.started.clear();
        item->trigger();
        QCOMPARE(recorder.started, QList<QStringList>{words});
    }
    // Only index 1 of the Explorer menus acts.
    recorder.started.clear();
    p.menus->Explorer1(2);
    p.menus->Explorer2(0);
    QCOMPARE(recorder.started, QList<QStringList>{});
    QCOMPARE(QFileInfo(p.menus->filePath()), QFileInfo(p.path(file)));
}

void TstCompanionMenus::missingProgramsAreSilent()
{
    // The real launcher, with nothing to find in the program folder or on PATH.
    QTemporaryDir nothing;
    Launcher real(nothing.path());
    ScopedLauncher scoped(&real);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(nothing.path()));
    if (QFileInfo::exists(kScanMailProgram))
        QSKIP("a mailbox scanner is installed on this machine");
    for (const QString& program : kPrograms) {
        Program p(program, program);
        p.window->show();
        for (QAction* item : {p.menus->MnuSExplorer1, p.menus->MnuSExplorer2, p.menus->MnuNotePad,
                              p.menus->MnuCompanion, p.menus->MnuScanMail})
            item->trigger();
        QVERIFY2(p.failureShown().isEmpty(), qPrintable(program + ": " + p.failureShown()));
        QVERIFY(p.window->isVisible());
    }
    // Nothing started because nothing was found.
    for (const QStringList& words : {QStringList{"Skelby"}, QStringList{"xdg-open", "x"}, scanMailWords()})
        QVERIFY(!real.startWords(words));
    qputenv("PATH", path);
}

void TstCompanionMenus::clearAndKillOwnFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("after"); // "<missing>" when the file is gone
    for (const char* program : {"Skelby", "Dovrik"}) {
        const QString tag(program);
        QTest::newRow(qPrintable(tag + ": Clear")) << tag << "MnuClear" << true << QByteArray();
        QTest::newRow(qPrintable(tag + ": Clear of a missing file creates it"))
            << tag << "MnuClear" << false << QByteArray();
        QTest::newRow(qPrintable(tag + ": Kill")) << tag << "MnuKill" << true << QByteArray("<missing>");
        QTest::newRow(qPrintable(tag + ": Kill of a missing file"))
            << tag << "MnuKill" << false << QByteArray("<missing>");
    }
}

void TstCompanionMenus::clearAndKillOwnFile()
{
    QFETCH(QString, program);
    QFETCH(QString, item);
    QFETCH(bool, present);
    QFETCH(QByteArray, after);
    Program p(program, program);
    const QString file = p.path(program + ".log");
    if (present)
        writeFile(file, "\"1\",\"2\"\r\n");
    writeFile(file + ".lock", {});
    p.window->findChild<QAction*>(item)->trigger();
    QCOMPARE(readFile(file), after);
    QVERIFY(QFileInfo::exists(file + ".lock")); // never removed
    QCOMPARE(p.failureShown(), QString());
    // The other programs' files stay as they are.
    QCOMPARE(QDir(p.folder.path()).entryList(QDir::Files).size(), after == "<missing>" ? 1 : 2);
}

void TstCompanionMenus::disabledItemsDoNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file");
    QTest::newRow("Ledgrin") << "Ledgrin"
                             << "POP3.ini";
    QTest::newRow("Pindle") << "Pindle"
                            << "Pindle.log";
}

void TstCompanionMenus::disabledItemsDoNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, file);
    Program p(program, program);
    const QByteArray content = "\"1\",\"Home\",\"a@example.org\",\"pop.example.invalid\",\"a\",\"pw\",\"110\"\r\n";
    writeFile(p.path(file), content);
    for (QAction* item : {p.menus->MnuClear, p.menus->MnuKill}) {
        QVERIFY(!item->isEnabled());
        item->trigger();
        // Chosen from the open menu as an operator would: a greyed item does not act.
        p.window->show();
        QMenu* fileMenu = p.menus->MnuFile;
        fileMenu->popup(p.window->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(fileMenu));
        QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(item).center());
        fileMenu->hide();
    }
    QCOMPARE(readFile(p.path(file)), content);
}

void TstCompanionMenus::waitsForTheLogLock()
{
    // Skelby's Clear and Kill wait for the lock that every append holds, and tell when they did not
    // have it in time; the log stays as it was.
    Program p("Skelby", "Skelby");
    const QString log = p.path("Skelby.log");
    writeFile(log, "\"1\"\r\n");
    {
        FileLock viewer(log + ".lock", 0);
        QVERIFY(viewer.held());
        for (QAction* item : {p.menus->MnuClear, p.menus->MnuKill}) {
            item->trigger();
            QVERIFY2(p.failureShown().contains("another program holds"), qPrintable(p.failureShown()));
            QCOMPARE(readFile(log), QByteArray("\"1\"\r\n"));
        }
    }
    p.menus->MnuClear->trigger();
    QCOMPARE(readFile(log), QByteArray());
}

QTEST_MAIN(TstCompanionMenus)
#include "tst_companionmenus.moc"
