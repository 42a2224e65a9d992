// Every window of the suite on a 1280 × 1024 screen, placed as start-up places it: at the scale
// factor of the test's environment (QT_SCALE_FACTOR 2 for a high-DPI laptop, 1 for an ordinary
// screen). On an ordinary screen every window keeps its designed size, centred; at twice the scale a
// window never opens larger than the screen or at negative coordinates: the grid hosts shrink to
// fit, with every control above the grid whole and the grid scrolling, and the mail tools keep
// their designed size. Glimmet's panel beside the grid, opened by its key, keeps the window on the
// screen too.
#include "QueryPanel.h"
#include "SuiteWindows.h"
#include "ui/shell/WindowPlacement.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

constexpr int kRecords = 42;

} // namespace

class TstHighDpi : public QObject {
    Q_OBJECT
private slots:
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void panelKeepsTheWindowOnTheScreen();
};

void TstHighDpi::windowFitsTheScreen_data()
{
    QTest::addColumn<QString>("program");
    for (const QString& program : kSuitePrograms)
        QTest::newRow(qPrintable(program)) << program;
}

void TstHighDpi::windowFitsTheScreen()
{
    QFETCH(QString, program);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    QVERIFY(qAbs(pixels.width() - 1280) <= 1 && qAbs(pixels.height() - 1024) <= 1); // rounded at 1.5
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    QWidget* w = s.window.get();
    const QSize designed = w->size();
    centreOnScreen(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect available = screen->availableGeometry();
    QVERIFY2(available.contains(w->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2 at %3, %4").arg(w->width()).arg(w->height()).arg(w->x()).arg(w->y())));
    const bool fits = designed.width() <= available.width() && designed.height() <= available.height();
    if (fits) {
        QCOMPARE(w->size(), designed);
        // Centred on the whole screen, as far as the frame was known before the window showed.
        const int frame = w->frameGeometry().width() - w->width();
        QVERIFY(qAbs(w->frameGeometry().center().x() - screen->geometry().center().x()) <= frame / 2 + 1);
    }
    if (screen->devicePixelRatio() == 1)
        QVERIFY(fits); // an ordinary screen shows every window as designed
    GridHostWindow* host = s.host();
    if (!host) {
        QVERIFY(fits); // the mail tools fit even at twice the scale
        return;
    }
    // The menu bar and every control above the grid stay whole in the window; the grid scrolls.
    QVERIFY(w->rect().contains(s.bar->geometry()));
    for (QWidget* control : w->findChildren<QWidget*>()) {
        if (control->objectName().startsWith("cmd_") && control->isVisible()) {
            const QRect place(control->mapTo(w, QPoint(0, 0)), control->size());
            QVERIFY2(w->rect().contains(place), qPrintable(control->objectName()));
        }
    }
    FlexGrid* grid = host->MSFlexGrid1;
    QVERIFY(w->rect().contains(QRect(grid->mapTo(w, QPoint(0, 0)), grid->size())));
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    if (!fits)
        QVERIFY(grid->height() < designed.height() - grid->y());
}

// Ctrl+F opens the panel: the window stays within the screen's work area, beside the grid where
// the screen has room for both and under it where not, with the panel's first box and the grid in
// view.
void TstHighDpi::panelKeepsTheWindowOnTheScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    SuiteWindow s("Glimmet", {}, suiteFile("Glimmet", kRecords));
    auto* w = qobject_cast<glimmet::GlimmetWindow*>(s.window.get());
    centreOnScreen(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w));
    const QRect available = screen->availableGeometry();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(w->questions->isVisible());
    QCoreApplication::processEvents();
    const auto where = [&] {
        return QStringLiteral("window %1 x %2 at %3, %4; panel %5 x %6")
            .arg(w->frameGeometry().width())
            .arg(w->frameGeometry().height())
            .arg(w->frameGeometry().x())
            .arg(w->frameGeometry().y())
            .arg(w->questions->width())
            .arg(w->questions->height());
    };
    QVERIFY2(available.contains(w->frameGeometry()), qPrintable(where()));
    QVERIFY2(!w->questions->isFloating(), qPrintable(where()));
    const QRect panel(w->questions->mapTo(w, QPoint(0, 0)), w->questions->size());
    QVERIFY2(w->rect().contains(panel), qPrintable(where()));
    QWidget* find = w->questions->txt_Find;
    QVERIFY(find->isVisible() && find->hasFocus());
    QVERIFY(find->visibleRegion().boundingRect().width() >= 40);
    QVERIFY(w->MSFlexGrid1->height() > 40);
    // Beside the grid, the window keeps its designed height; under it, its designed width.
    const bool beside = w->dockWidgetArea(w->questions) == Qt::RightDockWidgetArea;
    if (screen->devicePixelRatio() == 1)
        QVERIFY2(beside, qPrintable(where())); // an ordinary screen has room beside
}

int main(int argc, char** argv)
{
    // A 1280 × 1024 screen; the scale factor comes from the environment.
    QTemporaryDir config;
    const QString path = config.filePath("screen.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    QApplication app(argc, argv);
    TstHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
