/*
 * Turns the records of POP3.ini into accounts, picks those a command line asks for and formats
 * them for listing. Data passes from readStoreAccounts to either selectAccounts, whose result the
 * jobs run on, or accountLines. A failure travels as text in AccountsRead, so a caller looks at
 * error before it uses the list. The passwords stay in the accounts until wipePasswords is called
 * on each list.
 */
#include "Accounts.h"

#include "AccountStore.h"
#include "core/pop/LoginSecret.h"
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace mailtool {

AccountsRead readStoreAccounts(const QString& folder)
{
    const ledgrin::AccountStore store(folder);
    AccountsRead result;
    // exists() follows links, so a link whose target is gone counts as missing. The second test
    // lets such a link through to store.read(), instead of telling the user that nothing is there.
    if (!QFileInfo::exists(store.path()) && !QFileInfo(store.path()).isSymLink()) {
        result.error = QStringLiteral("No accounts: %1 is not there (Ledgrin keeps the accounts in it)")
                           .arg(QDir::toNativeSeparators(store.path()));
        return result;
    }
    QByteArray bytes;
    if (const mailshell::FileResult read = store.read(bytes); !read) {
        result.error = read.error;
        return result;
    }
    mailshell::QuotedRecordReader reader(bytes);
    QList<QByteArray> fields;
    // The row number starts at 1 and counts records with a NickName too, so a nameless third
    // record becomes "row 3".
    for (int row = 1; reader.readRecord(fields, ledgrin::kFieldCount); ++row) {
        ledgrin::AccountRecord record;
        std::copy(fields.begin(), fields.end(), record.begin());
        Account account;
        account.label = mailshell::fieldText(record[1]);
        if (account.label.isEmpty())
            account.label = QStringLiteral("row %1").arg(row);
        account.email = mailshell::fieldText(record[2]);
        account.host = ledgrin::hostTexts(record);
        result.accounts << account;
        for (QByteArray& field : record)
            mailshell::wipeSecret(field);
        for (QByteArray& field : fields)
            mailshell::wipeSecret(field);
    }
    mailshell::wipeSecret(bytes);
    return result;
}

// With everyAccount the nicknames are not looked at. Without it, an empty list of nicknames gives
// no accounts and no error; readInvocation refuses such a command line beforehand.
AccountsRead selectAccounts(const QList<Account>& accounts, const QStringList& nicknames, bool everyAccount)
{
    AccountsRead result;
    if (everyAccount) {
        for (const Account& account : accounts)
            if (!account.host.server.isEmpty())
                result.accounts << account;
        if (result.accounts.isEmpty())
            result.error = QStringLiteral("No account of POP3.ini names a server");
        return result;
    }
    for (const QString& nickname : nicknames) {
        QList<Account> found;
        for (const Account& account : accounts)
            if (account.label == nickname)
                found << account;
        if (found.isEmpty()) {
            result.error = QStringLiteral("No account \"%1\" in POP3.ini (the accounts subcommand lists them)")
                               .arg(mailshell::visibleText(nickname));
            return result;
        }
        if (found.size() > 1) {
            // The NickName is filled in last, so a "%1" inside it is not taken for a place marker.
            result.error = QStringLiteral("%1 accounts of POP3.ini have the NickName \"%2\": give each its own in Ledgrin")
                               .arg(found.size())
                               .arg(mailshell::visibleText(nickname));
            return result;
        }
        result.accounts << found.first();
    }
    return result;
}

QStringList accountLines(const QList<Account>& accounts, bool json)
{
    QStringList lines;
    if (json) {
        for (const Account& account : accounts) {
            const QJsonObject object{{QStringLiteral("nickname"), account.label},
                                     {QStringLiteral("server"), account.host.server},
                                     {QStringLiteral("user"), account.host.user},
                                     {QStringLiteral("port"), account.host.port},
                                     {QStringLiteral("email"), account.email}};
            lines << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        return lines;
    }
    QList<QStringList> rows{{QStringLiteral("NickName"), QStringLiteral("Server"), QStringLiteral("User"),
                             QStringLiteral("Port"), QStringLiteral("E-Mail")}};
    for (const Account& account : accounts)
        rows << QStringList{account.label, account.host.server, account.host.user, account.host.port, account.email};
    QList<qsizetype> widths(5, 0);
    for (QStringList& row : rows)
        for (int c = 0; c < 5; ++c) {
            // The text is made visible before it is measured, as the width must be that of the
            // text printed. The heading goes through the same loop and so counts towards the
            // widths.
            row[c] = mailshell::visibleText(row[c]);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const QStringList& row : std::as_const(rows)) {
        QString line;
        // Each column but the last is padded to its widest text plus two: if the longest server
        // has 8 characters, the column takes 10.
        for (int c = 0; c < 5; ++c)
            line += c < 4 ? row[c].leftJustified(widths[c] + 2) : row[c];
        lines << line.trimmed();
    }
    return lines;
}

void wipeText(QString& text)
{
    // Overwritten first, since clear() alone would let the characters go as they are.
    text.fill(u'\0');
    text.clear();
}

void wipePasswords(QList<Account>& accounts)
{
    // Accounts picked by selectAccounts share their password text with the source list. fill()
    // detaches a shared text, so wiping the source list leaves the picked passwords usable.
    for (Account& account : accounts)
        wipeText(account.host.password);
}

} // namespace mailtool
