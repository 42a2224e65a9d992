#pragma once

#include "Keyring.h"

#include <QString>

namespace mailshell {

// What the account manager does with an account's secret and the keyring: the new PassWord text
// of the row, or why nothing changed.
struct [[nodiscard]] PasswordMove {
    int error = 0;        // 0, PopKeyringUnavailable, PopKeyringSecretMissing or PopInvalidSetting
    QString passwordText; // the row's new PassWord text, when error is 0
    QString text;         // what to tell the user (never holds the password)
};

// Whether the port text asks for a token (its /oauth suffix): the account signs in with Sign In.
bool isSignInPort(QStringView portText);

// Moves a typed password (the row's PassWord text) into the keyring under the server and user; the
// row then holds the keyring marker. Refused, with a text, for an empty password, a password
// command, a row that holds the marker already, a server or user missing, an /oauth port (its
// sign-in goes there with Sign In), and when the keyring cannot take it.
PasswordMove moveToKeyring(const Keyring& keyring, const QString& serverName, const QString& loginName,
                           const QString& portText, const QString& passwordText);

// The keyring's password of the server and user back into the row, written so that it reads as
// that password again ("!!" before one that begins with "!"). The keyring keeps its copy: the row
// is only changed until SAVE, and nothing is lost when it is not saved. Refused for a row without
// the marker, an /oauth port, and when the keyring has no such password or cannot be used.
PasswordMove moveFromKeyring(const Keyring& keyring, const QString& serverName, const QString& loginName,
                             const QString& portText, const QString& passwordText);

} // namespace mailshell
