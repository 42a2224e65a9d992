// Pindle's window, driven as an operator would, against the suite's POP3 server.
#include "PindleWindow.h"
#include "PopTestServer.h"
#include "ToolRun.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace mailshell;
using namespace mstest;
using pindle::PindleWindow;

namespace {

const QString kZero = QStringLiteral("   0"); // 0 with "# ### ### ##0"

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TstPindleWindow : public QObject {
    Q_OBJECT
private slots:
    void asDesigned();
    void accountWordsAtStart();
    void unreachableServer_data();
    void unreachableServer();
    void successfulRun();
    void largeMailboxShowsTrueFigures();
    void abnormalDisconnect();
    void secondRunResetsFigures();
    void emptyMailbox();
    void closedDuringRun();
};

void TstPindleWindow::asDesigned()
{
    PindleWindow w;
    QCOMPARE(w.objectName(), QString("frm_Pindle"));
    QCOMPARE(w.cmd_GO->text(), QString("GO (Connect/Disconnect)"));
    QCOMPARE(w.hostFrame->title(), QString("Host"));
    QCOMPARE(w.processingFrame->title(), QString("Processing"));
    QCOMPARE(w.txt_MB_Nb->text(), QString("00 000"));
    QCOMPARE(w.txt_MB_Sz->text(), QString("000 000 000"));
    QCOMPARE(w.txt_Prt->text(), QString("110"));
    QVERIFY(w.txt_Svr->text().endsWith(".invalid")); // a stray GO never leaves the machine
    QVERIFY(!w.lbl_StatusE->isVisibleTo(&w));
    QVERIFY(w.txt_MB_Nb->isReadOnly() && w.txt_MB_Sz->isReadOnly());
    QVERIFY(w.txt_MB_Nb->alignment() & Qt::AlignRight);
    // Each box is named by its label for screen readers.
    const QList<std::pair<QLineEdit*, QString>> labelled = {{w.txt_Svr, "Server:"},   {w.txt_Usr, "Username:"},
                                                            {w.txt_Psw, "Password:"}, {w.txt_Prt, "Port:"},
                                                            {w.txt_MB_Nb, "MB_Nb:"},  {w.txt_MB_Sz, "MB_Sz:"}};
    for (const auto& [box, caption] : labelled) {
        QCOMPARE(box->accessibleName(), caption);
        bool buddied = false;
        for (QLabel* label : w.findChildren<QLabel*>())
            buddied |= label->buddy() == box && label->text() == caption;
        QVERIFY2(buddied, qPrintable(caption));
    }
    // One "*" per character, not the style's dot.
    w.show();
    QCOMPARE(w.txt_Psw->echoMode(), QLineEdit::Password);
    QCOMPARE(w.txt_Psw->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w.txt_Psw), int('*'));
    w.txt_Psw->setText("pass");
    QCOMPARE(w.txt_Psw->displayText(), QString("****"));
}

void TstPindleWindow::accountWordsAtStart()
{
    PindleWindow w;
    const QString server = w.txt_Svr->text();
    w.readAccountWords(u"");
    QCOMPARE(w.txt_Svr->text(), server); // no words: the boxes keep their texts
    w.readAccountWords(u"pop.example.org jane");
    QCOMPARE(w.hostTexts(), (HostTexts{"pop.example.org", "jane", "", ""}));
}

void TstPindleWindow::unreachableServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("number");
    QTest::newRow("refused connection") << "127.0.0.1" << QString::number(closedPort()) << int(PopConnectionRefused);
    QTest::newRow("unknown host, blank kept in the texts") << "nowhere.invalid "
                                                           << "110" << int(PopHostNotFound);
    QTest::newRow("port not a number") << "127.0.0.1"
                                       << "pop" << int(PopInvalidPort);
}

void TstPindleWindow::unreachableServer()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(int, number);
    PindleWindow w;
    w.show();
    typeAccount(w, server, "bob", "secret", port);
    QString statusAtNotice;
    bool goAtNotice = true;
    connect(&w.client(), &PopClient::LastError, this, [&] {
        statusAtNotice = w.status().statusH;
        goAtNotice = w.cmd_GO->isEnabled();
    });
    clickGo(w);
    QCOMPARE(statusAtNotice, "Connecting To: " + server);
    QVERIFY(!goAtNotice);
    QCOMPARE(w.lbl_StatusH->text(), QString("Unable To Connect To: %1 Error: %2").arg(server).arg(number));
    QVERIFY(w.lbl_StatusE->isVisible());
    QVERIFY(w.lbl_StatusE->text().endsWith(QString(" (%1)").arg(number)));
    QVERIFY(w.cmd_GO->isEnabled());
    QCOMPARE(w.txt_MB_Nb->text(), kZero);
    QCOMPARE(w.txt_MB_Sz->text(), kZero);
}

void TstPindleWindow::successfulRun()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: a\n\n1\n", "Subject: b\n\n22\n", "Subject: c\n\n333\n"}));
    qint64 size = 0;
    for (const QByteArray& m : server.messages())
        size += m.size();
    PindleWindow w;
    w.show();
    bool goDuringRun = true;
    server.setHook([&](const QByteArray& line) -> std::optional<Script> {
        if (line == "STAT")
            goDuringRun = w.cmd_GO->isEnabled();
        return std::nullopt;
    });
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    clickGo(w);
    QCOMPARE(w.txt_MB_Nb->text(), QString("   3"));
    QCOMPARE(w.txt_MB_Sz->text(), QString("   ") + QString::number(size));
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w.lbl_StatusE->isVisible());
    QVERIFY(w.cmd_GO->isEnabled());
    QVERIFY(server.received().contains("QUIT"));
    QCOMPARE(server.messages().size(), 3); // Pindle reads and deletes nothing
    QVERIFY(w.lbl_StatusH->toolTip().contains("Not encrypted"));
    QVERIFY(!goDuringRun);
}

void TstPindleWindow::largeMailboxShowsTrueFigures()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\n"
                     "C: STAT\nS: +OK 40000 3221225472\nC: QUIT\nS: +OK\n");
    PindleWindow w;
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    clickGo(w);
    QCOMPARE(w.txt_MB_Nb->text(), QString("  40 000"));
    QCOMPARE(w.txt_MB_Sz->text(), QString("3 221 225 472"));
    QVERIFY(server.problems().isEmpty());
}

void TstPindleWindow::abnormalDisconnect()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\n"
                     "C: STAT\nS: +OK 2 300\nC: QUIT\nS: -ERR could not update the maildrop\n");
    PindleWindow w;
    w.show();
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    clickGo(w);
    QCOMPARE(w.lbl_StatusH->text(),
             QString("Abnormally Disconnected From: 127.0.0.1 Error: %1").arg(int(PopServerRefused)));
    QVERIFY(w.lbl_StatusE->isVisible());
    QVERIFY(w.lbl_StatusE->text().contains("could not update the maildrop"));
    QCOMPARE(w.txt_MB_Nb->text(), QString("   2")); // the figures stay
    QCOMPARE(w.txt_MB_Sz->text(), QString("   300"));
    QVERIFY(w.cmd_GO->isEnabled());
}

void TstPindleWindow::secondRunResetsFigures()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {"Subject: a\n\n1\n", "Subject: b\n\n2\n"}));
    PindleWindow w;
    w.show();
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    clickGo(w);
    QCOMPARE(w.txt_MB_Nb->text(), QString("   2"));
    // The second run first resets both figures, then connects (here, and fails).
    QString countAtConnect;
    connect(&w.client(), &PopClient::LastError, this, [&] { countAtConnect = w.txt_MB_Nb->text(); });
    w.txt_Psw->clear();
    QTest::keyClicks(w.txt_Psw, "wrong");
    clickGo(w);
    QCOMPARE(w.lbl_StatusH->text(), QString("Unable To Connect To: 127.0.0.1 Error: %1").arg(int(PopLoginRefused)));
    QVERIFY(w.lbl_StatusE->text().contains("Authentication failed"));
    QCOMPARE(w.txt_MB_Nb->text(), kZero);
    QCOMPARE(w.txt_MB_Sz->text(), kZero);
}

void TstPindleWindow::emptyMailbox()
{
    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server));
    PindleWindow w;
    w.show();
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    clickGo(w);
    QCOMPARE(w.txt_MB_Nb->text(), kZero);
    QCOMPARE(w.txt_MB_Sz->text(), kZero);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
    QVERIFY(!w.lbl_StatusE->isVisible());
}

void TstPindleWindow::closedDuringRun()
{
    PopTestServer server;
    QVERIFY(server.listen());
    server.addScript("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\n"
                     "C: STAT\n!hold\nS: +OK 2 300\nC: QUIT\nS: +OK\n");
    PindleWindow w;
    w.show();
    typeAccount(w, "127.0.0.1", "bob", "secret", server.portText());
    // While the component waits for STAT, the operator closes the window.
    QTimer::singleShot(50, &w, [&] {
        QVERIFY(!w.close()); // refused for now: the run is still on
        QVERIFY(w.isVisible());
        server.release();
    });
    clickGo(w);
    QVERIFY(server.received().contains("QUIT")); // the run ended with a normal disconnect
    QTRY_VERIFY(!w.isVisible());                 // and then the window closed
    QVERIFY(server.problems().isEmpty());
}

QTEST_MAIN(TstPindleWindow)
#include "tst_pindlewindow.moc"
