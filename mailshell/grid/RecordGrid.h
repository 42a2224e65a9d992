#pragma once

#include "FlexGrid.h"

#include <QObject>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace mailshell {

// The record grid controls that Glimmet and Ledgrin share, made on the host's client area at their
// designed places: the grid MSFlexGrid1, the cross of arrow buttons, the two selection counters, the
// DELETE, FLAG and UNFLAG buttons (with the host's tooltips) and the hidden in-place editor txt_WWW.
class RecordGrid : public QObject {
    Q_OBJECT
public:
    struct Tips {
        QString deleteTip; // "DELETE (To Delete Selected Messages Contents)"
        QString flagTip;
        QString unflagTip;
    };
    RecordGrid(QWidget* clientArea, const Tips& tips);

    // The selection counters: txt_NbSelV the rows of the selection block, txt_NbSelH its columns,
    // the header row and row-number column counted when the block reaches them. The grid's
    // selection changes refresh them; the host's grid reset calls this as its last step.
    void refreshCounters();

    FlexGrid* MSFlexGrid1 = nullptr;
    QPushButton* cmd_UP = nullptr;
    QPushButton* cmd_LT = nullptr;
    QPushButton* cmd_HO = nullptr;
    QPushButton* cmd_RT = nullptr;
    QPushButton* cmd_DN = nullptr;
    QLineEdit* txt_NbSelV = nullptr;
    QLineEdit* txt_NbSelH = nullptr;
    QPushButton* cmd_DELETE = nullptr;
    QPushButton* cmd_FLAG = nullptr;
    QPushButton* cmd_UNFLAG = nullptr;
    QLineEdit* txt_WWW = nullptr;
};

} // namespace mailshell
