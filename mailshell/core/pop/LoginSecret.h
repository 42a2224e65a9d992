#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

namespace mailshell {

// What a Password text asks the login to send:
//   "!command words"  a password command: the command line is run and the first line it prints
//                     is the secret
//   "! keyring"       the keyring marker: the secret lies in the desktop's keyring, under the
//                     account's server and user (a password, or with /oauth the sign-in whose
//                     refresh token gives access tokens). As a command its first word would be
//                     empty, which never starts, so no password or working command reads so.
//   "!!text"          the password "!text" (a password that itself begins with "!")
//   anything else     the password itself
// With the port suffix /oauth the secret is an OAuth 2.0 access token, from any source.
struct SecretSetting {
    enum class Kind { Password, Command, Keyring };
    Kind kind = Kind::Password;
    QString text; // the password, or the command line; empty for the keyring
};
SecretSetting readSecretSetting(QStringView passwordText);

// The keyring marker, as POP3.ini's PassWord field and the Password box hold it.
inline constexpr char16_t kKeyringMarker[] = u"! keyring";

// How long a secret may be, in bytes.
inline constexpr qsizetype kMaxSecretBytes = 16384;

// The secret, or why there is none.
struct [[nodiscard]] LoginSecret {
    QByteArray bytes; // UTF-8
    int error = 0;    // 0, or a PopError number (3xx, or PopStopped)
    QString text;     // English, when error; never holds the secret or anything a command printed
    explicit operator bool() const { return error == 0; }
};

// What the login asks for: the secret of one account.
struct SecretRequest {
    QString passwordText; // the Password setting as given (a password, a command, the marker)
    QString serverName;
    QString loginName;
    bool bearerToken = false; // the port's /oauth: an OAuth 2.0 access token is wanted
    double timeScale = 1.0;   // the factor of every time limit (MAILSHELL_TIME_SCALE)
    // Asked about ten times a second while the source waits (a command, the keyring, a token
    // refresh); true ends the wait with PopStopped (the window is closing).
    std::function<bool()> stopAsked;
};

// Where the login's secret comes from. The component starts no process and opens no keyring: the
// program's start-up gives it a source that does (setSecretSource), and a test may give its own.
class SecretSource {
public:
    virtual ~SecretSource();
    // The secret of the request's account, or an error number with its text (nothing is sent then).
    [[nodiscard]] virtual LoginSecret loginSecret(const SecretRequest& request) = 0;
};

// The source of every component that was given none of its own; nullptr until the start-up sets
// one. The caller keeps it alive while it is set.
SecretSource* secretSource();
void setSecretSource(SecretSource* source);

// Makes `source` the process's secret source for as long as it lives (tests); the previous one
// comes back when it is destroyed.
class ScopedSecretSource {
public:
    explicit ScopedSecretSource(SecretSource* source);
    ~ScopedSecretSource();
    ScopedSecretSource(const ScopedSecretSource&) = delete;
    ScopedSecretSource& operator=(const ScopedSecretSource&) = delete;

private:
    SecretSource* m_previous;
};

// The secret of a request with no source at all: a password as the text gives it; a command or
// the marker fails (PopPasswordCommandFailed, PopKeyringUnavailable), since nothing here may run
// or open them.
LoginSecret plainSecret(const SecretRequest& request);

// Overwrites the bytes of a secret before they are let go. Bytes that another QByteArray still
// shares (Qt's implicit sharing) are left to that holder: this one lets go of them unchanged, so
// that a copy still in use (a source's kept token, a line Qt's socket still holds) is never zeroed
// under its holder, which wipes them in turn. What Qt copies into its socket and TLS buffers is
// beyond the suite's reach.
void wipeSecret(QByteArray& secret);

// The component's own copy of a secret, or of a line or message that holds one (the PASS line, a
// SASL command or message, a SCRAM key): wiped when it goes.
class SecretBytes {
public:
    explicit SecretBytes(QByteArray bytes = {})
        : m_bytes(std::move(bytes))
    {
    }
    ~SecretBytes() { wipeSecret(m_bytes); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace mailshell
