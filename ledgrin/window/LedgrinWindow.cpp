#include "LedgrinWindow.h"

#include "core/files/ProgramFiles.h"
#include "core/ipc/AccountHandOver.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopClient.h"
#include "signin/AccountKeyring.h"
#include "signin/Providers.h"
#include "signin/SignIn.h"
#include "ui/shell/Look.h"
#include "ui/shell/ProgramStart.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace ledgrin {

using namespace mailshell;

namespace {

// The grid's layout. The header texts end in a blank, where a sort puts its "+" or "-".
GridLayout gridLayout()
{
    GridLayout layout;
    layout.formatString = QStringLiteral(" >| >|< |< |< |< |< | > ");
    layout.columns = {
        {QStringLiteral("N° "), 3},         {QStringLiteral("Seq "), 4},           {QStringLiteral("NickName: "), 10},
        {QStringLiteral("E-Mail: "), 25},   {QStringLiteral("POP3 Server: "), 20}, {QStringLiteral("User:     "), 15},
        {QStringLiteral("PassWord: "), 10}, {QStringLiteral("Port: "), 6}};
    Q_ASSERT(layout.columns.size() == kColumnCount);
    return layout;
}

GridHostWindow::Design design()
{
    GridHostWindow::Design d;
    d.objectName = "frm_Ledgrin";
    d.icon = "ledgrin";
    d.counterTitle = QStringLiteral("Records Processed (Number)");
    d.counters = {{"txt_Info1", "00 000", d.counterTitle, twipsRect(120, 240, 615, 285)}};
    d.grid.layout = gridLayout();
    d.grid.deleteTip = QStringLiteral("DELETE (To Delete Selected Record)");
    d.grid.flagTip = QStringLiteral("FLAG (To Flag Selected Record)");
    d.grid.unflagTip = QStringLiteral("UNFLAG (To UnFlag Selected Record)");
    d.grid.maskedColumn = kPasswordColumn;
    return d;
}

} // namespace

LedgrinWindow::LedgrinWindow(const QString& folder, const QString& callerArguments, QWidget* parent)
    : GridHostWindow(design(), parent)
    , m_store(folder)
    , m_folder(folder)
    , m_callerArguments(callerArguments)
    , m_showMessageBox([](QMessageBox& box) { box.exec(); })
{
    frameRecords = counterFrame;
    txt_Info1 = counterBoxes[0];
    recordGrid->setGridReset([this] { gridReset(); });

    // The row of picture buttons: ADDITEM before the record grid's DELETE, FLAG and UNFLAG, then
    // TESTCONNECT and BACK, all on the same step.
    auto pictureButton = [this](const char* name, const char* picture, const char* tip, int left) {
        auto* b = new QPushButton(clientArea());
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(left, 720, 375, 375));
        makePictureButton(b, QString::fromLatin1(picture), QString::fromLatin1(tip));
        b->setIconSize(b->size() - QSize(6, 6));
        return b;
    };
    cmd_ADDITEM = pictureButton("cmd_ADDITEM", "additem", "ADDITEM (To Add a new (blank) record)", 6360);
    cmd_TESTCONNECT = pictureButton("cmd_TESTCONNECT", "testconnect", "TESTCONNECT (test Connection)", 8280);
    cmd_BACK = pictureButton("cmd_BACK", "back", "lBACK (Returns information to caller)", 8760);
    // The designed tooltip begins with a stray "l"; a screen reader hears the button's clean name,
    // and a clean description, which would otherwise be the tooltip.
    cmd_BACK->setAccessibleName(QStringLiteral("BACK (Returns information to caller)"));
    cmd_BACK->setAccessibleDescription(cmd_BACK->accessibleName());

    MnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (LedgrinWindow::*action)()) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (action)
            connect(a, &QAction::triggered, this, action);
        return a;
    };
    MnuLoad = item(MnuFile, "MnuLoad", "&Load", &LedgrinWindow::Load);
    MnuReSequence = item(MnuFile, "MnuReSequence", "&ReSequence", &LedgrinWindow::ReSequence);
    MnuSave = item(MnuFile, "MnuSave", "&Save", &LedgrinWindow::Save);
    MnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    menuBar()->addMenu(recordGrid->MnuGrid);
    CompanionMenus::Setup setup = gridHostMenus(
        folder, QStringLiteral("POP3.ini"), [this] { Load(); }, [this](const QString& failure) { tell(failure); });
    // The account store can be neither emptied nor removed from the menu.
    setup.housekeeping = false;
    menus = new CompanionMenus(menuBar(), MnuFile, std::move(setup), recordGrid->MnuGrid);
    MnuClear = menus->MnuClear;
    MnuKill = menus->MnuKill;
    QMenu* body = recordGrid->MnuPOPB;
    MnuTestConnect = item(body, "MnuTestConnect", "&TestConnect", &LedgrinWindow::TestConnect);
    MnuBACK = item(body, "MnuBACK", "&Back", &LedgrinWindow::BACK);
    body->addSeparator();
    MnuCopy = item(body, "MnuCopy", "&Copy Row", &LedgrinWindow::CopyRow);
    MnuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    MnuPaste = item(body, "MnuPaste", "&Paste Row", &LedgrinWindow::PasteRow);
    MnuPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    // The Grid menu stays the last of the bar, as in the other grid program.
    MnuKeyring = new QMenu(QStringLiteral("&Keyring"), this);
    MnuKeyring->setObjectName(QStringLiteral("MnuKeyring"));
    menuBar()->insertMenu(recordGrid->MnuGrid->menuAction(), MnuKeyring);
    MnuSignIn = item(MnuKeyring, "MnuSignIn", "Sign &In...", &LedgrinWindow::SignIn);
    MnuCancelSignIn = item(MnuKeyring, "MnuCancelSignIn", "&Cancel Sign-In", &LedgrinWindow::CancelSignIn);
    MnuCancelSignIn->setEnabled(false);
    MnuKeyring->addSeparator();
    MnuToKeyring = item(MnuKeyring, "MnuToKeyring", "Move Password &To Keyring", &LedgrinWindow::PasswordToKeyring);
    MnuFromKeyring =
        item(MnuKeyring, "MnuFromKeyring", "Move Password &From Keyring", &LedgrinWindow::PasswordFromKeyring);
    body->addSeparator();
    body->addAction(MnuSignIn);
    m_signIn = new mailshell::SignIn(this);
    connect(m_signIn, &mailshell::SignIn::progress, this, [this](const QString& text) { tell(text); });
    connect(m_signIn, &mailshell::SignIn::finished, this, [this](int error, const QString& text) {
        MnuCancelSignIn->setEnabled(false);
        MnuSignIn->setText(QStringLiteral("Sign &In..."));
        if (error) {
            tell(QStringLiteral("%1 (%2)").arg(text).arg(error));
            return;
        }
        if (m_signInRow >= MSFlexGrid1->FixedRows() && m_signInRow < MSFlexGrid1->Rows())
            setPassword(m_signInRow, QString::fromUtf16(kKeyringMarker));
        tell(text + QStringLiteral("; SAVE keeps the keyring marker in POP3.ini"));
    });

    // Tab follows the row of picture buttons left to right: ADDITEM first, TESTCONNECT and BACK
    // last, then the grid.
    setTabOrder(recordGrid->cmd_DN, cmd_ADDITEM);
    setTabOrder(recordGrid->cmd_UNFLAG, cmd_TESTCONNECT);
    setTabOrder(cmd_TESTCONNECT, cmd_BACK);

    connect(cmd_LOAD, &QPushButton::clicked, this, &LedgrinWindow::Load);
    connect(cmd_RESEQUENCE, &QPushButton::clicked, this, &LedgrinWindow::ReSequence);
    connect(cmd_SAVE, &QPushButton::clicked, this, &LedgrinWindow::Save);
    connect(cmd_ADDITEM, &QPushButton::clicked, this, &LedgrinWindow::ADDITEM);
    connect(cmd_TESTCONNECT, &QPushButton::clicked, this, &LedgrinWindow::TestConnect);
    connect(cmd_BACK, &QPushButton::clicked, this, &LedgrinWindow::BACK);

    gridReset();
    resize(sizeHint());
}

void LedgrinWindow::gridReset()
{
    recordGrid->resetLayout();
}

void LedgrinWindow::Load()
{
    loadFile([this](QByteArray& bytes) { return m_store.read(bytes); },
             [this](const QByteArray& bytes) {
                 txt_Info1->setText(QString::number(fillGrid(MSFlexGrid1->cells(), bytes, m_recordBuffer)));
             });
}

void LedgrinWindow::Save()
{
    recordGrid->EditCellEnd();
    tell({});
    if (FileResult saved = m_store.save(gridRecords(MSFlexGrid1->cells())); !saved)
        tell(saved.error + QStringLiteral("; the grid is as it was."));
}

void LedgrinWindow::ReSequence()
{
    recordGrid->EditCellEnd();
    resequence(MSFlexGrid1->cells());
}

void LedgrinWindow::ADDITEM()
{
    recordGrid->EditCellEnd();
    appendBlankRow(MSFlexGrid1->cells());
}

void LedgrinWindow::CopyRow()
{
    recordGrid->EditCellEnd();
    if (const auto row = rowSel())
        m_recordBuffer = rowRecord(MSFlexGrid1->cells(), *row);
}

void LedgrinWindow::PasteRow()
{
    recordGrid->EditCellEnd();
    if (const auto row = rowSel())
        setRowRecord(MSFlexGrid1->cells(), *row, m_recordBuffer);
}

void LedgrinWindow::TestConnect()
{
    recordGrid->EditCellEnd();
    const TestRows rows = testRows(recordGrid->selection());
    if (rows.last < rows.first)
        return;
    // The window takes no input while a tester runs: the status bar says what runs, a key pressed
    // has it heard again, and Escape ends the tester and the test.
    const auto watch = [this](const QEvent& input) {
        if (input.type() != QEvent::KeyPress)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(input);
        if (key.key() == Qt::Key_Escape)
            return true;
        if (!key.isAutoRepeat())
            announceStatus();
        return false;
    };
    const QString standing = statusText();
    const int last = std::min(rows.last, MSFlexGrid1->Rows() - 1);
    bool stopped = false;
    for (int row = rows.first; row <= last && !stopped; ++row) {
        m_recordBuffer = rowRecord(MSFlexGrid1->cells(), row);
        tell(testingNote(m_recordBuffer, row - rows.first + 1, last - rows.first + 1));
        // A tester that cannot start is passed over; the next row follows.
        stopped = launchTester(hostTexts(m_recordBuffer), watch).stopped;
    }
    // What stood in the status bar before (a failed Save) stands again.
    const QString stoppedNote = QString::fromLatin1(kTestStoppedNote);
    tell(!stopped ? standing : standing.isEmpty() ? stoppedNote : standing + QStringLiteral("; ") + stoppedNote);
    recordGrid->setSelection(rows.restored);
}

void LedgrinWindow::BACK()
{
    recordGrid->EditCellEnd();
    if (m_callerArguments.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kTitle), QString::fromLatin1(kNoCallerText),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        m_showMessageBox(box);
        return;
    }
    const auto row = rowSel();
    if (!row)
        return;
    m_recordBuffer = rowRecord(MSFlexGrid1->cells(), *row);
    // A caller that has gone reaches nothing, without a report.
    (void)sendAccountBack(m_callerArguments, hostTexts(m_recordBuffer));
}

void LedgrinWindow::SignIn()
{
    recordGrid->EditCellEnd();
    if (m_signIn->running())
        return CancelSignIn();
    const auto row = rowSel();
    if (!row)
        return;
    const AccountRecord record = rowRecord(MSFlexGrid1->cells(), *row);
    const HostTexts account = hostTexts(record);
    if (!isSignInPort(account.port) || account.server.trimmed().isEmpty() || account.user.isEmpty())
        return tell(QStringLiteral("Sign In is for an account with its POP3 Server, User, and a Port that carries "
                                   "/oauth (995/oauth)"));
    if (!keyringThere())
        return;
    const ProviderList providers = loadProviders(m_folder);
    if (!providers.error.isEmpty())
        return tell(providers.error);
    m_signInRow = *row;
    MnuCancelSignIn->setEnabled(true);
    MnuSignIn->setText(QStringLiteral("Cancel Sign &In"));
    m_signIn->start(providers.providers, account.server, account.user, PopClient::timeScale());
}

void LedgrinWindow::CancelSignIn()
{
    m_signIn->cancel();
}

void LedgrinWindow::PasswordToKeyring()
{
    movePassword(moveToKeyring);
}

void LedgrinWindow::PasswordFromKeyring()
{
    movePassword(moveFromKeyring);
}

void LedgrinWindow::movePassword(PasswordMove (*moveOf)(const Keyring&, const QString&, const QString&, const QString&,
                                                        const QString&))
{
    recordGrid->EditCellEnd();
    const auto row = rowSel();
    if (!row || !keyringThere())
        return;
    const HostTexts account = hostTexts(rowRecord(MSFlexGrid1->cells(), *row));
    // The keyring may ask the user to unlock it: the window stays usable meanwhile.
    const PasswordMove moved =
        moveOf(Keyring(60000, {}, true), account.server, account.user, account.port, account.password);
    if (moved.error == 0)
        setPassword(*row, moved.passwordText);
    tell(moved.text);
}

bool LedgrinWindow::keyringThere()
{
    QString why;
    if (Keyring::available(&why))
        return true;
    for (QAction* action : {MnuSignIn, MnuCancelSignIn, MnuToKeyring, MnuFromKeyring})
        action->setEnabled(false);
    tell(QStringLiteral("The keyring cannot be used: %1; passwords stay in POP3.ini as before").arg(why));
    return false;
}

void LedgrinWindow::setPassword(int row, const QString& text)
{
    AccountRecord record = rowRecord(MSFlexGrid1->cells(), row);
    record[kPasswordColumn - 1] = text.toUtf8();
    setRowRecord(MSFlexGrid1->cells(), row, record);
}

void LedgrinWindow::closeEvent(QCloseEvent* event)
{
    // A close ends a sign-in's wait at once: its port is closed before the window goes.
    m_signIn->cancel();
    GridHostWindow::closeEvent(event);
}

void LedgrinWindow::setMessageBoxShower(MessageBoxShower shower)
{
    m_showMessageBox = std::move(shower);
}

std::optional<int> LedgrinWindow::rowSel() const
{
    const int row = MSFlexGrid1->RowSel();
    if (row < MSFlexGrid1->FixedRows() || row >= MSFlexGrid1->Rows())
        return std::nullopt;
    return row;
}

int runLedgrin(int argc, char** argv, const std::function<void(LedgrinWindow&)>& started)
{
    // The argument text is kept from the start: BACK reads it afresh each time, and a process's
    // arguments never change.
    return runGridHost<LedgrinWindow>(
        argc, argv, kTitle,
        [](const ProgramArguments& arguments) {
            return std::make_unique<LedgrinWindow>(programFolder(), arguments.text);
        },
        [](LedgrinWindow& window) { window.Load(); }, started);
}

} // namespace ledgrin
