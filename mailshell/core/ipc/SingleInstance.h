#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace mailshell {

// One instance per program title and user. The first instance listens on "<title>.sock" in the
// runtime folder; a later one connects there, sends a raise request and ends without a window. An
// flock on "<title>.lock" is held while an instance checks and starts listening, so two started at
// the same moment cannot both win, and a socket left by a killed instance is replaced. Both ends
// check that the other runs as the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,       // no other instance: this one listens and goes on
        Second,      // another instance runs and was asked to come to the front
        Unavailable, // the runtime folder cannot be used; this instance goes on alone
    };

    explicit SingleInstance(const QString& title, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Applies the rule once. Waits at most a few seconds for the lock and for the first instance's
    // answer.
    Outcome claim();
    // Why the rule could not be applied (Outcome::Unavailable).
    QString errorText() const { return m_error; }

signals:
    // A later instance asked this one to come to the front.
    void raiseRequested();

private:
    bool askRunningInstance(const QString& socketPath);
    void onConnection();

    QString m_title;
    QString m_error;
    QLocalServer* m_server = nullptr;
};

} // namespace mailshell
