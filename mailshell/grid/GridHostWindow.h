#pragma once

#include "files/DurableFile.h"
#include "grid/RecordGrid.h"

#include <QList>
#include <QMainWindow>
#include <QRect>

#include <functional>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace mailshell {

class FlexGrid;
class StatusLine;

// The window the two grid programs share: a client area of the designed size in which the record
// grid keeps its designed place and grows and shrinks with the window (a screen smaller than the
// window shrinks it, and the grid scrolls), a frame of counters, the LOAD,
// RESEQUENCE and SAVE buttons, and a status line of its own at the bottom. Each program adds its own
// controls and menus and connects the buttons to its own Load, ReSequence and Save.
class GridHostWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Counter {
        const char* name;
        const char* designText; // the text it shows until the first Load
        QString accessibleName;
        QRect place; // in the counters' frame, in pixels
    };
    struct Design {
        const char* objectName;
        const char* icon;
        QString counterTitle;
        QList<Counter> counters;
        RecordGridHost grid;
    };

    explicit GridHostWindow(const Design& design, QWidget* parent = nullptr);

    // The status line's text: empty, or why the last Load or Save (or Clear or Kill) failed.
    QString statusText() const;
    // Adds a problem of the program's start to the status line (the single-instance rule off),
    // after a failure of the first Load; the next Load or Save replaces it.
    void tellAtStart(const QString& text);

    QGroupBox* counterFrame = nullptr;
    QList<QLineEdit*> counterBoxes; // as the design lists them
    QPushButton* cmd_LOAD = nullptr;
    QPushButton* cmd_RESEQUENCE = nullptr;
    QPushButton* cmd_SAVE = nullptr;
    RecordGrid* recordGrid = nullptr;
    FlexGrid* MSFlexGrid1 = nullptr;

protected:
    // The area the program's own controls go into.
    QWidget* clientArea() const { return m_client; }
    // Shows `failure` in the status line (empty clears it).
    void tell(const QString& failure);
    // Has a screen reader hear the status line again, as it stands (a key pressed while the window
    // takes no input is answered with what runs).
    void announceStatus();
    // Load's frame: the status line cleared and the grid reset, then the file read by `read`. When
    // that fails the counters read 0 and the status line says why. Otherwise the empty grid repaints
    // and `fill` puts the bytes into the grid and sets the counters, with the window disabled under
    // the wait cursor and the counters at 0 meanwhile; the focus goes back where it was.
    void loadFile(const std::function<FileResult(QByteArray&)>& read,
                  const std::function<void(const QByteArray&)>& fill);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_client = nullptr;
    StatusLine* m_statusLine = nullptr;
};

} // namespace mailshell
