// Every window of the suite as a screen reader and a reader of low vision meet it, in-process
// through QAccessible: the windows' roles, the names every control is heard by, the status lines
// read by their texts and heard as they change during a run, the grid as a table of its data cells
// with its headers, its current cell and its selection, long lines that stay readable, and the
// contrast of every text, greyed ones included, also on a desktop with a dark theme.
#include "AccessibleEvents.h"
#include "QueryPanel.h"
#include "SuiteWindows.h"
#include "ui/grid/FlexGridAccessible.h"
#include "ui/shell/Look.h"
#include "ui/shell/StatusLine.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOption>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

using namespace mailshell;
using namespace mstest;

namespace {

constexpr int kRecords = 5;

// The text a rich-text tooltip shows, its line breaks as the blanks they replaced.
QString tipText(const QString& tip)
{
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().replace(u'\n', u' ').replace(QChar::LineSeparator, u' ');
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The controls a person or a tool finds by their given names.
bool isNamedControl(const QString& name)
{
    for (const char* prefix : {"txt_", "cmd_", "lbl_", "pBar", "pbar", "MSFlexGrid"})
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

void addProgramRows(const QStringList& programs)
{
    QTest::addColumn<QString>("program");
    for (const QString& program : programs)
        QTest::newRow(qPrintable(program)) << program;
}

const QStringList kMailTools{"Skelby", "Dovrik", "Quassel", "Quorvel", "Pindle"};
const QStringList kGridHosts{"Glimmet", "Ledgrin"};

// The leftmost column of a rendered widget where dark text shows.
int firstInkColumn(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 100)
                return x;
    return -1;
}

// The colour of a rendered widget that differs most from its background, found among its pixels.
QColor textColourOf(QWidget* widget, const QColor& background)
{
    const QImage image = widget->grab().toImage();
    QColor best = background;
    double bestRatio = 1;
    // The border and the padding are left out.
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double r = contrastRatio(c, background); r > bestRatio) {
                bestRatio = r;
                best = c;
            }
        }
    }
    return best;
}

// A desktop with a dark theme (light texts on dark grounds, as Adwaita's dark variant has them),
// for the application and for the kinds of controls a theme colours of its own, for as long as it
// lives.
class DarkDesktop {
public:
    DarkDesktop()
        : m_saved(QApplication::palette())
    {
        QPalette dark;
        const QColor light(238, 238, 236), ground(53, 53, 53), field(45, 45, 45), greyed(145, 145, 145);
        for (const auto& [role, colour] : {std::pair{QPalette::Window, ground},
                                           {QPalette::WindowText, light},
                                           {QPalette::Base, field},
                                           {QPalette::AlternateBase, ground},
                                           {QPalette::Text, light},
                                           {QPalette::Button, ground},
                                           {QPalette::ButtonText, light},
                                           {QPalette::BrightText, light},
                                           {QPalette::ToolTipBase, ground},
                                           {QPalette::ToolTipText, light},
                                           {QPalette::Highlight, QColor(21, 83, 158)},
                                           {QPalette::HighlightedText, light},
                                           {QPalette::Light, QColor(80, 80, 80)},
                                           {QPalette::Midlight, QColor(70, 70, 70)},
                                           {QPalette::Mid, QColor(40, 40, 40)},
                                           {QPalette::Dark, QColor(30, 30, 30)},
                                           {QPalette::Shadow, QColor(0, 0, 0)},
                                           {QPalette::PlaceholderText, greyed}})
            dark.setColor(role, colour);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, greyed);
        QApplication::setPalette(dark);
        for (const char* className : kThemedClasses)
            QApplication::setPalette(dark, className);
    }
    ~DarkDesktop()
    {
        QApplication::setPalette(m_saved);
        for (const char* className : kThemedClasses)
            QApplication::setPalette(m_saved, className);
    }

private:
    static constexpr const char* kThemedClasses[] = {"QAbstractButton", "QCheckBox", "QHeaderView", "QAbstractItemView",
                                                     "QTabBar",         "QLabel",    "QGroupBox",   "QMenu",
                                                     "QMenuBar",        "QLineEdit", "QComboBox"};
    QPalette m_saved;
};

// Where a control draws its text, in the window's coordinates: none when it shows no text.
QList<QRect> textPlaces(QWidget* window, QWidget* control)
{
    QList<QRect> places; // in the control's coordinates
    QStyle* style = control->style();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (!label->text().isEmpty())
            places << label->contentsRect();
    } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
        if (!box->text().isEmpty())
            places << box->rect().adjusted(3, 3, -3, -3);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        places << style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        if (!button->text().isEmpty())
            places << button->rect().adjusted(3, 3, -3, -3);
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        if (!frame->title().isEmpty())
            places << style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        places << style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    } else if (auto* tabs = qobject_cast<QTabBar*>(control)) {
        for (int i = 0; i < tabs->count(); ++i)
            places << tabs->tabRect(i).adjusted(4, 4, -4, -2);
    } else if (auto* bar = qobject_cast<QMenuBar*>(control)) {
        for (QAction* menu : bar->actions())
            places << bar->actionGeometry(menu).adjusted(2, 2, -2, -2);
    } else if (auto* header = qobject_cast<QHeaderView*>(control)) {
        for (int section = 0; section < std::min(header->count(), 4); ++section) {
            const int at = header->sectionViewportPosition(section);
            const int size = header->sectionSize(section);
            if (size > 8 && !header->isSectionHidden(section))
                places << (header->orientation() == Qt::Horizontal ? QRect(at + 2, 2, size - 4, header->height() - 4)
                                                                   : QRect(2, at + 2, header->width() - 4, size - 4))
                              .translated(header->viewport()->pos());
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; model && row < std::min(model->rowCount(), 2); ++row) {
            for (int col = 0; col < std::min(model->columnCount(), 4); ++col) {
                const QModelIndex index = model->index(row, col);
                const QRect cell = view->visualRect(index);
                if (!model->data(index).toString().isEmpty() && cell.width() > 8)
                    places << cell.adjusted(2, 1, -2, -1).translated(view->viewport()->pos());
            }
        }
    } else if (auto* dock = qobject_cast<QDockWidget*>(control)) {
        QStyleOptionDockWidget option;
        option.initFrom(dock);
        option.title = dock->windowTitle();
        option.rect = QRect(0, 0, dock->width(), dock->widget()->y());
        places << style->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock);
    }
    QList<QRect> inWindow;
    for (const QRect& place : std::as_const(places))
        if (const QRect shown = place.intersected(control->rect()); shown.width() > 2 && shown.height() > 2)
            inWindow << QRect(control->mapTo(window, shown.topLeft()), shown.size());
    return inWindow;
}

// The contrast of the text drawn in `place` of `image`: its most frequent colour is the ground,
// the colour furthest from it the ink.
std::pair<double, QString> inkContrast(const QImage& image, const QRect& place)
{
    QHash<QRgb, int> counts;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), ground = it.key();
    double best = 1;
    QRgb ink = ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double r = contrastRatio(QColor(it.key()), QColor(ground)); r > best)
            best = r, ink = it.key();
    return {best, QColor(ink).name() + " on " + QColor(ground).name()};
}

} // namespace

class TstAccessibility : public QObject {
    Q_OBJECT
private slots:
    void rolesAndNames_data() { addProgramRows(kSuitePrograms); }
    void rolesAndNames();
    void statusLinesAreHeard_data() { addProgramRows(kMailTools); }
    void statusLinesAreHeard();
    void gridIsATable_data() { addProgramRows(kGridHosts); }
    void gridIsATable();
    void gridCurrentCellAndSelection_data() { addProgramRows(kGridHosts); }
    void gridCurrentCellAndSelection();
    void longLinesStayReadable_data();
    void longLinesStayReadable();
    void greyedTextsContrast_data() { addProgramRows(kSuitePrograms); }
    void greyedTextsContrast();
    void textsReadableOnADarkDesktop_data() { addProgramRows(kSuitePrograms); }
    void textsReadableOnADarkDesktop();
};

void TstAccessibility::rolesAndNames()
{
    QFETCH(QString, program);
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    QWidget* w = s.window.get();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A window, as screen readers expect a program's main window ("frame"), not a plain pane.
    QCOMPARE(accessible(w)->role(), QAccessible::Window);
    int controls = 0;
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (!isNamedControl(name))
            continue;
        ++controls;
        QAccessibleInterface* iface = accessible(widget);
        QVERIFY2(iface, qPrintable(name));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A line that shows information is read by its text; its name goes to the description.
            label->setText(QStringLiteral("Connecting To: 127.0.0.1"));
            QCOMPARE(iface->text(QAccessible::Name), label->text());
            QCOMPARE(iface->text(QAccessible::Description), name);
            // regression: an empty line says nothing, not the title of the frame it stands in.
            label->clear();
            QCOMPARE(iface->text(QAccessible::Name), QString());
        } else {
            const QString heard = iface->text(QAccessible::Name);
            QVERIFY2(!heard.isEmpty() && heard != name, qPrintable(name + ": " + heard));
        }
    }
    QVERIFY(controls >= 8);
    if (auto* back = w->findChild<QPushButton*>("cmd_BACK")) {
        QCOMPARE(accessible(back)->text(QAccessible::Name), QString("BACK (Returns information to caller)"));
        QCOMPARE(accessible(back)->text(QAccessible::Description), QString("BACK (Returns information to caller)"));
        QCOMPARE(back->toolTip(), QString("lBACK (Returns information to caller)"));
    }
}

void TstAccessibility::statusLinesAreHeard()
{
    QFETCH(QString, program);
    if (!AccessibleEvents::available())
        QSKIP("no way to switch Qt's platform accessibility on in this build (qt6-base-private-dev)");
    SuiteWindow s(program);
    MailToolWindow* w = s.tool();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->txt_Svr->setText("127.0.0.1");
    w->txt_Prt->setText(QString::number(closedPort()));
    AccessibleEvents events;
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    QTRY_VERIFY(w->cmd_GO->isEnabled());
    QVERIFY(w->lbl_StatusE->isVisible());
    // Each line's changes are heard by their texts, the last one as it stands.
    for (QLabel* line : {w->lbl_StatusH, w->lbl_StatusE}) {
        const QStringList heard = events.names(QAccessible::NameChanged, line);
        QVERIFY2(!heard.isEmpty(), qPrintable(line->objectName()));
        QCOMPARE(heard.last(), line->text());
        QVERIFY(!heard.contains(line->objectName()));
    }
}

void TstAccessibility::gridIsATable()
{
    QFETCH(QString, program);
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    FlexGrid* grid = s.host()->MSFlexGrid1;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QAccessibleInterface* iface = accessible(grid);
    QCOMPARE(iface->role(), QAccessible::Table);
    QCOMPARE(iface->text(QAccessible::Name), QString("Records"));
    QAccessibleTableInterface* table = iface->tableInterface();
    QVERIFY(table);
    // Data cells only: a row per record, a column per field; the headers are headers.
    QCOMPARE(table->rowCount(), kRecords);
    QCOMPARE(table->columnCount(), grid->Cols() - 1);
    QCOMPARE(iface->childCount(), grid->Rows() * grid->Cols());
    const int masked = grid->cells().maskedColumn();
    for (int r = 0; r < kRecords; ++r) {
        QCOMPARE(table->rowDescription(r), grid->TextMatrix(r + 1, 0));
        for (int c = 0; c < table->columnCount(); ++c) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            QVERIFY(cell);
            QCOMPARE(cell->role(), QAccessible::Cell);
            const QString text = grid->TextMatrix(r + 1, c + 1);
            QCOMPARE(cell->text(QAccessible::Name), c + 1 == masked ? QString(text.size(), u'*') : text);
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            QCOMPARE((QList<int>{place->rowIndex(), place->columnIndex()}), (QList<int>{r, c}));
            QCOMPARE(place->columnHeaderCells().value(0)->text(QAccessible::Name),
                     grid->TextMatrix(0, c + 1).trimmed());
            QCOMPARE(place->columnHeaderCells().value(0)->role(), QAccessible::ColumnHeader);
            QCOMPARE(place->rowHeaderCells().value(0)->text(QAccessible::Name), grid->TextMatrix(r + 1, 0));
            QCOMPARE(place->rowHeaderCells().value(0)->role(), QAccessible::RowHeader);
            QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);
            QCOMPARE(iface->indexOfChild(cell), flexGridChildIndex(*grid, r + 1, c + 1));
        }
    }
    for (int c = 0; c < table->columnCount(); ++c)
        QCOMPARE(table->columnDescription(c), grid->TextMatrix(0, c + 1).trimmed());

    // regression: the rows a filter hides are not read ("3 of 5 rows shown" is a table of 3 rows),
    // whether a screen reader asks for rows, walks the children or takes the selection.
    std::vector<bool> hidden(size_t(grid->Rows()), false);
    hidden[2] = hidden[4] = true;
    grid->cells().setHiddenRows(hidden);
    const QList<int> shown{1, 3, 5};
    QCOMPARE(table->rowCount(), int(shown.size()));
    QCOMPARE(iface->childCount(), int(shown.size() + 1) * grid->Cols());
    QStringList walked;
    for (int index = grid->Cols(); index < iface->childCount(); index += grid->Cols())
        walked << iface->child(index)->text(QAccessible::Name);
    QCOMPARE(walked, (QStringList{grid->TextMatrix(1, 0), grid->TextMatrix(3, 0), grid->TextMatrix(5, 0)}));
    for (int r = 0; r < shown.size(); ++r) {
        QAccessibleInterface* cell = table->cellAt(r, 0);
        QCOMPARE(cell->text(QAccessible::Name), grid->cells().shownText(shown[r], 1));
        QCOMPARE(cell->tableCellInterface()->rowIndex(), r);
        QCOMPARE(table->rowDescription(r), grid->TextMatrix(shown[r], 0));
        QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);
        QCOMPARE(iface->indexOfChild(cell), flexGridChildIndex(*grid, shown[r], 1));
    }
    QVERIFY(!table->cellAt(int(shown.size()), 0));
    QCOMPARE(flexGridChildIndex(*grid, 2, 1), -1);
    s.host()->recordGrid->SelectAll();
    QCOMPARE(table->selectedRowCount(), int(shown.size()));
    QCOMPARE(table->selectedCellCount(), int(shown.size()) * table->columnCount());
    QVERIFY(table->selectRow(1));
    QCOMPARE(grid->Row(), 3);
    grid->cells().showAllRows();
    QCOMPARE(table->rowCount(), kRecords);

    // The sort is told by the sorted column's header, not as a "+" or "-" in its name.
    grid->setBlock(1, 2, 1, 2);
    s.host()->recordGrid->SortD();
    QAccessibleInterface* sorted = table->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0);
    QCOMPARE(sorted->text(QAccessible::Name), grid->TextMatrix(0, 2).chopped(1).trimmed());
    QCOMPARE(sorted->text(QAccessible::Description), QString("Sorted descending"));
    QCOMPARE(table->columnDescription(1), sorted->text(QAccessible::Name));
    s.host()->recordGrid->SortA();
    QCOMPARE(sorted->text(QAccessible::Description), QString("Sorted ascending"));
    QCOMPARE(table->cellAt(0, 0)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Description),
             QString());

    // The table follows the grid's rows.
    s.host()->recordGrid->Delete();
    QCOMPARE(table->rowCount(), kRecords - 1);
    QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), grid->TextMatrix(1, 1));
}

void TstAccessibility::gridCurrentCellAndSelection()
{
    QFETCH(QString, program);
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    FlexGrid* grid = s.host()->MSFlexGrid1;
    RecordGrid* records = s.host()->recordGrid;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    grid->setFocus();
    QAccessibleInterface* iface = accessible(grid);
    QAccessibleTableInterface* table = iface->tableInterface();
    {
        const bool hearing = AccessibleEvents::available();
        AccessibleEvents events;
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Right);
        // The current cell is the focused child, heard by its text as the cursor moves.
        QAccessibleInterface* current = iface->focusChild();
        QVERIFY(current);
        QCOMPARE(current->text(QAccessible::Name), grid->TextMatrix(2, 2));
        QVERIFY(current->state().focused && current->state().selected);
        if (hearing) {
            const QList<HeardEvent> focus = events.of(QAccessible::Focus, grid);
            QVERIFY(!focus.isEmpty());
            QCOMPARE(focus.last().child, flexGridChildIndex(*grid, 2, 2));
            QCOMPARE(focus.last().name, grid->TextMatrix(2, 2));
        }
        // A block of cells is the selection, and its change is heard.
        events.clear();
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(table->selectedCellCount(), 4);
        QStringList selected;
        for (QAccessibleInterface* cell : table->selectedCells())
            selected << cell->text(QAccessible::Name);
        QCOMPARE(selected.first(), grid->TextMatrix(2, 2));
        QCOMPARE(selected.last(), grid->cells().shownText(3, 3));
        QCOMPARE(table->selectedRowCount(), 0);
        if (hearing)
            QVERIFY(!events.of(QAccessible::SelectionWithin, grid).isEmpty());
    }
    // Select All selects every row and column.
    records->SelectAll();
    QCOMPARE(table->selectedRowCount(), kRecords);
    QCOMPARE(table->selectedColumnCount(), table->columnCount());
    QVERIFY(table->isRowSelected(kRecords - 1));
    // A flagged row's N° cell says so.
    grid->setBlock(2, 1, 2, 1);
    records->Flag();
    QAccessibleInterface* header = table->cellAt(1, 0)->tableCellInterface()->rowHeaderCells().value(0);
    QCOMPARE(header->text(QAccessible::Description), QString("Flagged"));
    QCOMPARE(table->cellAt(0, 0)->tableCellInterface()->rowHeaderCells().value(0)->text(QAccessible::Description),
             QString());
    // A screen reader's own choice of a row becomes the grid's block.
    QVERIFY(table->selectRow(3));
    QCOMPARE((QList<int>{grid->Row(), grid->Col(), grid->RowSel(), grid->ColSel()}),
             (QList<int>{4, 1, 4, grid->Cols() - 1}));
}

void TstAccessibility::longLinesStayReadable_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("maximum"); // Quorvel's, when given
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("starts"); // how the whole text begins
    QTest::newRow("Pindle: a port that is no number") << "Pindle"
                                                      << ""
                                                      << ""
                                                      << "lbl_StatusE"
                                                      << "Port \"\"";
    QTest::newRow("Quorvel: a maximum that is no number") << "Quorvel"
                                                          << "110"
                                                          << "many"
                                                          << "lbl_StatusD"
                                                          << "";
}

void TstAccessibility::longLinesStayReadable()
{
    QFETCH(QString, program);
    QFETCH(QString, port);
    QFETCH(QString, maximum);
    QFETCH(QString, line);
    QFETCH(QString, starts);
    SuiteWindow s(program);
    MailToolWindow* w = s.tool();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QSize designed = w->size();
    w->txt_Svr->setText("127.0.0.1");
    w->txt_Prt->setText(port);
    if (!maximum.isEmpty())
        w->findChild<QLineEdit*>("txt_MB_Nb_M")->setText(maximum);
    QTest::mouseClick(w->cmd_GO, Qt::LeftButton);
    QTRY_VERIFY(w->cmd_GO->isEnabled());
    auto* shown = w->findChild<StatusLine*>(line);
    QVERIFY(shown);
    QVERIFY2(shown->text().startsWith(starts) && shown->text().size() > 40, qPrintable(shown->text()));
    // No text resizes the window; a line too long for it ends in "…" and its tooltip reads whole.
    QCOMPARE(w->size(), designed);
    QVERIFY2(shown->isCut(), qPrintable(shown->text()));
    QCOMPARE(tipText(shown->shownToolTip()), shown->text());
    const int cutStartsAt = firstInkColumn(shown);
    // The operator widens the window (its height stays as designed) and reads the line whole.
    QVERIFY(w->maximumWidth() > designed.width() && w->minimumWidth() == designed.width());
    QCOMPARE(w->minimumHeight(), w->maximumHeight());
    w->resize(designed.width() + shown->sizeHint().width(), designed.height());
    QTRY_VERIFY(!shown->isCut());
    QCOMPARE(shown->shownToolTip(), shown->toolTip());
    QCOMPARE(firstInkColumn(shown), cutStartsAt); // a cut line starts where the whole one does
}

void TstAccessibility::greyedTextsContrast()
{
    QFETCH(QString, program);
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    QWidget* w = s.window.get();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The greyed texts: the mail tools' GO while a run goes on, the grid hosts' counters, and their
    // file buttons while a Load goes on.
    QList<std::pair<QWidget*, QColor>> greyed; // with the background they are shown on
    if (MailToolWindow* tool = s.tool()) {
        greyed << std::pair<QWidget*, QColor>{tool->cmd_GO, look::goButton};
    } else {
        GridHostWindow* host = s.host();
        for (QLineEdit* box : host->counterBoxes)
            greyed << std::pair<QWidget*, QColor>{box, Qt::white};
        greyed << std::pair<QWidget*, QColor>{host->recordGrid->txt_NbSelV, Qt::white}
               << std::pair<QWidget*, QColor>{host->recordGrid->txt_NbSelH, Qt::white}
               << std::pair<QWidget*, QColor>{host->cmd_LOAD, look::loadButton}
               << std::pair<QWidget*, QColor>{host->cmd_RESEQUENCE, look::resequenceButton}
               << std::pair<QWidget*, QColor>{host->cmd_SAVE, look::saveButton};
    }
    for (const auto& [widget, background] : greyed) {
        widget->setEnabled(false);
        const QColor text = textColourOf(widget, background);
        const double ratio = contrastRatio(text, background);
        // WCAG's minimum for text, measured on the pixels as drawn.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                              .arg(widget->objectName(), text.name(), background.name())
                                              .arg(ratio, 0, 'f', 2)));
    }
}

// With a dark desktop theme, every text of every window is still drawn dark on the designed light
// grounds (and on the boxes' white): WCAG's 4.5:1, measured on the pixels as drawn, of every label,
// frame title, box, button, menu, tab, grid cell and header, the status and error lines, the
// panel beside Glimmet's grid in each of its tabs, greyed texts included.
void TstAccessibility::textsReadableOnADarkDesktop()
{
    QFETCH(QString, program);
    const DarkDesktop dark;
    SuiteWindow s(program, {}, suiteFile(program, kRecords));
    QWidget* w = s.window.get();
    QList<QTabWidget*> pages{nullptr};
    if (auto* glimmet = qobject_cast<glimmet::GlimmetWindow*>(w)) {
        glimmet->questions->showTab(glimmet::QueryPanel::FindTab);
        pages = {glimmet->questions->tabs};
    }
    for (QLabel* label : w->findChildren<QLabel*>())
        if (label->text().isEmpty())
            label->setText(QStringLiteral("Connecting To: 127.0.0.1"));
    if (MailToolWindow* tool = s.tool())
        tool->lbl_StatusE->show();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    QStringList faults;
    int measured = 0;
    QTabWidget* tabs = pages.first();
    for (int page = 0; page < (tabs ? tabs->count() : 1); ++page) {
        if (tabs)
            tabs->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QImage image = w->grab().toImage();
        for (QWidget* control : w->findChildren<QWidget*>()) {
            if (!control->isVisible())
                continue;
            for (const QRect& place : textPlaces(w, control)) {
                const auto [ratio, colours] = inkContrast(image, place);
                ++measured;
                if (ratio < 4.5)
                    faults << QStringLiteral("%1 (%2): %3, %4:1")
                                  .arg(control->objectName(), control->metaObject()->className(), colours)
                                  .arg(ratio, 0, 'f', 2);
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QVERIFY(measured >= 10);
}

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
