#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace mailshell {

// What the desktop's keyring (the Secret Service: GNOME Keyring, KWallet) did.
struct [[nodiscard]] KeyringResult {
    enum class Status { Ok, NotFound, NoService, Locked, Failed, TimedOut, Stopped };
    Status status = Status::Failed;
    QByteArray bytes; // what was read
    QString text;     // why not, in plain words, when not Ok (never holds a secret)
    explicit operator bool() const { return status == Status::Ok; }
};

// The keyring's entry of an account: one for its password, one for its sign-in, keyed by the
// server and the user as the account gives them.
enum class KeyringEntry { Password, SignIn };
QString keyringKey(KeyringEntry entry, const QString& serverName, const QString& loginName);

// The suite's entries in the desktop's keyring, through QtKeychain on the session's D-Bus. Every
// call is synchronous and waits at most `timeLimitMs` (the keyring may ask the user to unlock it),
// asking `stopAsked` about ten times a second (Stopped when it says so); its wait lets no user
// input through, unless `userInput`.
class Keyring {
public:
    explicit Keyring(int timeLimitMs = 60000, std::function<bool()> stopAsked = {}, bool userInput = false);

    // Whether a Secret Service is on the session's bus (running, or started on demand).
    static bool available(QString* why = nullptr);
    // The service name of the suite's entries.
    static QString serviceName();

    KeyringResult read(const QString& key) const;
    KeyringResult write(const QString& key, const QByteArray& bytes) const;
    // Ok also when there was no such entry.
    KeyringResult remove(const QString& key) const;

private:
    enum class Operation { Read, Write, Remove };
    KeyringResult run(Operation operation, const QString& key, const QByteArray& bytes) const;

    int m_timeLimitMs;
    std::function<bool()> m_stopAsked;
    bool m_userInput;
};

} // namespace mailshell
