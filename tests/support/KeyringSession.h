#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace mstest {

// A private desktop session for the keyring tests: a D-Bus session bus of its own (dbus-daemon
// with no service files, so nothing is started on demand) and, unless asked for none, a
// gnome-keyring-daemon on it with its keyring in a temporary home, created and unlocked with a
// test password. start() points this process's DBUS_SESSION_BUS_ADDRESS at it, before anything
// uses D-Bus (Qt keeps its first session bus), and the programs it starts inherit it. Everything
// it started is stopped by process id when it is destroyed.
class KeyringSession {
public:
    enum class Kind { Keyring, NoSecretService };
    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Whether dbus-daemon and gnome-keyring-daemon are installed (the tests skip without them).
    static bool available(QString* why);
    // The kind the tests run with: MAILSHELL_TEST_KEYRING=none gives NoSecretService.
    static Kind kindFromEnvironment();

    bool start(Kind kind);
    QString errorText() const { return m_error; }
    QString busAddress() const { return m_address; }

    // Locks the keyring's collection over the Secret Service, as a screen lock does (for good: the
    // tests have no prompt to unlock it with).
    bool lock();

private:
    bool startKeyring();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_error;
};

} // namespace mstest
