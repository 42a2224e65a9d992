// Glimmet's Load of a large log as the operator meets it: taken in steps that give the grid the
// Load of one piece gives, its progress shown and heard, cancelled by Escape, by the Cancel button
// or by closing the window with the grid, the counters and the next Save as they were; and fields
// too long to show whole, shown cut, never edited in place, saved whole.
#include "AccessibleEvents.h"
#include "BounceFixture.h"
#include "GlimmetWindow.h"
#include "LogLoad.h"
#include "QueryPanel.h"
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace glimmet;
using namespace mailshell;
using mstest::AccessibleEvents;

namespace {

// A shown window on the fixture log, its Loads taken in steps of one record, the progress shown
// from the first.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<GlimmetWindow> window;

    explicit Fixture(const QByteArray& log = mstest::bounceLog())
    {
        write(log);
        window = std::make_unique<GlimmetWindow>(folder.path());
        window->log().setLockWaitMs(300);
        window->startUp(QTimeZone::utc(), QLocale(QLocale::English));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        window->setLoadPace({64, 1});
        window->setWorkPace({0, 0});
    }
    QString logPath() const { return folder.filePath("Skelby.log"); }
    void write(const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Truncate) const
    {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly | mode));
        file.write(bytes);
    }
    QByteArray logBytes() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    FlexGrid& grid() const { return *window->MSFlexGrid1; }
    QStringList column(int col) const
    {
        QStringList cells;
        for (int row = 1; row < grid().Rows(); ++row)
            cells << grid().TextMatrix(row, col);
        return cells;
    }
    QStringList counters() const { return {window->txt_Info1->text(), window->txt_Info2->text().trimmed()}; }
    // Runs `act` once, as soon as the Load in progress shows its progress.
    void whenShown(std::function<void()> act) const
    {
        auto* poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, act] {
            if (!window->pBarWork->isVisible())
                return;
            poll->deleteLater();
            poll->stop();
            act();
        });
        poll->start(0);
    }
};

QList<QList<QByteArray>> cells(const GridModel& grid)
{
    QList<QList<QByteArray>> all;
    for (int row = 0; row < grid.rowCount(); ++row) {
        QList<QByteArray> cols;
        for (int col = 0; col < grid.columnCount(); ++col)
            cols << grid.bytes(row, col).toByteArray();
        all << cols;
    }
    return all;
}

const QString kCancelled = QStringLiteral("Load cancelled: the grid is as it was.");

} // namespace

class TstGlimmetLoad : public QObject {
    Q_OBJECT
private slots:
    void stepsGiveTheGridOfOnePiece();
    void cancelKeepsWhatTheGridHad_data();
    void cancelKeepsWhatTheGridHad();
    void progressIsShownAndHeard();
    void longFieldsAreShownCut();
    void recordLongerThanARowIsRefused();
};

void TstGlimmetLoad::stepsGiveTheGridOfOnePiece()
{
    // The fixture's records, a record whose last field goes on past a read step, and a file ending
    // inside a record.
    const QByteArray log = mstest::bounceLog() +
                           formatRecord({"9", "1 009", QByteArray(300, 'x'), "", "", "", "", "", "12"}) +
                           "\"10\",\"tail";
    QTemporaryDir folder;
    QFile file(folder.filePath("Skelby.log"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    GMTDates dates;
    GridModel whole, stepped;
    for (GridModel* grid : {&whole, &stepped}) {
        grid->setColumnCount(kColumnCount);
        grid->setRowCount(2);
        grid->setBytes(1, 1, "old");
    }
    const LoadCounts expected = fillGrid(whole, log, dates);

    BounceLog bounceLog(folder.path());
    LogLoad load(bounceLog, dates, {7, 1});
    int steps = 0, last = -1;
    while (!load.step(QDeadlineTimer(QDeadlineTimer::Forever))) {
        ++steps;
        QVERIFY(load.permille() >= last && load.permille() <= 1000);
        last = load.permille();
        // Nothing changes in the grid before the load is over.
        QCOMPARE(stepped.bytes(1, 1), QByteArrayView("old"));
    }
    QVERIFY2(steps > 20, qPrintable(QString::number(steps)));
    QVERIFY(load.status());
    QCOMPARE(load.permille(), 1000);
    const LoadCounts counts = load.apply(stepped);
    QCOMPARE(counts.records, expected.records);
    QCOMPARE(counts.sizeTotal, expected.sizeTotal);
    QCOMPARE(cells(stepped), cells(whole));
    QCOMPARE(bounceLog.bytesRead(), log);
}

void TstGlimmetLoad::cancelKeepsWhatTheGridHad_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("the Cancel button") << "Cancel";
    QTest::newRow("closing the window") << "close";
}

void TstGlimmetLoad::cancelKeepsWhatTheGridHad()
{
    QFETCH(QString, how);
    Fixture f;
    const QStringList subjects = f.column(3);
    const QStringList counters = f.counters();
    QCOMPARE(subjects.size(), 8);
    // The sweeper appends two records; the Load that would show them is stopped.
    const QByteArray appended =
        mstest::bounceRecord(9, mstest::kBounceRecords[0]) + mstest::bounceRecord(10, mstest::kBounceRecords[1]);
    f.write(appended, QIODevice::Append);
    bool blocked = false;
    f.whenShown([&] {
        // Meanwhile the window takes no input but for the stop: no button, no menu, no shortcut.
        QCOMPARE(QApplication::focusWidget(), f.window->cmd_CANCEL);
        blocked = !f.window->cmd_LOAD->isEnabled() && !f.window->menuBar()->isEnabled() &&
                  !f.window->MSFlexGrid1->isEnabled();
        QTest::keyClick(f.window->cmd_CANCEL, Qt::Key_F, Qt::ControlModifier);
        blocked = blocked && !f.window->questions->isVisible();
        if (how == "Escape")
            QTest::keyClick(f.window->cmd_CANCEL, Qt::Key_Escape);
        else if (how == "Cancel")
            QTest::mouseClick(f.window->cmd_CANCEL, Qt::LeftButton);
        else
            f.window->close();
    });
    QTest::mouseClick(f.window->cmd_LOAD, Qt::LeftButton);
    QVERIFY(blocked);
    QCOMPARE(f.column(3), subjects);
    QCOMPARE(f.counters(), counters);
    QCOMPARE(f.window->statusText(), kCancelled);
    QVERIFY(!f.window->pBarWork->isVisible() && !f.window->cmd_CANCEL->isVisible());
    if (how == "close") {
        QTRY_VERIFY(!f.window->isVisible());
        return;
    }
    QVERIFY(f.window->cmd_LOAD->isEnabled() && f.window->menuBar()->isEnabled());
    // The Save after it keeps the appended records once, as after no Load at all.
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logBytes(), mstest::bounceLog() + appended);
}

void TstGlimmetLoad::progressIsShownAndHeard()
{
    Fixture f;
    f.write(mstest::bounceLog() + mstest::bounceLog());
    const QString loading = "Loading " + f.logPath();
    QString shownName, told;
    QAccessible::Role role = QAccessible::NoRole;
    AccessibleEvents events;
    f.whenShown([&] {
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(f.window->pBarWork);
        shownName = bar->text(QAccessible::Name);
        role = bar->role();
        told = f.window->statusText();
    });
    QTest::mouseClick(f.window->cmd_LOAD, Qt::LeftButton);
    QCOMPARE(shownName, loading);
    QCOMPARE(role, QAccessible::ProgressBar);
    QCOMPARE(told, loading + ": Escape or Cancel stops it.");
    // Left alone, the Load comes to its end.
    QCOMPARE(f.column(0).size(), 16);
    QCOMPARE(f.counters().first(), "16");
    QCOMPARE(f.window->statusText(), QString());
    QVERIFY(!f.window->pBarWork->isVisible());
    if (!AccessibleEvents::available()) {
        qWarning("no Qt private headers: what a screen reader hears is not checked");
        return;
    }
    auto* statusLine = f.window->findChild<QLabel*>("statusLine");
    QVERIFY(events.names(QAccessible::NameChanged, statusLine).contains(told));
    QVERIFY(events.names(QAccessible::Focus, f.window->cmd_CANCEL).contains("Cancel"));
    QVERIFY(events.of(QAccessible::ValueChanged, f.window->pBarWork).size() > 1);
}

void TstGlimmetLoad::longFieldsAreShownCut()
{
    const QByteArray subject = QByteArray(40000, 'x') + "end";
    const QByteArray log = formatRecord({"1", "10", subject, "", "", "", "", "", "1"}) +
                           formatRecord({"2", "20", "short", "", "", "", "", "", "1"});
    Fixture f(log);
    FlexGrid& grid = f.grid();
    const QString shown = grid.cells().shownText(1, 3);
    QCOMPARE(shown, QString(kLongestShownField, u'x') + QString::fromUtf8("… [cut: 40003 bytes in all]"));
    QCOMPARE(QAccessible::queryAccessibleInterface(&grid)->tableInterface()->cellAt(0, 2)->text(QAccessible::Name),
             shown);
    // F2 opens no editor on it, and says why; the short cell beside it edits as ever.
    grid.setFocus();
    grid.setRow(1);
    grid.setCol(3);
    QTest::keyClick(&grid, Qt::Key_F2);
    QVERIFY(!f.window->recordGrid->isEditing());
    QCOMPARE(f.window->statusText(), "This cell holds 40003 bytes, more than the 32767 a cell can be edited with; it "
                                     "stays as it is, and Save writes it whole.");
    grid.setRow(2);
    QTest::keyClick(&grid, Qt::Key_F2);
    QVERIFY(f.window->recordGrid->isEditing());
    QTest::keyClick(f.window->recordGrid->txt_WWW, Qt::Key_Escape);
    // Save writes it whole.
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logBytes(), log);
}

void TstGlimmetLoad::recordLongerThanARowIsRefused()
{
    // A grid row holds 4 GiB; here the bound is made small.
    Fixture f;
    const QByteArray log =
        mstest::bounceLog() + formatRecord({"9", "1", QByteArray(300, 'x'), "", "", "", "", "", "1"});
    f.write(log);
    f.window->setLoadPace({64, 1, 200});
    QTest::mouseClick(f.window->cmd_LOAD, Qt::LeftButton);
    QVERIFY2(f.window->statusText().startsWith("Cannot load " + f.logPath() +
                                               ": record 9 holds 303 bytes, more than a row of the grid can (200)"),
             qPrintable(f.window->statusText()));
    QCOMPARE(f.column(0), QStringList{"001"});
    QCOMPARE(f.counters(), (QStringList{"0", "0"}));
    // The Save of the reset grid (its blank row) keeps every record of the log after it.
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.logBytes(), formatRecord(QList<QByteArray>(9)) + log);
}

QTEST_MAIN(TstGlimmetLoad)
#include "tst_glimmetload.moc"
