// Ledgrin's Sign In and keyring items on a real window, with the tests' authorization server, its
// browser (opened through the launcher as the desktop's browser is) and GNOME Keyring on a private
// D-Bus session: a signed-in row holds the keyring marker, shown as stars, and SAVE stores the
// marker; a typed password moves into the keyring and back; Cancel and a close end the wait at
// once and the window stays usable; what a screen reader hears of the items and of the status bar
// while a sign-in runs. With
// MAILSHELL_TEST_KEYRING=none the window says once that there is no keyring and nothing changes.
#include "AccessibleEvents.h"
#include "AuthServer.h"
#include "KeyringSession.h"
#include "LedgrinWindow.h"
#include "TestBrowser.h"
#include "core/pop/LoginSecret.h"
#include "signin/Keyring.h"
#include "signin/SignIn.h"
#include "ui/grid/FlexGrid.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;
using ledgrin::LedgrinWindow;

namespace {

const QByteArray kStore =
    "\"10\",\"Anna\",\"anna@x.invalid\",\"127.0.0.1\",\"anna\",\"\",\"1110/oauth\"\r\n"
    "\"20\",\"Bert\",\"bert@x.invalid\",\"127.0.0.1\",\"bert\",\"Lg-typed-pass-4471\",\"110\"\r\n";

} // namespace

class TstLedgrinSignIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void signInFromTheRow();
    void cancelAndCloseEndTheWait();
    void passwordIntoTheKeyringAndBack();
    void whatAScreenReaderHears();

private:
    bool keyring() const { return m_kind == KeyringSession::Kind::Keyring; }
    QString storeText() const;

    KeyringSession::Kind m_kind = KeyringSession::Kind::Keyring;
    KeyringSession m_session;
    AuthServer m_auth;
    QTemporaryDir m_folder;
    std::unique_ptr<LedgrinWindow> m_window;
};

void TstLedgrinSignIn::initTestCase()
{
    QString why;
    if (!KeyringSession::available(&why) || !AuthServer::available(&why))
        QSKIP(qPrintable(why));
    m_kind = KeyringSession::kindFromEnvironment();
    QVERIFY2(m_session.start(m_kind), qPrintable(m_session.errorText()));
    QVERIFY2(m_auth.start(), qPrintable(m_auth.errorText()));
    QFile providers(m_folder.filePath(QStringLiteral("SignIn.json")));
    QVERIFY(providers.open(QIODevice::WriteOnly));
    providers.write(m_auth.providersFile());
}

void TstLedgrinSignIn::init()
{
    QFile store(m_folder.filePath(QStringLiteral("POP3.ini")));
    QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write(kStore);
    store.close();
    m_window = std::make_unique<LedgrinWindow>(m_folder.path());
    m_window->Load();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QString TstLedgrinSignIn::storeText() const
{
    QFile store(m_folder.filePath(QStringLiteral("POP3.ini")));
    return store.open(QIODevice::ReadOnly) ? QString::fromUtf8(store.readAll()) : QString();
}

void TstLedgrinSignIn::signInFromTheRow()
{
    TestBrowser browser(QStringLiteral("anna"));
    BrowserLauncher opener(browser);
    ScopedLauncher scoped(&opener);
    m_window->MSFlexGrid1->setRow(1);
    m_window->MSFlexGrid1->setRowSel(1);
    m_window->MnuSignIn->trigger();
    if (!keyring()) {
        QVERIFY2(m_window->statusText().startsWith(u"The keyring cannot be used: no Secret Service"),
                 qPrintable(m_window->statusText()));
        QVERIFY(m_window->statusText().endsWith(u"passwords stay in POP3.ini as before"));
        QVERIFY(!m_window->MnuSignIn->isEnabled() && !m_window->MnuToKeyring->isEnabled());
        QVERIFY(browser.opened.isEmpty());
        m_window->Save();
        QCOMPARE(storeText().toUtf8(), kStore);
        return;
    }
    QVERIFY(m_window->MnuCancelSignIn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith(u"Signed in: anna at 127.0.0.1"), 20000);
    QCOMPARE(m_window->statusText(), QStringLiteral("Signed in: anna at 127.0.0.1 with testprovider; the keyring keeps "
                                                    "the sign-in; SAVE keeps the keyring marker in POP3.ini"));
    QVERIFY(!m_window->MnuCancelSignIn->isEnabled());
    QCOMPARE(m_window->MSFlexGrid1->TextMatrix(1, 6), QString::fromUtf16(kKeyringMarker));
    const QModelIndex cell = m_window->MSFlexGrid1->model()->index(1, 6);
    QCOMPARE(cell.data().toString(), QString(QString::fromUtf16(kKeyringMarker).size(), u'*'));
    m_window->Save();
    QVERIFY(storeText().contains(u"\"anna\",\"! keyring\",\"1110/oauth\""));
    // A row whose port asks for no token is not for Sign In.
    m_window->MSFlexGrid1->setRow(2);
    m_window->MSFlexGrid1->setRowSel(2);
    m_window->MnuSignIn->trigger();
    QVERIFY(m_window->statusText().startsWith(u"Sign In is for an account"));
    QCOMPARE(browser.opened.size(), 1);
}

void TstLedgrinSignIn::cancelAndCloseEndTheWait()
{
    if (!keyring())
        QSKIP("no keyring: Sign In stops at once (signInFromTheRow)");
    TestBrowser browser(QStringLiteral("anna"), TestBrowser::Mode::Ignore);
    BrowserLauncher opener(browser);
    ScopedLauncher scoped(&opener);
    m_window->MSFlexGrid1->setRow(1);
    m_window->MSFlexGrid1->setRowSel(1);
    m_window->MnuSignIn->trigger();
    QTRY_VERIFY(m_window->statusText().startsWith(u"Waiting for the sign-in with testprovider in the browser"));
    QElapsedTimer clock;
    clock.start();
    m_window->MnuCancelSignIn->trigger();
    QCOMPARE(m_window->statusText(), QStringLiteral("Sign-in cancelled (312)"));
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(m_window->MSFlexGrid1->TextMatrix(1, 6), QString());
    // The window goes on: the next Sign In waits again, and a close ends that wait too.
    m_window->MnuSignIn->trigger();
    QTRY_VERIFY(m_window->signIn().running());
    m_window->close();
    QVERIFY(!m_window->signIn().running());
    QCOMPARE(browser.opened.size(), 2);
}

void TstLedgrinSignIn::passwordIntoTheKeyringAndBack()
{
    m_window->MSFlexGrid1->setRow(2);
    m_window->MSFlexGrid1->setRowSel(2);
    m_window->MnuToKeyring->trigger();
    if (!keyring()) {
        QVERIFY(m_window->statusText().startsWith(u"The keyring cannot be used"));
        QCOMPARE(m_window->MSFlexGrid1->TextMatrix(2, 6), QStringLiteral("Lg-typed-pass-4471"));
        return;
    }
    QCOMPARE(m_window->MSFlexGrid1->TextMatrix(2, 6), QString::fromUtf16(kKeyringMarker));
    QVERIFY(m_window->statusText().startsWith(u"The keyring keeps the password of bert at 127.0.0.1"));
    QCOMPARE(
        Keyring().read(keyringKey(KeyringEntry::Password, QStringLiteral("127.0.0.1"), QStringLiteral("bert"))).bytes,
        QByteArray("Lg-typed-pass-4471"));
    m_window->Save();
    QVERIFY(!storeText().contains(u"Lg-typed-pass-4471"));
    // Again: the row holds the marker already.
    m_window->MnuToKeyring->trigger();
    QCOMPARE(m_window->statusText(), QStringLiteral("The keyring holds this row's password already"));
    m_window->MnuFromKeyring->trigger();
    QCOMPARE(m_window->MSFlexGrid1->TextMatrix(2, 6), QStringLiteral("Lg-typed-pass-4471"));
    m_window->Save();
    QVERIFY(storeText().contains(u"\"bert\",\"Lg-typed-pass-4471\",\"110\""));
}

void TstLedgrinSignIn::whatAScreenReaderHears()
{
    QMenu* menu = m_window->MnuKeyring;
    QCOMPARE(menu->title(), QStringLiteral("&Keyring"));
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(items);
    QStringList names;
    for (int i = 0; i < items->childCount(); ++i)
        names << items->child(i)->text(QAccessible::Name);
    QCOMPARE(names, QStringList({"Sign In...", "Cancel Sign-In", QString(), "Move Password To Keyring",
                                 "Move Password From Keyring"}));
    // The row's own menu (Shift+F10 on the grid) has it too.
    QVERIFY(m_window->recordGrid->MnuPOPB->actions().contains(m_window->MnuSignIn));
    if (!AccessibleEvents::available())
        QSKIP("no way to switch Qt's platform accessibility on in this build (qt6-base-private-dev)");
    // What the status bar says while a sign-in runs is heard, not only shown: the wait, then the
    // outcome as it stands.
    TestBrowser browser(QStringLiteral("anna"));
    BrowserLauncher opener(browser);
    ScopedLauncher scoped(&opener);
    auto* status = m_window->findChild<QLabel*>(QStringLiteral("statusLine"));
    QVERIFY(status);
    AccessibleEvents events;
    m_window->MSFlexGrid1->setRow(1);
    m_window->MSFlexGrid1->setRowSel(1);
    m_window->MnuSignIn->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->signIn().running(), 20000);
    const QStringList heard = events.names(QAccessible::NameChanged, status);
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.last(), m_window->statusText());
    QVERIFY2(heard.last().startsWith(keyring() ? u"Signed in: anna" : u"The keyring cannot be used"),
             qPrintable(heard.last()));
    if (keyring())
        QVERIFY2(heard.first().startsWith(u"Asking 127.0.0.1 for its sign-in addresses") &&
                     heard.contains(u"Waiting for the sign-in with testprovider in the browser (at most 5 minutes)..."),
                 qPrintable(heard.join(u'\n')));
}

QTEST_MAIN(TstLedgrinSignIn)
#include "tst_ledgrinsignin.moc"
