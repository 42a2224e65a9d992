// Every window of the suite driven by the keyboard alone: Tab walks the controls in the order they
// are laid out and Space presses every button; every menu and item is reached by its mnemonic (one
// per menu), F10 opens the menu bar; the grid opens its menus with the Menu key and Shift+F10, sorts
// from a header, and edits a cell with F2 and Enter; the control that has the focus is seen; Ctrl+Q
// closes every window, also while a run waits for a server; Ledgrin's TestConnect says what runs
// and Escape stops it.
#include "AccessibleEvents.h"
#include "PopTestServer.h"
#include "QueryPanel.h"
#include "SuiteWindows.h"
#include "core/pop/PopClient.h"
#include "ui/shell/Look.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#ifdef MAILSHELL_WINDOW_SYSTEM_KEYS
#include <qpa/qwindowsysteminterface.h>
#endif

using namespace mailshell;
using namespace mstest;

namespace {

constexpr int kRecords = 5;

QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
}

// The letter a caption's "&" marks, lower case; null when it has none.
QChar mnemonic(const QString& caption)
{
    const qsizetype at = caption.indexOf(u'&');
    return at >= 0 && at + 1 < caption.size() ? caption.at(at + 1).toLower() : QChar();
}

void closePopups()
{
    for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i)
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
}

// Presses Tab until `name` has the focus; false when it never comes.
bool tabTo(const QString& name)
{
    for (int i = 0; i < 40 && focusName() != name; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return focusName() == name;
}

bool tabTo(const QString& name);

// Opens the way to a control as a keyboard user does: a panel beside the grid (Glimmet's questions)
// by its shortcut, Ctrl+F; the page of a tab widget that holds it by Tab to the tab bar, then the
// arrow keys.
void revealByKeys(QWidget* window, QWidget* control)
{
    for (QWidget* up = control; up && up != window; up = up->parentWidget()) {
        if (qobject_cast<QDockWidget*>(up) && !up->isVisible()) {
            QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
            break;
        }
    }
    if (control->isVisible() || !tabTo(QStringLiteral("qt_tabwidget_tabbar")))
        return;
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left})
        for (int i = 0; i < 8 && !control->isVisible(); ++i)
            QTest::keyClick(QApplication::focusWidget(), key);
}

// A window ready for keys: shown and active, a mail tool pointed at a port where nothing listens.
struct Keyboard {
    RecordingLauncher recorder;
    ScopedLauncher scoped{&recorder};
    SuiteWindow s;
    explicit Keyboard(const QString& program)
        : s(program, {}, suiteFile(program, kRecords))
    {
        if (MailToolWindow* tool = s.tool()) {
            tool->txt_Svr->setText("127.0.0.1");
            tool->txt_Prt->setText(QString::number(closedPort()));
        }
        s.window->show();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    }
};

const QStringList kHost{"txt_Svr", "txt_Usr", "txt_Psw", "txt_Prt", "cmd_MGR", "cmd_GO"};
const QStringList kMessageDisplay{"txt_MB_Nb",   "txt_MB_Sz",  "txt_Msg_LLM",   "txt_Msg_N°",
                                  "txt_Msg_Siz", "txt_Msg_LL", "txt_Msg_Sub",   "txt_Msg_Dat",
                                  "txt_Msg_Fro", "txt_Msg_To", "txt_Msg_To_In", "txt_Msg_Sub_In"};
const QStringList kGridTop{"cmd_LOAD", "cmd_RESEQUENCE", "cmd_SAVE", "cmd_UP", "cmd_LT", "cmd_HO", "cmd_RT", "cmd_DN"};

void addProgramRows(const QStringList& programs)
{
    QTest::addColumn<QString>("program");
    for (const QString& program : programs)
        QTest::newRow(qPrintable(program)) << program;
}

// How many pixels in and around `control` differ by at least 3:1 between two drawings of its window.
int pixelsChangedBy3To1(const QImage& before, const QImage& after, QWidget* window, QWidget* control)
{
    constexpr int kAround = 4;
    const QRect place = QRect(control->mapTo(window, QPoint(0, 0)), control->size())
                            .adjusted(-kAround, -kAround, kAround, kAround)
                            .intersected(before.rect());
    int changed = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            if (contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3)
                ++changed;
    return changed;
}

} // namespace

class TstKeyboard : public QObject {
    Q_OBJECT
private slots:
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
    void everyButtonBySpace_data() { addProgramRows(kSuitePrograms); }
    void everyButtonBySpace();
    void everyMenuItemByMnemonics_data() { addProgramRows({"Skelby", "Dovrik", "Pindle", "Glimmet", "Ledgrin"}); }
    void everyMenuItemByMnemonics();
    void gridCommandsByKeys_data() { addProgramRows({"Glimmet", "Ledgrin"}); }
    void gridCommandsByKeys();
    void focusIsSeen_data() { addProgramRows(kSuitePrograms); }
    void focusIsSeen();
    void closeByCtrlQ_data();
    void closeByCtrlQ();
    void testConnectStoppedByEscape();
};

void TstKeyboard::tabFollowsTheLayout_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("Skelby") << "Skelby" << kHost + kMessageDisplay;
    QTest::newRow("Dovrik") << "Dovrik" << kHost + kMessageDisplay;
    QTest::newRow("Quassel") << "Quassel" << kHost + QStringList{"txt_MB_Nb", "txt_MB_Sz", "txt_Msg_N°", "txt_Msg_Sz"};
    QTest::newRow("Quorvel") << "Quorvel"
                             << kHost +
                                    QStringList{"txt_MB_Nb", "txt_MB_Nb_M", "txt_MB_Sz", "txt_Msg_N°", "txt_Msg_Sz"};
    QTest::newRow("Pindle") << "Pindle" << kHost + QStringList{"txt_MB_Nb", "txt_MB_Sz"};
    // The counters are disabled, so Tab passes them.
    QTest::newRow("Glimmet") << "Glimmet"
                             << kGridTop + QStringList{"cmd_DELETE", "cmd_FLAG", "cmd_UNFLAG", "MSFlexGrid1"};
    QTest::newRow("Ledgrin: ADDITEM leftmost, the grid after the buttons")
        << "Ledgrin" << kGridTop + QStringList{"cmd_ADDITEM",     "cmd_DELETE", "cmd_FLAG",   "cmd_UNFLAG",
                                               "cmd_TESTCONNECT", "cmd_BACK",   "MSFlexGrid1"};
}

void TstKeyboard::tabFollowsTheLayout()
{
    QFETCH(QString, program);
    QFETCH(QStringList, order);
    Keyboard k(program);
    QWidget* first = k.s.window->findChild<QWidget*>(order.first());
    first->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (qsizetype i = 0; i < order.size(); ++i) {
        walked << focusName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(walked, order);
    QCOMPARE(focusName(), order.first()); // and round again
    // Shift+Tab walks back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusName(), order.last());
}

void TstKeyboard::everyButtonBySpace()
{
    QFETCH(QString, program);
    Keyboard k(program);
    QList<QPushButton*> buttons = k.s.window->findChildren<QPushButton*>();
    // A grid host's Cancel shows only while a long Load runs (tst_glimmetload stops one by keys).
    buttons.removeIf([](QPushButton* b) { return b->objectName().isEmpty() || b->objectName() == "cmd_CANCEL"; });
    QVERIFY(!buttons.isEmpty());
    for (QPushButton* button : buttons) {
        revealByKeys(k.s.window.get(), button);
        QVERIFY2(tabTo(button->objectName()), qPrintable(button->objectName()));
        QSignalSpy pressed(button, &QPushButton::clicked);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, 10000);
        closePopups();
    }
    // The account button reached the launcher.
    if (k.s.tool())
        QVERIFY(!k.recorder.started.isEmpty());
    if (program == "Ledgrin")
        QCOMPARE(k.s.messageBoxes, 1); // BACK with no caller
}

void TstKeyboard::everyMenuItemByMnemonics()
{
    QFETCH(QString, program);
    Keyboard k(program);
    QWidget* w = k.s.window.get();
    QSet<QChar> barKeys;
    int items = 0;
    for (QAction* top : k.s.bar->actions()) {
        const QChar key = mnemonic(top->text());
        QVERIFY2(!key.isNull() && !barKeys.contains(key), qPrintable(top->text()));
        barKeys << key;
        // Each item by its path of mnemonics: Alt and the menu's letter, then the letters within.
        std::function<void(QMenu*, QList<QChar>)> walk = [&](QMenu* menu, QList<QChar> path) {
            QSet<QChar> keys;
            for (QAction* item : menu->actions()) {
                if (item->isSeparator())
                    continue;
                const QChar letter = mnemonic(item->text());
                QVERIFY2(!letter.isNull() && !keys.contains(letter), qPrintable(item->text()));
                keys << letter;
                if (item->menu()) {
                    walk(item->menu(), path + QList<QChar>{letter});
                    continue;
                }
                QSignalSpy chosen(item, &QAction::triggered);
                // What the item may do is decided before it is chosen (a choice may turn items off).
                const bool enabled = item->isEnabled();
                // Offscreen, a closed menu stays the active window when the command it chose
                // disabled the window for a moment (Load); a window system activates the window.
                QApplication::setActiveWindow(w);
                QTest::keyClick(w, path.first().toLatin1(), Qt::AltModifier);
                QTRY_VERIFY2(QApplication::activePopupWidget(), qPrintable(item->objectName()));
                for (qsizetype i = 1; i < path.size(); ++i)
                    QTest::keyClick(QApplication::activePopupWidget(), path[i].toLatin1());
                QCOMPARE(QApplication::activePopupWidget(), menu);
                QTest::keyClick(menu, letter.toLatin1());
                // A disabled item (Clear and Kill where they never act) is reached but does nothing.
                QTRY_COMPARE(chosen.count(), enabled ? 1 : 0);
                closePopups();
                ++items;
            }
        };
        walk(top->menu(), {key});
    }
    QVERIFY(items >= 7);
    // F10 opens the menu bar at its first menu, wherever the focus is.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_F10);
    QTRY_COMPARE(QApplication::activePopupWidget(), k.s.bar->actions().first()->menu());
    closePopups();
}

void TstKeyboard::gridCommandsByKeys()
{
    QFETCH(QString, program);
    Keyboard k(program);
    GridHostWindow* host = k.s.host();
    FlexGrid* grid = host->MSFlexGrid1;
    RecordGrid* records = host->recordGrid;
    grid->setFocus(Qt::TabFocusReason);
    // The Menu key and Shift+F10 open the Body menu for the current data cell.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(grid, key, modifiers);
        QTRY_COMPARE(QApplication::activePopupWidget(), records->MnuPOPB);
        closePopups();
    }
    // Flag from there: the row's N° cell shows the flag.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), records->MnuPOPB);
    QTest::keyClick(records->MnuPOPB, 'f');
    QTRY_VERIFY(grid->cells().picture(2, 0));

    // A header sort: the arrow buttons reach a header cell, whose Shift+F10 opens the Header menu.
    for (const char* button : {"cmd_HO", "cmd_RT", "cmd_RT"}) {
        QVERIFY(tabTo(button));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    QCOMPARE((QList<int>{grid->Row(), grid->Col()}), (QList<int>{0, 2}));
    QVERIFY(tabTo("MSFlexGrid1"));
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), records->MnuPOPH);
    QTest::keyClick(records->MnuPOPH, '-');
    QTRY_VERIFY(grid->TextMatrix(0, 2).endsWith(u'-'));
    QVERIFY(grid->TextMatrix(1, 2) > grid->TextMatrix(2, 2)); // descending
    // F2 edits the current cell; Enter writes the text back; Enter on the grid edits again.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE((QList<int>{grid->Row(), grid->Col()}), (QList<int>{1, 2}));
    const QString before = grid->TextMatrix(1, 2);
    QTest::keyClick(grid, Qt::Key_F2);
    QTRY_VERIFY(records->isEditing());
    QCOMPARE(focusName(), QString("txt_WWW"));
    QCOMPARE(records->txt_WWW->text(), before);
    QTest::keyClick(records->txt_WWW, Qt::Key_End);
    QTest::keyClicks(records->txt_WWW, "x");
    QTest::keyClick(records->txt_WWW, Qt::Key_Return);
    QCOMPARE(grid->TextMatrix(1, 2), before + "x");
    QCOMPARE(focusName(), QString("MSFlexGrid1"));
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(records->isEditing());
    QTest::keyClick(records->txt_WWW, Qt::Key_Escape);
    QVERIFY(!records->isEditing());
    QCOMPARE(grid->TextMatrix(1, 2), before + "x");
}

// Every control that Tab reaches (Glimmet's panel beside the grid included) shows that it has the
// focus: at least a line of its perimeter's length changes by 3:1 or more, in it or just around
// it, against the window drawn with the focus nowhere.
void TstKeyboard::focusIsSeen()
{
    QFETCH(QString, program);
    Keyboard k(program);
    QWidget* w = k.s.window.get();
    if (auto* glimmet = qobject_cast<glimmet::GlimmetWindow*>(w)) {
        glimmet->questions->showTab(glimmet::QueryPanel::FindTab);
        QCoreApplication::processEvents();
    }
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first);
    first->clearFocus();
    const QImage unfocused = w->grab().toImage();
    first->setFocus(Qt::TabFocusReason);
    QStringList faults;
    QSet<QWidget*> seen;
    for (QWidget* focused = first; focused && !seen.contains(focused); focused = QApplication::focusWidget()) {
        seen << focused;
        const int changed = pixelsChangedBy3To1(unfocused, w->grab().toImage(), w, focused);
        const int perimeter = 2 * (focused->width() + focused->height());
        if (changed < perimeter)
            faults << QStringLiteral("%1 (%2): %3 pixels changed by 3:1, perimeter %4")
                          .arg(focused->objectName(), focused->metaObject()->className())
                          .arg(changed)
                          .arg(perimeter);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QVERIFY(seen.size() >= 5);
}

void TstKeyboard::closeByCtrlQ_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("waiting"); // for a server that keeps silent, at the programs' own time limits
    for (const QString& program : kSuitePrograms)
        QTest::newRow(qPrintable(program)) << program << false;
    QTest::newRow("Skelby, while the server keeps silent") << "Skelby" << true;
    QTest::newRow("Quassel, while the server keeps silent") << "Quassel" << true;
}

// Ctrl+Q closes the window, as the window manager's close button does: at once when nothing runs;
// during a wait for a server that keeps silent, the key comes as the window system sends it (held
// back with the other input while the wait excludes it), the run drops the connection without
// QUIT, and the window closes within a second or so.
void TstKeyboard::closeByCtrlQ()
{
    QFETCH(QString, program);
    QFETCH(bool, waiting);
    Keyboard k(program);
    QWidget* w = k.s.window.get();
    if (!waiting) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!w->isVisible());
        return;
    }
#ifdef MAILSHELL_WINDOW_SYSTEM_KEYS
    const struct AtTheProgramsLimits {
        double before = PopClient::timeScale();
        AtTheProgramsLimits() { PopClient::setTimeScale(1); }
        ~AtTheProgramsLimits() { PopClient::setTimeScale(before); }
    } scale;
    PopTestServer server;
    QVERIFY(server.listen());
    server.setGreetingScript(Script{silence()});
    MailToolWindow* tool = k.s.tool();
    tool->txt_Prt->setText(server.portText());
    QElapsedTimer sinceKey;
    QTimer::singleShot(300, w, [&] {
        sinceKey.start();
        QWindowSystemInterface::handleKeyEvent(w->windowHandle(), QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
        QWindowSystemInterface::handleKeyEvent(w->windowHandle(), QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
    });
    QTest::mouseClick(tool->cmd_GO, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
    const qint64 closedAfterMs = sinceKey.elapsed();
    // The wait's own limit is 30 seconds.
    QVERIFY2(closedAfterMs < 10000, qPrintable(QString::number(closedAfterMs)));
    QTRY_COMPARE(server.openConnections(), 0);
    QVERIFY(!server.received().contains("QUIT"));
    QVERIFY(server.problems().isEmpty());
#else
    QSKIP("no way to play the window system's keys in this build (qt6-base-private-dev)");
#endif
}

// While Ledgrin's TestConnect waits for a tester, the status bar says which account is tested, a
// key pressed has it heard again, and Escape ends the tester (nothing of it keeps running) and the
// test: the rows after it are not tested, and the status bar says why.
void TstKeyboard::testConnectStoppedByEscape()
{
    Keyboard k("Ledgrin");
    auto* w = qobject_cast<ledgrin::LedgrinWindow*>(k.s.window.get());
    // A tester that notes its process and waits.
    const QString testers = k.s.path("testers");
    QFile tester(k.s.path("Pindle"));
    QVERIFY(tester.open(QIODevice::WriteOnly));
    tester.write("#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/testers\"\nexec sleep 30\n");
    tester.close();
    QVERIFY(tester.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Launcher real(k.s.folder.path());
    const ScopedLauncher scoped(&real);
    auto* statusLine = w->findChild<QLabel*>("statusLine");
    QVERIFY(statusLine);

    w->MSFlexGrid1->setBlock(1, 1, 2, 1);
    QVERIFY(tabTo("cmd_TESTCONNECT"));
    QString shownWhileTesting;
    int heardAgain = -1;
    QTimer::singleShot(500, w, [&] {
        shownWhileTesting = w->statusText();
        AccessibleEvents events;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        heardAgain = int(events.names(QAccessible::NameChanged, statusLine).size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QElapsedTimer took;
    took.start();
    QTest::keyClick(w->cmd_TESTCONNECT, Qt::Key_Space);
    QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(shownWhileTesting,
             QString("TestConnect: testing Nick1 (pop1.test), account 1 of 2; Escape stops the test"));
    if (AccessibleEvents::available())
        QCOMPARE(heardAgain, 1);
    QCOMPARE(w->statusText(), QString::fromLatin1(ledgrin::kTestStoppedNote));
    QFile started(testers);
    QVERIFY(started.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = started.readAll().trimmed().split('\n');
    QCOMPARE(pids.size(), 1); // the second row was not tested
    QVERIFY(!QFileInfo::exists(QString("/proc/%1").arg(QString::fromLatin1(pids.first()))));
    QCOMPARE(w->MSFlexGrid1->Row(), 1); // the selection as it was
    QCOMPARE(w->MSFlexGrid1->RowSel(), 2);
}

QTEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
