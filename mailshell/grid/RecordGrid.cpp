#include "RecordGrid.h"

#include "shell/Look.h"

#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

namespace mailshell {

namespace {

QPushButton* pictureButton(QWidget* parent, const char* name, const char* picture, const QString& tip,
                           const QRect& place)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    if (picture) {
        button->setIcon(QIcon(QStringLiteral(":/mailshell/icons/%1.svg").arg(QString::fromLatin1(picture))));
        button->setIconSize(place.size() - QSize(6, 6));
    }
    button->setAccessibleName(tip);
    return button;
}

QLineEdit* counterBox(QWidget* parent, const char* name, const QString& accessibleName, const QRect& place)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    box->setReadOnly(true);
    box->setEnabled(false);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setAccessibleName(accessibleName);
    box->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(255, 255, 255); }"));
    return box;
}

} // namespace

RecordGrid::RecordGrid(QWidget* clientArea, const Tips& tips)
    : QObject(clientArea)
{
    MSFlexGrid1 = new FlexGrid(clientArea);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    MSFlexGrid1->setGeometry(twipsRect(120, 1200, 11655, 6975));
    MSFlexGrid1->setFont(gridFont());
    MSFlexGrid1->setToolTip(
        QStringLiteral("Double-Click to Modify, Right-Click for PopupMenu,Left-Click on Hd to Sort"));
    MSFlexGrid1->setAccessibleName(QStringLiteral("Records"));

    cmd_UP =
        pictureButton(clientArea, "cmd_UP", "arrow-up", QStringLiteral("One row up"), twipsRect(5160, 120, 255, 375));
    cmd_LT = pictureButton(clientArea, "cmd_LT", "arrow-left", QStringLiteral("One column left"),
                           twipsRect(4800, 480, 375, 255));
    cmd_HO = pictureButton(clientArea, "cmd_HO", nullptr, QStringLiteral("To the top left cell"),
                           twipsRect(5160, 480, 255, 255));
    makeColourButton(cmd_HO, look::homeButton);
    cmd_RT = pictureButton(clientArea, "cmd_RT", "arrow-right", QStringLiteral("One column right"),
                           twipsRect(5400, 480, 375, 255));
    cmd_DN = pictureButton(clientArea, "cmd_DN", "arrow-down", QStringLiteral("One row down"),
                           twipsRect(5160, 720, 255, 375));
    txt_NbSelV = counterBox(clientArea, "txt_NbSelV", QStringLiteral("Selected rows"), twipsRect(4800, 840, 375, 285));
    txt_NbSelH =
        counterBox(clientArea, "txt_NbSelH", QStringLiteral("Selected columns"), twipsRect(5400, 840, 375, 285));

    const struct {
        QPushButton** button;
        const char* name;
        const char* picture;
        QString tip;
        int left;
    } rowButtons[] = {{&cmd_DELETE, "cmd_DELETE", "delete", tips.deleteTip, 6840},
                      {&cmd_FLAG, "cmd_FLAG", "flag", tips.flagTip, 7320},
                      {&cmd_UNFLAG, "cmd_UNFLAG", "unflag", tips.unflagTip, 7800}};
    for (const auto& entry : rowButtons) {
        *entry.button =
            pictureButton(clientArea, entry.name, entry.picture, entry.tip, twipsRect(entry.left, 720, 375, 375));
        (*entry.button)->setToolTip(entry.tip);
    }

    txt_WWW = new QLineEdit(QStringLiteral("Text1"), clientArea);
    txt_WWW->setObjectName(QStringLiteral("txt_WWW"));
    txt_WWW->setGeometry(twipsRect(2400, 4200, 2055, 375));
    const QColor yellow = look::cellEditor;
    txt_WWW->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(%1, %2, %3); }")
                               .arg(yellow.red())
                               .arg(yellow.green())
                               .arg(yellow.blue()));
    txt_WWW->setAccessibleName(QStringLiteral("Cell text"));
    txt_WWW->setEnabled(false);
    txt_WWW->hide();

    connect(MSFlexGrid1, &FlexGrid::SelChange, this, &RecordGrid::refreshCounters);
    refreshCounters();
}

void RecordGrid::refreshCounters()
{
    const FlexGrid* grid = MSFlexGrid1;
    txt_NbSelV->setText(QString::number(std::abs(grid->RowSel() - grid->Row()) + 1));
    txt_NbSelH->setText(QString::number(std::abs(grid->ColSel() - grid->Col()) + 1));
}

} // namespace mailshell
