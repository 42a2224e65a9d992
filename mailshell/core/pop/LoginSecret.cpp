/*
 * Interprets the Password text, keeps the process-wide pointer to the secret source and wipes
 * secret bytes. The pointer is neither owned nor guarded by a lock. plainSecret() serves a caller
 * that has no source, and succeeds only for a plain password.
 */
#include "LoginSecret.h"

#include "PopErrors.h"

#include <string.h>

namespace mailshell {

namespace {
SecretSource* g_source = nullptr;
}

SecretSource::~SecretSource() = default;

SecretSource* secretSource()
{
    return g_source;
}

void setSecretSource(SecretSource* source)
{
    g_source = source;
}

// Nested scopes must end in reverse order, since each puts back the pointer it found.
ScopedSecretSource::ScopedSecretSource(SecretSource* source)
    : m_previous(g_source)
{
    g_source = source;
}

ScopedSecretSource::~ScopedSecretSource()
{
    g_source = m_previous;
}

SecretSetting readSecretSetting(QStringView passwordText)
{
    // The order matters, as all three forms begin with "!": the marker first, then "!!abc" as the
    // password "!abc", and only then "!abc" as the command "abc".
    if (passwordText == QStringView(kKeyringMarker))
        return {SecretSetting::Kind::Keyring, {}};
    if (passwordText.startsWith(u"!!"))
        return {SecretSetting::Kind::Password, passwordText.sliced(1).toString()};
    if (passwordText.startsWith(u'!'))
        return {SecretSetting::Kind::Command, passwordText.sliced(1).toString()};
    return {SecretSetting::Kind::Password, passwordText.toString()};
}

LoginSecret plainSecret(const SecretRequest& request)
{
    const SecretSetting setting = readSecretSetting(request.passwordText);
    switch (setting.kind) {
    case SecretSetting::Kind::Password: return {setting.text.toUtf8(), 0, {}};
    case SecretSetting::Kind::Command:
        return {{}, PopPasswordCommandFailed, QStringLiteral("No password command can run here; nothing was sent")};
    case SecretSetting::Kind::Keyring:
        return {{}, PopKeyringUnavailable, QStringLiteral("No keyring can be opened here; nothing was sent")};
    }
    return {};
}

// isDetached() is asked before data(), because data() on shared bytes would make a copy and wipe
// that instead.
void wipeSecret(QByteArray& secret)
{
    // explicit_bzero: a store the compiler may not drop because the buffer is freed right after.
    if (secret.isDetached() && !secret.isEmpty())
        explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

} // namespace mailshell
