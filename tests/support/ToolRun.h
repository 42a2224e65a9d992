#pragma once

// The setup that the mail tools' window tests share: the fake server with the test account and its
// messages, the account typed into a window's Host boxes as the operator types it, and GO.
#include "PopTestServer.h"
#include "ui/run/MailToolWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace mstest {

// Starts `server` listening on loopback (port 0) with the account bob / secret and, when given,
// these messages. False when it cannot listen (QVERIFY it).
[[nodiscard]] inline bool serveMailbox(PopTestServer& server)
{
    if (!server.listen())
        return false;
    server.setAccount("bob", "secret");
    return true;
}

[[nodiscard]] inline bool serveMailbox(PopTestServer& server, const QList<QByteArray>& messages)
{
    if (!serveMailbox(server))
        return false;
    server.setMessages(messages);
    return true;
}

// Types the account into the Host boxes key by key, each box emptied first.
inline void typeAccount(mailshell::MailToolWindow& w, const QString& host, const QString& user, const QString& password,
                        const QString& port)
{
    for (auto [box, text] : {std::pair{w.txt_Svr, host}, {w.txt_Usr, user}, {w.txt_Psw, password}, {w.txt_Prt, port}}) {
        box->clear();
        QTest::keyClicks(box, text);
    }
}

// The server's account (bob / secret on 127.0.0.1 and its port), typed.
inline void typeAccount(mailshell::MailToolWindow& w, const PopTestServer& server)
{
    typeAccount(w, QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("secret"), server.portText());
}

// Clicks GO; returns when the run is over.
inline void clickGo(mailshell::MailToolWindow& w)
{
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
}

// Shows the window, types the server's account and clicks GO; returns when the run is over.
inline void runOn(mailshell::MailToolWindow& w, const PopTestServer& server)
{
    w.show();
    typeAccount(w, server);
    clickGo(w);
}

} // namespace mstest
