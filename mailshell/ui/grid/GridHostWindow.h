#pragma once

#include "core/files/DurableFile.h"
#include "ui/grid/RecordGrid.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMainWindow>
#include <QRect>

#include <functional>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShortcut;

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

    // The status line's text: empty, or why the last Load or Save (or Clear or Kill) failed, what
    // the program last told (an export written, an edit refused, a Load stopped).
    QString statusText() const;

    // How a long piece of work shows itself: its progress appears once it has run `progressAfterMs`,
    // and between two passes of the window's events it works about `sliceMs` (tests change them).
    struct WorkPace {
        int progressAfterMs = 500;
        int sliceMs = 40;
    };
    void setWorkPace(WorkPace pace) { m_pace = pace; }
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
    // In the status bar while a long piece of work shows its progress (runInSteps).
    QProgressBar* pBarWork = nullptr;
    QPushButton* cmd_CANCEL = nullptr;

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
    // Runs a piece of work that can take long (a Load) on the window's thread: `step` does a part
    // of it, until the deadline given it has passed or it is over (then it returns true), and
    // `permille` says how far it got (0 to 1000). Meanwhile the window takes no input, under the
    // wait cursor, and repaints between steps; an open edit is closed first. Once the work has run
    // for the pace's progressAfterMs, the status bar shows `what` and pBarWork, the focus goes to
    // cmd_CANCEL, and that button, Escape or closing the window stops it. Returns false when it was
    // stopped before its end (a close then closes the window afterwards); the focus goes back where
    // it was.
    bool runInSteps(const QString& what, const std::function<bool(const QDeadlineTimer&)>& step,
                    const std::function<int()>& permille);
    // How the window waits for a file's lock while `work` runs on its thread (Load, Save, Clear,
    // Kill): it repaints and a close gets through, as a mail tool's wait for the server. With
    // CloseEnds the close ends the wait (the work then fails with the lock not had, the file and
    // the grid as they were) and the window closes; with CloseAfter (a Save, whose edits a close
    // must not lose) the wait goes on to its end and the window closes once the work is over.
    enum class LockWait { CloseEnds, CloseAfter };
    void waitingForLock(LockWait how, const std::function<void()>& work);
    // The same wait for work that runs elsewhere (the companion menus' Clear and Kill): the watch
    // to set for it (ScopedLockWaitWatch), CloseEnds.
    std::function<bool()> lockWaitThatCloseEnds();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_client = nullptr;
    StatusLine* m_statusLine = nullptr;
    QShortcut* m_stopKey = nullptr;
    WorkPace m_pace;
    bool m_working = false;
    bool m_stopAsked = false;
    bool m_closeAsked = false;
    bool m_holdClose = false; // a close waits for the work under way (waitingForLock, CloseAfter)
};

} // namespace mailshell
