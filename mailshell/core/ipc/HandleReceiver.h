#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLocalServer;

namespace mailshell {

// The receiving side of the window handles (WindowHandles.h): one socket per process, "<pid>.sock"
// in the runtime folder, listening from the first use of instance() for as long as the application
// lives. A message is taken only from a peer of the same user and only when it is well formed and
// within the size limit; anything else is dropped without an answer. A connection that has not sent
// its whole message within a few seconds is dropped too. Starting to listen also removes the
// sockets that killed processes left in the runtime folder.
//
// The texts go to the writer of the latest owner attached that still lives (a program has one
// window; a test process may have several in turn). The answer is sent once the writer returned.
class HandleReceiver : public QObject {
    Q_OBJECT
public:
    // Writes `text` into Host box `box` (0 to 3) as if it had been typed.
    using Writer = std::function<void(int box, const QString& text)>;

    // The process's receiver, created (and listening) at the first call; needs the application
    // object.
    static HandleReceiver& instance();

    // Routes the texts to `writer` until `owner` is destroyed.
    void attach(QObject* owner, Writer writer);

    bool isListening() const;
    // Why the receiver does not listen (the runtime folder cannot be used, the socket cannot be made).
    QString errorText() const { return m_error; }

private:
    explicit HandleReceiver(QObject* parent);
    void listen();
    void onConnection();

    struct Target {
        QPointer<QObject> owner;
        Writer writer;
    };
    QLocalServer* m_server = nullptr;
    QString m_error;
    QList<Target> m_targets;
};

} // namespace mailshell
