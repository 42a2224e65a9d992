// The record grid in a host of its own, as a second host uses it: its layout with a masked column,
// its window icon as the flag picture, its own Body items and its own grid reset.
#include "GridDriver.h"
#include "ui/grid/RecordGrid.h"
#include "ui/shell/Look.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace mailshell;
using mstest::GridDriver;

namespace {

constexpr int kPassWord = 2;

// A window with an account-like grid: N°, Name, PassWord (masked), Port.
struct Host {
    QMainWindow window;
    QWidget* client = new QWidget(&window);
    RecordGrid* grid = nullptr;
    QAction* copyRow = nullptr;
    int resets = 0;

    Host()
    {
        window.setObjectName("frm_Host");
        applyWindowLook(&window, "ledgrin"); // the suite's look, and the window icon
        window.setCentralWidget(client);
        client->setMinimumSize(800, 560);
        RecordGridHost host;
        host.layout.formatString = " >|< |< | > ";
        host.layout.columns = {{"N° ", 3}, {"Name: ", 10}, {"PassWord: ", 10}, {"Port: ", 6}};
        host.deleteTip = "DELETE (To Delete Selected Record)";
        host.flagTip = "FLAG (To Flag Selected Record)";
        host.unflagTip = "UNFLAG (To UnFlag Selected Record)";
        host.maskedColumn = kPassWord;
        grid = new RecordGrid(client, host);
        grid->setGridReset([this] {
            ++resets;
            grid->resetLayout();
        });
        window.menuBar()->addMenu(grid->MnuGrid);
        grid->MnuPOPB->addSeparator();
        copyRow = grid->MnuPOPB->addAction("Copy Row");
        grid->resetLayout();
        const QStringList names{"alpha", "beta", "gamma"}, words{"s3cret", "pw", "longer pass"};
        FlexGrid& g = flex();
        g.setRows(4);
        for (int r = 1; r <= 3; ++r) {
            g.setTextMatrix(r, 0, QString::number(r));
            g.setTextMatrix(r, 1, names[r - 1]);
            g.setTextMatrix(r, kPassWord, words[r - 1]);
            g.setTextMatrix(r, 3, "110");
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    FlexGrid& flex() const { return *grid->MSFlexGrid1; }
    QString shown(int row, int col) const { return flex().model()->index(row, col).data().toString(); }
};

} // namespace

class TstRecordGrid : public QObject {
    Q_OBJECT
private slots:
    void maskedColumn();
    void hostSeams();
};

void TstRecordGrid::maskedColumn()
{
    Host h;
    GridDriver mouse(h.flex());
    // The cell and its tooltip show one "*" per character; the header and the real text stay.
    QCOMPARE(h.shown(1, kPassWord), QString("******"));
    QCOMPARE(h.shown(3, kPassWord), QString(11, u'*'));
    QCOMPARE(h.shown(0, kPassWord), QString("PassWord: "));
    QCOMPARE(h.shown(1, 1), QString("alpha"));
    QCOMPARE(h.flex().TextMatrix(1, kPassWord), QString("s3cret"));
    mouse.hover(3, kPassWord);
    QCOMPARE(h.flex().toolTip(), plainToolTip(QString(11, u'*')));
    mouse.hover(3, 1);
    QCOMPARE(h.flex().toolTip(), plainToolTip("gamma"));

    // The editor masks its input in that column only, and the cell gets the real text.
    QLineEdit* box = h.grid->txt_WWW;
    mouse.doubleClick(2, kPassWord);
    QVERIFY(box->isVisible());
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    QCOMPARE(box->displayText(), QString(2, u'*'));
    QTest::keyClicks(box, "x\"y");
    QCOMPARE(box->displayText(), QString(4, u'*'));
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(h.flex().TextMatrix(2, kPassWord), QString("pwxy"));
    QCOMPARE(h.flex().Col(), 3);
    QCOMPARE(box->echoMode(), QLineEdit::Normal);
    QCOMPARE(box->displayText(), QString("110"));
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!box->isVisible());

    // Sorting takes the real values.
    h.flex().setRow(0);
    h.flex().setCol(kPassWord);
    h.grid->SortA();
    QCOMPARE((QStringList{h.flex().TextMatrix(1, 1), h.flex().TextMatrix(2, 1), h.flex().TextMatrix(3, 1)}),
             (QStringList{"gamma", "beta", "alpha"}));
    QCOMPARE(h.flex().TextMatrix(0, kPassWord), QString("PassWord:+"));
}

void TstRecordGrid::hostSeams()
{
    Host h;
    GridDriver mouse(h.flex());
    QStringList body;
    for (QAction* item : h.grid->MnuPOPB->actions())
        body << (item->isSeparator() ? QString("-") : item->text());
    QCOMPARE(body, (QStringList{"Select &All", "-", "&Delete", "&Flag", "&UnFlag", "-", "Copy Row"}));
    QCOMPARE(h.grid->cmd_DELETE->toolTip(), QString("DELETE (To Delete Selected Record)"));

    // The flag is the host window's own icon; a picture of another kind survives UnFlag.
    const QIcon foreign(":/mailshell/icons/flag.svg");
    h.flex().cells().setPicture(3, 0, foreign, Qt::AlignLeft);
    h.grid->setSelection({1, 1, 2, 3});
    h.grid->Flag();
    QCOMPARE(h.flex().cells().picture(1, 0)->picture.cacheKey(), h.window.windowIcon().cacheKey());
    QCOMPARE(h.flex().cells().picture(2, 0)->alignment, Qt::AlignRight | Qt::AlignVCenter);
    h.grid->SelectAll();
    h.grid->UnFlag();
    QVERIFY(!h.flex().cells().picture(1, 0) && !h.flex().cells().picture(2, 0));
    QCOMPARE(h.flex().cells().picture(3, 0)->picture.cacheKey(), foreign.cacheKey());
    QCOMPARE(h.grid->txt_NbSelV->text() + "/" + h.grid->txt_NbSelH->text(), QString("3/3"));

    // Deleting every row runs the host's reset: its layout with one blank row.
    h.grid->Delete();
    QCOMPARE(h.resets, 1);
    QCOMPARE(h.flex().Rows(), 2);
    QCOMPARE(h.flex().Cols(), 4);
    QCOMPARE(h.flex().TextMatrix(1, 0), QString("001"));
    QVERIFY(!h.flex().cells().picture(3, 0));
    h.grid->SelectAll();
    QCOMPARE(h.grid->txt_NbSelV->text() + "/" + h.grid->txt_NbSelH->text(), QString("1/3"));
    QCOMPARE(h.flex().ColAlignment(3), Qt::AlignRight);
    QCOMPARE(h.flex().ColWidth(2), 10 * h.flex().unitWidth());
}

QTEST_MAIN(TstRecordGrid)
#include "tst_recordgrid.moc"
