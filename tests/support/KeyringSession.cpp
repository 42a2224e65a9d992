#include "KeyringSession.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

namespace mstest {

namespace {

constexpr char kPassword[] = "keyring-test-password";

} // namespace

KeyringSession::KeyringSession() = default;

KeyringSession::~KeyringSession()
{
    stopProcess(m_keyring);
    stopProcess(m_bus);
}

bool KeyringSession::available(QString* why)
{
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *why = QStringLiteral("%1 is not installed (scripts/install-deps.sh test installs it)")
                       .arg(QLatin1String(program));
            return false;
        }
    }
    return true;
}

KeyringSession::Kind KeyringSession::kindFromEnvironment()
{
    return qgetenv("MAILSHELL_TEST_KEYRING") == "none" ? Kind::NoSecretService : Kind::Keyring;
}

bool KeyringSession::start(Kind kind)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // A session bus that lets everything through and starts nothing on demand.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
               QFile::encodeName(socket) +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    m_bus = std::make_unique<QProcess>();
    endWithThisProcess(*m_bus);
    m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(5000) || !m_bus->waitForReadyRead(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromUtf8(m_bus->readAllStandardError()));
        return false;
    }
    m_address = QString::fromUtf8(m_bus->readAllStandardOutput()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    if (kind == Kind::NoSecretService)
        return true;
    return startKeyring();
}

bool KeyringSession::startKeyring()
{
    stopProcess(m_keyring);
    m_keyring = std::make_unique<QProcess>();
    endWithThisProcess(*m_keyring);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    m_keyring->setProcessEnvironment(environment);
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                      QStringLiteral("--foreground"),
                      QStringLiteral("--control-directory=") + m_dir.filePath(QStringLiteral("run/keyring"))});
    if (!m_keyring->waitForStarted(5000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    m_keyring->write(kPassword);
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();
    // Ready once the Secret Service's default collection is there (the login keyring, unlocked).
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("keyring-session-check"));
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    while (!ready && clock.elapsed() < 10000 && m_keyring->state() == QProcess::Running) {
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), bus);
        const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        ready = alias.isValid() && alias.value().path() != u"/";
        if (!ready)
            QThread::msleep(50);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring-session-check"));
    if (!ready)
        m_error = QStringLiteral("the keyring did not come up: %1")
                      .arg(QString::fromUtf8(m_keyring->readAllStandardError().right(1000)));
    return ready;
}

bool KeyringSession::lock()
{
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid())
        return false;
    const QDBusMessage reply =
        service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace mstest
