#pragma once

#include "AccountStore.h"
#include "ui/grid/GridHostWindow.h"
#include "ui/shell/CompanionMenus.h"

#include <functional>
#include <optional>

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;

namespace mailshell {
class Keyring;
class SignIn;
struct PasswordMove;
} // namespace mailshell

namespace ledgrin {

// The program title: the window's caption and the key of the single-instance rule.
inline constexpr char kTitle[] = "Manage POP3 Accounts";
// The one message box of the suite: BACK in a manager that no program started.
inline constexpr char kNoCallerText[] = "No Pgm to send Data Back";

// frm_Ledgrin, the account manager: POP3.ini in an eight-column grid (N°, then the account's seven
// fields, the passwords shown as "*"), with the record counter, LOAD, RESEQUENCE and SAVE, the File
// menu, the record grid's controls and Grid menu, and the account actions: ADDITEM, Copy Row, Paste
// Row, TestConnect and BACK. Failures of Load and Save are told in the status bar until the next Load
// or Save; the only message box is BACK's when no program asked for an account.
class LedgrinWindow : public mailshell::GridHostWindow {
    Q_OBJECT
public:
    // Shows a message box and returns when it was answered; tests put one in that does not wait.
    using MessageBoxShower = std::function<void(QMessageBox& box)>;

    // The store is POP3.ini in `folder`; `callerArguments` is the manager's own argument text, the
    // four window handles of the mail tool that started it (empty when started by hand).
    explicit LedgrinWindow(const QString& folder, const QString& callerArguments = {}, QWidget* parent = nullptr);

    // The empty layout: headers, widths and alignments, one blank row "001", the counters refreshed
    // (the record grid's reset for this layout; Delete runs it when the last data row would go).
    void gridReset();
    // Grid reset, then the whole store into the grid; a missing store is created empty.
    void Load();
    // Every data row into the store, in display order, replacing it in one step.
    void Save();
    // Seq of every data row := 10, 20, 30, ... from the top. Only the grid changes.
    void ReSequence();
    // Appends a blank row, N° with at least three digits; the selection stays.
    void ADDITEM();
    // Columns 1 to 7 of row RowSel into RecordBuffer (nothing on the header row).
    void CopyRow();
    // RecordBuffer into columns 1 to 7 of row RowSel, N° unchanged (nothing on the header row).
    void PasteRow();
    // Runs the tester on every selected data row, top to bottom, each only after the previous one
    // ended; then the block is selected again, anchored at its top left. The window takes no input
    // meanwhile: the status bar says which account is tested, a key pressed has a screen reader
    // hear it again, and Escape ends the tester and leaves the rows after it untested (the status
    // bar then says so). What the status bar said before comes back.
    void TestConnect();
    // Sends row RowSel's server, user, password and port to the caller's Host boxes; with no caller,
    // the message box "No Pgm to send Data Back". Nothing is sent from the header row.
    void BACK();

    // The one-row buffer of Load, Copy Row, Paste Row, the test launch and BACK.
    const AccountRecord& recordBuffer() const { return m_recordBuffer; }
    // The manager's own argument text, read by every BACK.
    QString callerArguments() const { return m_callerArguments; }
    // Sign In... on row RowSel (its port carries /oauth): the sign-in with the account's provider in
    // the browser, the wait told in the status bar; once signed in, the row's PassWord holds the
    // keyring marker (until SAVE, as every edit). Ends a sign-in that waits when chosen again.
    void SignIn();
    // Ends a running sign-in at once.
    void CancelSignIn();
    // Row RowSel's typed password into the keyring, the row then holding the marker; and back.
    void PasswordToKeyring();
    void PasswordFromKeyring();
    // The sign-in of the window (a test aid).
    mailshell::SignIn& signIn() { return *m_signIn; }

    // Replaces the way the message box is shown (by default: exec()).
    void setMessageBoxShower(MessageBoxShower shower);

    QGroupBox* frameRecords = nullptr;
    QLineEdit* txt_Info1 = nullptr;
    QPushButton* cmd_ADDITEM = nullptr;
    QPushButton* cmd_TESTCONNECT = nullptr;
    QPushButton* cmd_BACK = nullptr;
    QMenu* MnuFile = nullptr;
    QAction* MnuLoad = nullptr;
    QAction* MnuReSequence = nullptr;
    QAction* MnuSave = nullptr;
    QAction* MnuClear = nullptr;
    QAction* MnuKill = nullptr;
    // Clear and Kill (never enabled), Explorer1, Explorer2 and Apps (NotePad, Skelby, ScanMail).
    mailshell::CompanionMenus* menus = nullptr;
    QAction* MnuTestConnect = nullptr;
    QAction* MnuBACK = nullptr;
    QAction* MnuCopy = nullptr;
    QAction* MnuPaste = nullptr;
    // The Keyring menu: Sign In (also in the Body menu, the row's own), Cancel Sign-In, and the
    // password's moves into the keyring and back.
    QMenu* MnuKeyring = nullptr;
    QAction* MnuSignIn = nullptr;
    QAction* MnuCancelSignIn = nullptr;
    QAction* MnuToKeyring = nullptr;
    QAction* MnuFromKeyring = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The data row at the selection's moving end, or nothing on the header row.
    std::optional<int> rowSel() const;
    // Whether the keyring can be used; without one, says so in the status bar the first time and
    // turns the keyring's items off, so that the window goes on as before.
    bool keyringThere();
    // Row RowSel's password moved by `move` (into the keyring or back), the row and status told.
    void movePassword(mailshell::PasswordMove (*moveOf)(const mailshell::Keyring&, const QString&, const QString&,
                                                        const QString&, const QString&));
    // Row RowSel's PassWord cell set to `text` as if typed.
    void setPassword(int row, const QString& text);

    AccountStore m_store;
    QString m_folder;
    QString m_callerArguments;
    AccountRecord m_recordBuffer;
    MessageBoxShower m_showMessageBox;
    mailshell::SignIn* m_signIn = nullptr;
    int m_signInRow = -1;
};

// The program: start-up (centre, caption, single instance), Load, the window, the event loop.
// `started` runs once the window is shown (a test driver's hook). Returns the exit code.
int runLedgrin(int argc, char** argv, const std::function<void(LedgrinWindow&)>& started = {});

} // namespace ledgrin
