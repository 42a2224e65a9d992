#pragma once

#include "core/ipc/AccountWords.h"
#include "core/run/RunFrame.h"
#include "core/run/RunStatus.h"
#include "ui/shell/CompanionMenus.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mailshell {

class PopClient;

// Shows a run's values in a window: the widgets follow the values at most `maxPerSecond` times a
// second (and at once on flush), and each yield is one pass of the window's pending events.
class StatusPresenter {
public:
    explicit StatusPresenter(std::function<void()> apply, int maxPerSecond = 25);
    void yield();
    void flush();

private:
    std::function<void()> m_apply;
    int m_intervalMs;
    QElapsedTimer m_sinceApply;
};

// What the five mail tools share: the Host frame with the four HostFields boxes and the account
// button, GO, the status and error lines, the POP3 component PopClient1 and the GO frame around it.
// A window closed during a run stops at the run's next yield, finishes it with a normal disconnect,
// and then closes; closed while the run waits for a server that does not answer, it drops the
// connection without QUIT within a second, and closes. The status shows what the run set before
// every wait while it lasts. The Host boxes receive the texts sent to their window handles (the
// account manager's BACK) as long as the window lives.
class MailToolWindow : public QWidget {
    Q_OBJECT
public:
    struct Design {
        QString objectName;   // "frm_Pindle"
        QString icon;         // picture name of the program icon
        QString goCaption;    // "GO (Connect/Disconnect)"
        int timeLimitSeconds; // the component's time limit
        NoticeAnswer answer;  // the program's answer to LastError
        bool hasDetailLine;   // lbl_StatusD
    };
    explicit MailToolWindow(const Design& design, QWidget* parent = nullptr);
    ~MailToolWindow() override;

    // Writes the account words of the argument text into the Host boxes (an empty text changes
    // nothing). A password handed over by the test launch (takeTestPassword) takes the place of
    // the third word.
    void readAccountWords(QStringView argumentText, const std::optional<QString>& handedPassword = std::nullopt);
    HostTexts hostTexts() const;
    PopClient& client() { return *PopClient1; }
    RunFrame& frame() { return *m_frame; }
    // The run's values; the widgets follow them.
    RunStatus& status();
    // Shows a problem of the program's start in the error line (the single-instance rule off); the
    // next run's reset empties it.
    void tellAtStart(const QString& text);

    QGroupBox* hostFrame = nullptr;
    QLineEdit* txt_Svr = nullptr;
    QLineEdit* txt_Usr = nullptr;
    QLineEdit* txt_Psw = nullptr;
    QLineEdit* txt_Prt = nullptr;
    QPushButton* cmd_MGR = nullptr;
    QPushButton* cmd_GO = nullptr;
    QLabel* lbl_StatusH = nullptr;
    QLabel* lbl_StatusD = nullptr; // only where the program has a detail line
    QLabel* lbl_StatusE = nullptr;
    PopClient* PopClient1 = nullptr;

protected:
    // The program's run for one click on GO.
    virtual void go() = 0;
    // Copies the program's own values into its widgets (the frame's lines are done already).
    virtual void applyOwnStatus() {}
    // Shows every value now.
    void showStatus();
    // Stacks the window's controls from top to bottom: the Host frame, GO, the program's own frame,
    // the status line and the error line.
    void stackControls(QWidget* programFrame);
    // The window's size: as high as designed, and as wide as designed or, when the operator widens
    // it, wider, so that a long status line can be read whole. A line too long for the window ends in
    // "…", and its tooltip gives the whole text. No text ever resizes the window by itself.
    void setDesignedSize(int width, int height);
    // Puts the companion menus above the window's controls (the window grows by the menu bar's
    // height). A Clear or Kill that fails is told in the error line unless the setup says otherwise.
    CompanionMenus* addCompanionMenus(CompanionMenus::Setup setup);
    void closeEvent(QCloseEvent* event) override;
    // Grid that holds the Host boxes, for a program that adds to the frame (the account button).
    QGridLayout* hostGrid = nullptr;

private:
    class Status;
    void onGo();
    void applyFrameStatus();
    void receiveHostText(int box, const QString& text);

    Design m_design;
    std::unique_ptr<Status> m_status;
    RunFrame* m_frame = nullptr;
    StatusPresenter m_presenter;
    bool m_closeAfterRun = false;
};

} // namespace mailshell
