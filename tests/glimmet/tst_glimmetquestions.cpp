// Glimmet's Bounces menu and its panel driven as an operator drives them, on the small log of
// BounceFixture.h (display names, several addresses in one To_In, domains in mixed case): find,
// filter (and Save, Delete, sort and Load under a filter), the list of bounced addresses, the CSV
// exports read back by Python's csv module, and the picture whose bars filter the grid.
#include "AccessibleEvents.h"
#include "BarChart.h"
#include "BounceFixture.h"
#include "GlimmetWindow.h"
#include "GridDriver.h"
#include "QueryPanel.h"
#include "core/files/BounceFiles.h"
#include "core/text/QuotedRecord.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmet;
using namespace mailshell;
using mstest::AccessibleEvents;
using mstest::GridDriver;

namespace {

// Reads a CSV file with Python's csv module: its records, each a list of fields.
QList<QStringList> readCsv(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "python:" << python.readAllStandardError();
        return {};
    }
    QList<QStringList> records;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        records << fields;
    }
    return records;
}

// A shown Glimmet window on the fixture log, the machine in UTC.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<GlimmetWindow> window;
    QString exportPath;
    CsvForm exportForm = CsvForm::Spreadsheet;

    Fixture()
    {
        QFile file(logPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(mstest::bounceLog());
        file.close();
        window = std::make_unique<GlimmetWindow>(folder.path());
        window->log().setLockWaitMs(300);
        window->setExportFileChooser(
            [this](const QString&, const QString&) { return GlimmetWindow::ExportChoice(exportPath, exportForm); });
        window->startUp(QTimeZone("UTC"), QLocale(QLocale::English, QLocale::UnitedStates));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    QString logPath() const { return folder.filePath("Skelby.log"); }
    FlexGrid& grid() const { return *window->MSFlexGrid1; }
    QueryPanel& panel() const { return *window->questions; }
    // N° of the shown rows, top to bottom.
    QStringList shown() const
    {
        QStringList rows;
        for (int r = 1; r < grid().Rows(); ++r)
            if (!grid().isRowHidden(r))
                rows << grid().TextMatrix(r, 0);
        return rows;
    }
    QStringList allRows() const
    {
        QStringList rows;
        for (int r = 1; r < grid().Rows(); ++r)
            rows << grid().TextMatrix(r, 0);
        return rows;
    }
    // The Sub_In of every record of the log, in file order.
    QStringList logSubIns() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {"<missing>"};
        const QByteArray bytes = file.readAll();
        QuotedRecordReader reader(bytes);
        QList<QByteArray> fields;
        QStringList subIns;
        while (reader.readRecord(fields, 9))
            subIns << QString::fromUtf8(fields[7]);
        return subIns;
    }
    // A filter typed into the panel: column, rule and text, then Enter.
    void typeFilter(const QString& column, const QString& rule, const QString& text) const
    {
        panel().cbo_FilterColumn->setCurrentIndex(panel().cbo_FilterColumn->findText(column));
        panel().cbo_FilterRule->setCurrentIndex(panel().cbo_FilterRule->findText(rule));
        QLineEdit* box = panel().txt_FilterText;
        box->clear();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key(key),
                        modifiers);
    }
    QStringList column(const QAbstractItemModel& model, int col) const
    {
        QStringList texts;
        for (int r = 0; r < model.rowCount(); ++r)
            texts << model.index(r, col).data().toString();
        return texts;
    }
};

const QStringList kAllSubIns{"Order 1", "Order 2", "Newsletter", QString::fromUtf8("Réunion, jeudi"),
                             "Minutes", "Order 3", "Undated",    "Same time"};

} // namespace

class TstGlimmetQuestions : public QObject {
    Q_OBJECT
private slots:
    void panelStartsHidden();
    void findWithTheKeyboard();
    void filterHidesRowsAndSaveKeepsThem();
    void sortAndDeleteUnderAFilter();
    void loadKeepsTheFilter();
    void addressList();
    void exportsReadBackAsCsv();
    void exportsForSpreadsheets();
    void failedExportIsTold();
    void chartClicksFilterTheGrid();
    void chartFollowsEdits();
    void everyNewControlIsNamed();
    void reportBesideTheLog();
};

void TstGlimmetQuestions::panelStartsHidden()
{
    Fixture f;
    // The designed window as it was: the panel waits to be asked for, and Grid stays the last menu.
    QVERIFY(!f.panel().isVisible());
    QCOMPARE(f.window->menuBar()->actions().last()->menu(), f.window->recordGrid->MnuGrid);
    QVERIFY(f.window->menuBar()->actions().contains(f.window->MnuBounces->menuAction()));
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString());
    f.key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.panel().isVisible());
    QCOMPARE(f.panel().tabs->currentIndex(), int(QueryPanel::FindTab));
    QCOMPARE(QApplication::focusWidget(), f.panel().txt_Find);
}

void TstGlimmetQuestions::findWithTheKeyboard()
{
    Fixture f;
    f.key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.panel().txt_Find, "FAILURE");
    f.key(Qt::Key_Return);
    QCOMPARE((QList<int>{f.grid().Row(), f.grid().Col()}), (QList<int>{2, 3}));
    QCOMPARE(f.panel().lbl_FindNote->text(), QString("Found in the row N° 2, column Subject."));
    f.key(Qt::Key_F3);
    QCOMPARE(f.grid().Row(), 6);
    f.key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.grid().Row(), 2);
    f.key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.grid().Row(), 8);
    QVERIFY(f.panel().lbl_FindNote->text().endsWith("(Went on from the bottom.)"));
    // Match case: nothing; then across columns, in a Latin-1 or UTF-8 cell alike.
    QTest::mouseClick(f.panel().chk_MatchCase, Qt::LeftButton);
    QTest::mouseClick(f.panel().cmd_FindNext, Qt::LeftButton);
    QCOMPARE(f.panel().lbl_FindNote->text(), QString("Not found in the shown rows: FAILURE"));
    QCOMPARE(f.grid().Row(), 8);
    f.panel().txt_Find->setText(QString::fromUtf8("Réunion"));
    QTest::mouseClick(f.panel().cmd_FindNext, Qt::LeftButton);
    QCOMPARE((QList<int>{f.grid().Row(), f.grid().Col()}), (QList<int>{4, 8}));
    // Hidden rows are passed over.
    f.typeFilter("Subject", "does not contain", "status");
    f.panel().txt_Find->setText("notice");
    f.grid().setRow(0);
    QTest::mouseClick(f.panel().cmd_FindNext, Qt::LeftButton);
    QCOMPARE(f.grid().Row(), 2);
    f.grid().setRow(3);
    f.panel().txt_Find->setText("Notification");
    QTest::mouseClick(f.panel().cmd_FindNext, Qt::LeftButton);
    QVERIFY(f.panel().lbl_FindNote->text().startsWith("Not found"));
}

void TstGlimmetQuestions::filterHidesRowsAndSaveKeepsThem()
{
    Fixture f;
    f.key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.panel().cbo_FilterColumn);
    f.typeFilter("To_In", "has an address at the domain", "EXAMPLE.org");
    QCOMPARE(f.shown(), (QStringList{"1", "2", "4", "6", "7", "8"}));
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString("6 of 8 rows shown"));
    QCOMPARE(f.panel().lbl_Shown->text(), QString("6 of 8 rows shown"));
    // The counters of the designed window still count the records read.
    QCOMPARE(f.window->txt_Info1->text(), QString("8"));
    // Save writes every record, the hidden ones included, in the grid's order.
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.window->statusText(), QString());
    QCOMPARE(f.logSubIns(), kAllSubIns);

    // Days, and a rule on any column that does not contain a text.
    f.panel().clearFilter();
    QCOMPARE(f.shown().size(), 8);
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString());
    f.panel().chk_FilterFrom->setChecked(true);
    f.panel().dat_FilterFrom->setDate(QDate(2026, 12, 2));
    f.panel().chk_FilterTo->setChecked(true);
    f.panel().dat_FilterTo->setDate(QDate(2026, 12, 7));
    f.typeFilter("Any column", "does not contain", "newsletter");
    QCOMPARE(f.shown(), (QStringList{"2", "5"}));
    QTest::mouseClick(f.panel().chk_FilterFrom, Qt::LeftButton);
    QTest::mouseClick(f.panel().chk_FilterTo, Qt::LeftButton);
    f.typeFilter("Any column", "contains", QString::fromUtf8("RÉUNION"));
    QCOMPARE(f.shown(), QStringList{"4"});
    QTest::mouseClick(f.panel().cmd_FilterClear, Qt::LeftButton);
    QCOMPARE(f.shown().size(), 8);
    QVERIFY(!f.panel().chk_FilterFrom->isChecked() && f.panel().txt_FilterText->text().isEmpty());
}

void TstGlimmetQuestions::sortAndDeleteUnderAFilter()
{
    Fixture f;
    f.panel().show();
    f.typeFilter("Subject", "contains", "failure");
    QCOMPARE(f.shown(), (QStringList{"2", "6", "8"}));
    GridDriver mouse(f.grid());
    // A header click sorts the shown rows among their places; the hidden rows keep theirs.
    mouse.click(0, 8); // Sub_In ascending: Order 2, Order 3, Same time
    mouse.click(0, 8); // descending
    QCOMPARE(f.allRows(), (QStringList{"1", "8", "3", "4", "5", "6", "7", "2"}));
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.logSubIns(), (QStringList{"Order 1", "Same time", "Newsletter", QString::fromUtf8("Réunion, jeudi"),
                                         "Minutes", "Order 3", "Undated", "Order 2"}));
    // Select All and Delete: the shown rows go, the hidden ones stay.
    f.grid().setFocus();
    QTest::keyClick(&f.grid(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.window->recordGrid->txt_NbSelV->text(), QString("3"));
    QTest::mouseClick(f.window->recordGrid->cmd_DELETE, Qt::LeftButton);
    QCOMPARE(f.allRows(), (QStringList{"1", "3", "4", "5", "7"}));
    QCOMPARE(f.shown(), QStringList{});
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString("0 of 5 rows shown"));
    QTest::mouseClick(f.window->cmd_SAVE, Qt::LeftButton);
    QCOMPARE(f.logSubIns(),
             (QStringList{"Order 1", "Newsletter", QString::fromUtf8("Réunion, jeudi"), "Minutes", "Undated"}));
}

void TstGlimmetQuestions::loadKeepsTheFilter()
{
    Fixture f;
    f.panel().show();
    f.typeFilter("To_In", "has the address", "k.lindqvist@EXAMPLE.org");
    QCOMPARE(f.shown(), (QStringList{"1", "6", "7", "8"}));
    // The sweeper appends two records; LOAD reads them, and the filter still holds.
    QFile file(f.logPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write(mstest::bounceRecord(
        9, {"failure notice", "<k.lindqvist@example.org>", "Appended", "Fri, 08 Jan 2027 10:00:00 GMT"}));
    file.write(mstest::bounceRecord(
        10, {"failure notice", "other@example.org", "Appended too", "Fri, 08 Jan 2027 10:00:00 GMT"}));
    file.close();
    QTest::mouseClick(f.window->cmd_LOAD, Qt::LeftButton);
    QCOMPARE(f.shown(), (QStringList{"1", "6", "7", "8", "9"}));
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString("5 of 10 rows shown"));
}

void TstGlimmetQuestions::addressList()
{
    Fixture f;
    f.window->MnuAddresses->trigger();
    QCOMPARE(f.panel().tabs->currentIndex(), int(QueryPanel::AddressesTab));
    const QAbstractItemModel& list = *f.panel().tbl_Addresses->model();
    // Most records first; the domain's case does not count, the local part's does.
    QCOMPARE(f.column(list, 0), (QStringList{"k.lindqvist@example.org", "ivo.brandt@example.net",
                                             "K.Lindqvist@example.org", "team@example.org", "a.nowak@example.org"}));
    QCOMPARE(f.column(list, 1), (QStringList{"4", "1", "1", "1", "1"}));
    QStringList first;
    for (int col = 0; col < list.columnCount(); ++col)
        first << list.index(0, col).data().toString();
    QCOMPARE(first,
             (QStringList{"k.lindqvist@example.org", "4", "2026-12-01 09:15:30", "2027-01-05 10:00:00", "Same time"}));
    QCOMPARE(list.index(3, 4).data().toString(), QString::fromUtf8("Réunion, jeudi"));
    QCOMPARE(f.panel().lbl_AddressSummary->text(),
             QString("5 addresses in 8 shown records; 2 records without an address."));
    // A click on a header sorts the list.
    QHeaderView* header = f.panel().tbl_Addresses->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(f.column(list, 0).first(), QString("a.nowak@example.org"));

    // The records without an address, then one address's records (Enter on its line).
    QTest::mouseClick(f.panel().cmd_ShowWithoutAddress, Qt::LeftButton);
    QCOMPARE(f.shown(), (QStringList{"3", "5"}));
    QCOMPARE(f.panel().cbo_FilterRule->currentText(), QString("has no address"));
    // The list follows the filter.
    QTRY_COMPARE(list.rowCount(), 0);
    f.panel().clearFilter();
    QTRY_COMPARE(list.rowCount(), 5);
    QTableView* table = f.panel().tbl_Addresses;
    const int row = int(f.column(list, 0).indexOf("K.Lindqvist@example.org"));
    table->setCurrentIndex(list.index(row, 0));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(f.shown(), QStringList{"2"});
    QCOMPARE(f.panel().txt_FilterText->text(), QString("K.Lindqvist@example.org"));
}

void TstGlimmetQuestions::exportsReadBackAsCsv()
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        QSKIP("/usr/bin/python3 reads the exports back; scripts/install-deps.sh test installs it");
    Fixture f;
    f.exportPath = f.folder.filePath("addresses.csv");
    f.window->MnuExportAddresses->trigger();
    const QList<QStringList> addresses = readCsv(f.exportPath);
    QCOMPARE(addresses.size(), 6);
    QCOMPARE(addresses[0], (QStringList{"Address", "Records", "First GMT", "Last GMT", "Last Sub_In"}));
    QCOMPARE(addresses[1],
             (QStringList{"k.lindqvist@example.org", "4", "2026-12-01 09:15:30", "2027-01-05 10:00:00", "Same time"}));
    QCOMPARE(addresses[4], (QStringList{"team@example.org", "1", "", "", QString::fromUtf8("Réunion, jeudi")}));
    QCOMPARE(f.window->statusText(), "Saved 5 addresses to " + f.exportPath + " (for spreadsheets).");

    // The shown rows, every column, exactly: a cell that holds quotes, commas and a line end survives.
    f.grid().setTextMatrix(6, 8, "say \"hi\", then\nleave");
    f.panel().show();
    f.typeFilter("Subject", "contains", "failure");
    f.exportPath = f.folder.filePath("rows.csv");
    f.exportForm = CsvForm::Exact;
    QTest::mouseClick(f.panel().cmd_ExportRows, Qt::LeftButton);
    const QList<QStringList> rows = readCsv(f.exportPath);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QStringList{"N°", "Seq", "Size", "Subject", "Date", "From", "To", "To_In", "Sub_In", "LL", "GMT",
                                   "LCL"}));
    QCOMPARE(rows[1][7], QString("ivo.brandt@example.net, K.Lindqvist@example.org"));
    QCOMPARE(rows[2][8], QString("say \"hi\", then\nleave"));
    QCOMPARE(rows[3], (QStringList{"8", "8", "1008", "failure notice", "Tue, 05 Jan 2027 11:00:00 +0100",
                                   "MAILER-DAEMON@example.net", "bounces@example.com", "Kaja <k.lindqvist@example.ORG>",
                                   "Same time", "20", "27/01/05 10:00:00", "27/01/05 10:00:00"}));
    // No chosen file: nothing written, nothing told.
    const QString told = f.window->statusText();
    f.exportPath.clear();
    f.window->MnuExportRows->trigger();
    QCOMPARE(f.window->statusText(), told);
}

void TstGlimmetQuestions::exportsForSpreadsheets()
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        QSKIP("/usr/bin/python3 reads the exports back; scripts/install-deps.sh test installs it");
    Fixture f;
    // What bounced mail can bring: formulas, a command through DDE, a right-to-left override.
    const QString override(QChar(0x202e));
    f.grid().setTextMatrix(1, 3, "=1+1");
    f.grid().setTextMatrix(1, 5, "+cmd|' /C calc'!A0");
    f.grid().setTextMatrix(1, 8, "@SUM(1)");
    f.grid().setTextMatrix(1, 6, override + "gro.elpmaxe@ajak");
    f.grid().setTextMatrix(2, 3, "-2+3;=1+1");
    const auto heard = [&](const QString& path, CsvForm form) {
        f.exportPath = f.folder.filePath(path);
        f.exportForm = form;
        f.window->MnuExportRows->trigger();
        return readCsv(f.exportPath);
    };
    QVERIFY(!f.panel().isVisible());
    AccessibleEvents events;
    QList<QStringList> rows = heard("spreadsheet.csv", CsvForm::Spreadsheet);
    QCOMPARE(rows.size(), 9);
    QCOMPARE(rows[1].mid(3, 6), (QStringList{"'=1+1", f.grid().TextMatrix(1, 4), "'+cmd|' /C calc'!A0",
                                             "<U+202E>gro.elpmaxe@ajak", f.grid().TextMatrix(1, 7), "'@SUM(1)"}));
    QCOMPARE(rows[2][3], QString("'-2+3;=1+1"));
    // With the panel hidden, the status bar says it, and a screen reader hears it.
    const QString told = "Saved 8 rows to " + f.exportPath + " (for spreadsheets).";
    QCOMPARE(f.window->statusText(), told);
    auto* statusLine = f.window->findChild<QLabel*>("statusLine");
    QVERIFY(statusLine->isVisible());
    if (AccessibleEvents::available())
        QVERIFY(events.names(QAccessible::NameChanged, statusLine).contains(told));
    else
        qWarning("no Qt private headers: what a screen reader hears is not checked");

    rows = heard("exact.csv", CsvForm::Exact);
    QCOMPARE(rows[1].mid(3, 6), (QStringList{"=1+1", f.grid().TextMatrix(1, 4), "+cmd|' /C calc'!A0",
                                             override + "gro.elpmaxe@ajak", f.grid().TextMatrix(1, 7), "@SUM(1)"}));
    QCOMPARE(f.window->statusText(), "Saved 8 rows to " + f.exportPath + " (texts exactly as they are).");
}

void TstGlimmetQuestions::failedExportIsTold()
{
    Fixture f;
    f.exportPath = f.folder.filePath("no such folder/rows.csv");
    f.window->MnuExportRows->trigger();
    QVERIFY2(f.window->statusText().startsWith("Cannot export to " + f.exportPath), qPrintable(f.window->statusText()));
    // The next Load clears it, as for Save.
    QTest::mouseClick(f.window->cmd_LOAD, Qt::LeftButton);
    QCOMPARE(f.window->statusText(), QString());
}

void TstGlimmetQuestions::chartClicksFilterTheGrid()
{
    Fixture f;
    f.window->MnuPicture->trigger();
    BarChart* periods = f.panel().chart_Periods;
    BarChart* domains = f.panel().chart_Domains;
    QTRY_COMPARE(periods->bars().size(), 36); // a bar per day, 1 December to 5 January
    QCOMPARE(periods->bars()[2].name, QString("2026-12-03"));
    QCOMPARE(periods->bars()[2].value, 2);
    QCOMPARE(domains->bars().size(), 2);
    QCOMPARE(domains->bars()[0].name, QString("example.org"));
    QCOMPARE(domains->bars()[0].value, 6);
    // The text alternative holds the same figures.
    f.panel().tabs->setCurrentIndex(QueryPanel::FiguresTab);
    QTRY_COMPARE(f.panel().tbl_Periods->rowCount(), 36);
    QCOMPARE(f.panel().tbl_Periods->item(2, 0)->text(), QString("2026-12-03"));
    QCOMPARE(f.panel().tbl_Periods->item(2, 3)->text(), QString("2"));
    QCOMPARE(f.panel().tbl_Domains->item(0, 0)->text(), QString("example.org"));
    QVERIFY(periods->accessibleDescription().contains("36 bars from 2026-12-01 to 2027-01-05"));
    f.panel().tabs->setCurrentIndex(QueryPanel::PictureTab);

    // A click on the bar of 3 December: that day's records.
    QTest::mouseClick(periods, Qt::LeftButton, {}, periods->barArea(2).center());
    QCOMPARE(f.shown(), (QStringList{"2", "3"}));
    QVERIFY(f.panel().chk_FilterFrom->isChecked() && f.panel().chk_FilterTo->isChecked());
    QCOMPARE(f.panel().dat_FilterFrom->date(), QDate(2026, 12, 3));
    QCOMPARE(f.panel().dat_FilterTo->date(), QDate(2026, 12, 3));
    QCOMPARE(f.panel().lbl_RowsShown->text(), QString("2 of 8 rows shown"));
    // The picture follows the filter; a click on a domain adds it to the filter.
    QTRY_COMPARE(periods->bars().size(), 1);
    QCOMPARE(domains->bars().size(), 2);
    const int net = domains->bars()[0].name == "example.net" ? 0 : 1;
    QTest::mouseClick(domains, Qt::LeftButton, {}, domains->barArea(net).center());
    QCOMPARE(f.shown(), QStringList{"2"});
    QCOMPARE(f.panel().cbo_FilterColumn->currentText(), QString("To_In"));
    QCOMPARE(f.panel().txt_FilterText->text(), QString("example.net"));

    // By week, with the keyboard: the second bar (the week of 7 December) and Enter.
    f.panel().clearFilter();
    f.panel().cbo_Period->setCurrentIndex(f.panel().cbo_Period->findData(int(Period::Week)));
    QTRY_COMPARE(periods->bars().size(), 6);
    periods->setFocus();
    QTest::keyClick(periods, Qt::Key_Home);
    QTest::keyClick(periods, Qt::Key_Right);
    QTest::keyClick(periods, Qt::Key_Return);
    QCOMPARE(f.shown(), QStringList{"5"});
    QCOMPARE(f.panel().dat_FilterTo->date(), QDate(2026, 12, 13));
    // Enter on a row of the figures table does as a click on its bar.
    f.panel().clearFilter();
    f.panel().tabs->setCurrentIndex(QueryPanel::FiguresTab);
    QTRY_COMPARE(f.panel().tbl_Periods->rowCount(), 6);
    QTableWidget* table = f.panel().tbl_Periods;
    table->setCurrentCell(5, 0);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(f.shown(), (QStringList{"6", "8"}));
}

void TstGlimmetQuestions::chartFollowsEdits()
{
    Fixture f;
    f.window->MnuPicture->trigger();
    BarChart* domains = f.panel().chart_Domains;
    QTRY_COMPARE(domains->bars().size(), 2);
    // Row 3 had no address; the operator types one in, at a new domain.
    GridDriver mouse(f.grid());
    mouse.doubleClick(3, 7);
    QLineEdit* editor = f.window->recordGrid->txt_WWW;
    QVERIFY(editor->isVisible());
    QTest::keyClicks(editor, "Someone <someone@Example.COM>");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(domains->bars().size(), 3);
    QCOMPARE(domains->bars()[1].name, QString("example.com"));
    QCOMPARE(f.panel().lbl_FiguresNote->text(),
             QString("8 shown records; 2 without a readable date, 1 without an address."));
    // A deleted row leaves the picture too.
    mouse.click(3, 3);
    QTest::mouseClick(f.window->recordGrid->cmd_DELETE, Qt::LeftButton);
    QTRY_COMPARE(domains->bars().size(), 2);
}

void TstGlimmetQuestions::everyNewControlIsNamed()
{
    Fixture f;
    f.panel().show();
    // Every control of the panel that takes the focus has an object name and a name for screen
    // readers, on every tab.
    for (int tab = 0; tab < f.panel().tabs->count(); ++tab) {
        f.panel().tabs->setCurrentIndex(tab);
        for (QWidget* w : f.panel().tabs->widget(tab)->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().startsWith("qt_") || !w->isVisibleTo(&f.panel()))
                continue;
            if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()) || w->inherits("QHeaderView"))
                continue; // a table's own viewport, headers and scroll bars
            QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(face && !face->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        }
    }
    // Every item of the Bounces menu has a mnemonic; find has its keys.
    for (QAction* item : f.window->MnuBounces->actions())
        QVERIFY2(item->isSeparator() || item->text().contains(u'&'), qPrintable(item->text()));
    QCOMPARE(f.window->MnuFind->shortcut(), QKeySequence("Ctrl+F"));
    QCOMPARE(f.window->MnuFindNext->shortcut(), QKeySequence("F3"));
    QCOMPARE(f.window->MnuBounces->title(), QString("&Bounces"));
}

void TstGlimmetQuestions::reportBesideTheLog()
{
    // Without a report the window says so beside its status line, and lists To_In's addresses.
    {
        Fixture f;
        QCOMPARE(f.window->lbl_ReportState->text(), QString("No bounce report (Skelby.bounces.csv) beside the log"));
        QCOMPARE(f.window->statusText(), QString());
        // The exports write what there is: no address to remove.
        f.exportPath = f.folder.filePath("none.txt");
        f.window->MnuExportToRemove->trigger();
        QCOMPARE(QFileInfo(f.exportPath).size(), 0);
    }
    Fixture f;
    const auto line = [](const char* recipient, const char* kind, const char* date) {
        ReportRow r = mstest::reportRow(recipient, kind, date);
        r.diagnostic = "=HYPERLINK(\"x\"), said the server";
        return reportLine(r);
    };
    QFile report(f.folder.filePath("Skelby.bounces.csv"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write(reportHeader() + line("kaja@example.org", "hard", "2026-12-01T10:00:00Z") +
                 line("tor@example.net", "soft", "2026-12-02T10:00:00Z") + "a line of another width\r\n" +
                 line("kaja@example.org", "hard", "2026-12-03T10:00:00Z"));
    report.close();
    f.window->Load();
    QCOMPARE(f.window->lbl_ReportState->text(), QString("Skelby.bounces.csv: 1 lines could not be read; 3 rows shown"));
    QCOMPARE(f.window->statusText(), QString()); // not a failure of the log's Load

    f.window->MnuAddresses->trigger();
    QueryPanel& p = f.panel();
    QVERIFY(p.tbl_ReportAddresses->isVisible());
    QVERIFY(!p.tbl_Addresses->isVisible());
    QCOMPARE(p.reportAddresses->rowCount(), 2);
    QCOMPARE(p.reportAddresses->data(p.reportAddresses->index(0, ReportAddressModel::AddressColumn)).toString(),
             QString("kaja@example.org"));
    QCOMPARE(p.reportAddresses->data(p.reportAddresses->index(0, ReportAddressModel::BouncesColumn)).toInt(), 2);
    QCOMPARE(p.lbl_AddressSummary->text(), QString("From the bounce report: 2 addresses, 3 rows"));
    // The kind filter, by keyboard.
    p.cbo_Kind->setFocus();
    QTest::keyClick(p.cbo_Kind, Qt::Key_Down); // hard
    QCOMPARE(p.kindChosen(), QByteArray("hard"));
    QCOMPARE(p.reportAddresses->rowCount(), 1);
    QCOMPARE(p.lbl_AddressSummary->text(), QString("From the bounce report: 1 addresses last hard, 3 rows"));
    // The picture: the rows of that kind per day.
    f.window->MnuPicture->trigger();
    QVERIFY(p.chart_Kinds->isVisible());
    QCOMPARE(p.chart_Kinds->bars().size(), 3);
    QCOMPARE(p.chart_Kinds->bars()[0].value + p.chart_Kinds->bars()[2].value, 2);

    // The exports: the addresses to remove, one per line; the report as CSV.
    f.exportPath = f.folder.filePath("remove.txt");
    QTest::mouseClick(p.cmd_ExportToRemove, Qt::LeftButton);
    QFile removed(f.exportPath);
    QVERIFY(removed.open(QIODevice::ReadOnly));
    QCOMPARE(removed.readAll(), QByteArray("kaja@example.org\r\n"));
    QCOMPARE(f.window->statusText(),
             QString("Saved 1 addresses to remove to %1.").arg(QDir::toNativeSeparators(f.exportPath)));
    // The report as CSV, its cells made safe for spreadsheets unless exact is chosen.
    f.exportPath = f.folder.filePath("report.csv");
    f.window->MnuExportReport->trigger();
    QList<QStringList> csv = readCsv(f.exportPath);
    QCOMPARE(csv.size(), 4);
    QCOMPARE(csv[0].size(), kReportColumnCount);
    QCOMPARE(csv[0][12], QString("diagnostic"));
    QCOMPARE(csv[1][5], QString("kaja@example.org"));
    QVERIFY(!csv[1][12].startsWith('='));
    f.exportForm = CsvForm::Exact;
    f.window->MnuExportReport->trigger();
    csv = readCsv(f.exportPath);
    QCOMPARE(csv[1][12], QString("=HYPERLINK(\"x\"), said the server"));
}

QTEST_MAIN(TstGlimmetQuestions)
#include "tst_glimmetquestions.moc"
