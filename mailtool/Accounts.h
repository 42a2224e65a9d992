#pragma once

#include "core/ipc/AccountWords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mailtool {

// One account a job runs on.
struct Account {
    QString label; // its NickName, "row N" for a row of POP3.ini without one, "user@server" by options
    mailshell::HostTexts host;
    QString email; // POP3.ini's EMail field
};

// Accounts, or why there are none.
struct [[nodiscard]] AccountsRead {
    QList<Account> accounts;
    QString error;
};

// The accounts of POP3.ini in `folder`, read through the account manager's store and its rules (a
// regular file of this user's, no link, closed to others); a missing store is an error here
// (nothing is created). The file's bytes are wiped once read.
AccountsRead readStoreAccounts(const QString& folder);

// The accounts a command line names: every one that names a server (`everyAccount`), or those of
// the NickNames in their order. A NickName that no account has, or that several have, is an error.
AccountsRead selectAccounts(const QList<Account>& accounts, const QStringList& nicknames, bool everyAccount);

// The lines of the accounts subcommand: NickName, server, user, port and e-mail address of each,
// in columns (with a heading), or one JSON object a line; never a password.
QStringList accountLines(const QList<Account>& accounts, bool json);

// Overwrites a text's characters before it is let go; the caller drops its other copies first
// (a copy that shares the text keeps it).
void wipeText(QString& text);
// Wipes every password of the accounts.
void wipePasswords(QList<Account>& accounts);

} // namespace mailtool
