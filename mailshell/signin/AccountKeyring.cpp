#include "AccountKeyring.h"

#include "core/pop/LoginSecret.h"
#include "core/pop/PopErrors.h"
#include "core/pop/PortSetting.h"

namespace mailshell {

namespace {

PasswordMove refused(int error, const QString& text)
{
    return {error, {}, text};
}

} // namespace

bool isSignInPort(QStringView portText)
{
    const std::optional<PortSetting> setting = parsePortSetting(portText);
    return setting && setting->bearerToken;
}

PasswordMove moveToKeyring(const Keyring& keyring, const QString& serverName, const QString& loginName,
                           const QString& portText, const QString& passwordText)
{
    if (serverName.trimmed().isEmpty() || loginName.isEmpty())
        return refused(PopInvalidSetting, QStringLiteral("The row needs its POP3 Server and User for the keyring"));
    if (isSignInPort(portText))
        return refused(PopInvalidSetting,
                       QStringLiteral("The port asks for a token (/oauth): Sign In... keeps this account's sign-in "
                                      "in the keyring"));
    QByteArray password;
    const SecretSetting setting = readSecretSetting(passwordText);
    switch (setting.kind) {
    case SecretSetting::Kind::Keyring:
        return refused(PopInvalidSetting, QStringLiteral("The keyring holds this row's password already"));
    case SecretSetting::Kind::Command:
        return refused(PopInvalidSetting,
                       QStringLiteral("The PassWord is a password command: it stays in POP3.ini, and the command "
                                      "may read the keyring itself"));
    case SecretSetting::Kind::Password: password = setting.text.toUtf8(); break;
    }
    if (password.isEmpty())
        return refused(PopInvalidSetting, QStringLiteral("The row has no password to move into the keyring"));
    const KeyringResult written = keyring.write(keyringKey(KeyringEntry::Password, serverName, loginName), password);
    wipeSecret(password);
    if (!written)
        return refused(PopKeyringUnavailable, written.text + QStringLiteral("; the password stays in the row"));
    return {0, QString::fromUtf16(kKeyringMarker),
            QStringLiteral("The keyring keeps the password of %1 at %2; SAVE writes the keyring marker in its "
                           "place into POP3.ini")
                .arg(loginName, serverName.trimmed())};
}

PasswordMove moveFromKeyring(const Keyring& keyring, const QString& serverName, const QString& loginName,
                             const QString& portText, const QString& passwordText)
{
    if (readSecretSetting(passwordText).kind != SecretSetting::Kind::Keyring)
        return refused(PopInvalidSetting, QStringLiteral("The row's password is not in the keyring"));
    if (isSignInPort(portText))
        return refused(PopInvalidSetting,
                       QStringLiteral("The keyring keeps this account's sign-in, which has no password to show"));
    KeyringResult read = keyring.read(keyringKey(KeyringEntry::Password, serverName, loginName));
    if (read.status == KeyringResult::Status::NotFound)
        return refused(
            PopKeyringSecretMissing,
            QStringLiteral("The keyring holds no password for %1 at %2").arg(loginName, serverName.trimmed()));
    if (!read)
        return refused(PopKeyringUnavailable, read.text);
    QString password = QString::fromUtf8(read.bytes);
    wipeSecret(read.bytes);
    if (password.startsWith(u'!'))
        password.prepend(u'!');
    return {0, password,
            QStringLiteral("The password of %1 at %2 is back in the row; SAVE writes it into POP3.ini (the keyring "
                           "keeps its copy)")
                .arg(loginName, serverName.trimmed())};
}

} // namespace mailshell
