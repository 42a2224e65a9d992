#include "Keyring.h"

#include "BoundedWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <memory>
#include <qt6keychain/keychain.h>

namespace mailshell {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kWallet = QStringLiteral("org.kde.kwalletd5");

bool onBus(const QString& name)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
}

// Whether the Secret Service's default collection is locked; false when it cannot be told.
bool defaultCollectionLocked()
{
    QDBusInterface service(kSecretService, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path() == u"/")
        return false;
    QDBusInterface collection(kSecretService, alias.value().path(), QStringLiteral("org.freedesktop.Secret.Collection"),
                              QDBusConnection::sessionBus());
    return collection.property("Locked").toBool();
}

struct JobState {
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QByteArray bytes;
};

} // namespace

QString keyringKey(KeyringEntry entry, const QString& serverName, const QString& loginName)
{
    return QStringLiteral("%1 %2@%3")
        .arg(entry == KeyringEntry::Password ? QLatin1String("pop3-password") : QLatin1String("pop3-signin"), loginName,
             serverName.trimmed().toLower());
}

Keyring::Keyring(int timeLimitMs, std::function<bool()> stopAsked, bool userInput)
    : m_timeLimitMs(timeLimitMs)
    , m_stopAsked(std::move(stopAsked))
    , m_userInput(userInput)
{
}

QString Keyring::serviceName()
{
    return QStringLiteral("mailshell POP3");
}

bool Keyring::available(QString* why)
{
    const auto no = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!QDBusConnection::sessionBus().isConnected())
        return no(QStringLiteral("no desktop session bus (D-Bus) to reach a keyring on"));
    if (!onBus(kSecretService) && !onBus(kWallet))
        return no(QStringLiteral("no Secret Service (GNOME Keyring, KWallet) on the desktop's session bus"));
    return true;
}

KeyringResult Keyring::read(const QString& key) const
{
    return run(Operation::Read, key, {});
}

KeyringResult Keyring::write(const QString& key, const QByteArray& bytes) const
{
    return run(Operation::Write, key, bytes);
}

KeyringResult Keyring::remove(const QString& key) const
{
    return run(Operation::Remove, key, {});
}

KeyringResult Keyring::run(Operation operation, const QString& key, const QByteArray& bytes) const
{
    KeyringResult result;
    QString why;
    if (!available(&why)) {
        result.status = KeyringResult::Status::NoService;
        result.text = QStringLiteral("The keyring cannot be used: %1").arg(why);
        return result;
    }
    // The job may outlive a wait that gave up; it then finishes into a state nobody reads.
    auto state = std::make_shared<JobState>();
    QKeychain::Job* job = nullptr;
    switch (operation) {
    case Operation::Read: job = new QKeychain::ReadPasswordJob(serviceName()); break;
    case Operation::Write: {
        auto* write = new QKeychain::WritePasswordJob(serviceName());
        write->setBinaryData(bytes);
        job = write;
        break;
    }
    case Operation::Remove: job = new QKeychain::DeletePasswordJob(serviceName()); break;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, job, [state, operation](QKeychain::Job* finished) {
        state->done = true;
        state->error = finished->error();
        state->errorText = finished->errorString();
        if (operation == Operation::Read && state->error == QKeychain::NoError)
            state->bytes = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
    });
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    WaitEnd end = WaitEnd::Quit;
    if (!state->done)
        end = runBoundedLoop(loop, m_timeLimitMs, m_stopAsked, m_userInput);
    const bool stopped = end == WaitEnd::Stopped;
    if (!state->done) {
        result.status = stopped ? KeyringResult::Status::Stopped : KeyringResult::Status::TimedOut;
        result.text = stopped ? QStringLiteral("Stopped while the keyring was asked: the window is closing")
                              : QStringLiteral("The keyring did not answer within %1 seconds (is it waiting to "
                                               "be unlocked?)")
                                    .arg(qMax(1, m_timeLimitMs / 1000));
        return result;
    }
    switch (state->error) {
    case QKeychain::NoError:
        result.status = KeyringResult::Status::Ok;
        result.bytes = std::move(state->bytes);
        return result;
    case QKeychain::EntryNotFound:
        if (operation == Operation::Remove) {
            result.status = KeyringResult::Status::Ok;
            return result;
        }
        // A locked keyring that stayed locked hides its entries.
        if (defaultCollectionLocked()) {
            result.status = KeyringResult::Status::Locked;
            result.text = QStringLiteral("The keyring is locked: unlock it and try again");
            return result;
        }
        result.status = KeyringResult::Status::NotFound;
        result.text = QStringLiteral("The keyring has no such entry");
        return result;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        result.status = KeyringResult::Status::Locked;
        result.text = QStringLiteral("The keyring is locked or refused access: unlock it and try again");
        return result;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = KeyringResult::Status::NoService;
        result.text = QStringLiteral("The keyring cannot be used: no Secret Service on the desktop");
        return result;
    default:
        if (defaultCollectionLocked()) {
            result.status = KeyringResult::Status::Locked;
            result.text = QStringLiteral("The keyring is locked: unlock it and try again");
            return result;
        }
        result.status = KeyringResult::Status::Failed;
        result.text = QStringLiteral("The keyring failed: %1").arg(state->errorText.left(200));
        return result;
    }
}

} // namespace mailshell
