#include "DovecotFixture.h"
#include "TestCertificates.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace mstest {

namespace {

constexpr int readyTimeoutMs = 10000;
constexpr int masterStopMs = 1500;
constexpr int stopTimeoutMs = 5000;
constexpr int killTimeoutMs = 2000;
constexpr int logTailLines = 40;
// Maildir file names start with a time stamp, and Dovecot numbers new messages by it; counting up
// from here keeps name order, stamp order and serving order the same.
constexpr qint64 firstStamp = 1700000000;

bool isRoot()
{
    return ::geteuid() == 0;
}

// Dovecot keeps messages with LF line ends and serves them with CR LF.
QByteArray storedForm(const QByteArray& message)
{
    QByteArray stored = message;
    stored.replace("\r\n", "\n");
    return stored;
}

qsizetype servedSize(const QByteArray& stored)
{
    qsizetype size = stored.size();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r'))
            ++size;
    }
    return size;
}

qint64 stampOf(const QString& fileName)
{
    return fileName.section(QLatin1Char('.'), 0, 0).toLongLong();
}

struct SystemAccount {
    QString user;
    QString group;
    uint uid = 0;
    uint gid = 0;
};

// As root, Dovecot refuses to run mail or login processes as uid 0, so they run as nobody; a
// normal user runs everything as itself.
bool systemAccount(SystemAccount* account)
{
    const passwd* pw = isRoot() ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    if (!pw)
        return false;
    account->user = QString::fromLocal8Bit(pw->pw_name);
    account->uid = pw->pw_uid;
    account->gid = isRoot() ? pw->pw_gid : ::getegid();
    const group* gr = ::getgrgid(account->gid);
    if (!gr)
        return false;
    account->group = QString::fromLocal8Bit(gr->gr_name);
    return true;
}

QList<pid_t> instanceProcesses(const QByteArray& titlePrefix)
{
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().startsWith(titlePrefix))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        if (close >= 0 && fields.mid(close + 2, 1) != "Z")
            pids.append(pid);
    }
    return pids;
}

} // namespace

DovecotFixture::DovecotFixture() = default;

DovecotFixture::~DovecotFixture()
{
    stop();
}

bool DovecotFixture::available()
{
    return !findSupportProgram(QStringLiteral("dovecot")).isEmpty() &&
           !findSupportProgram(QStringLiteral("openssl")).isEmpty();
}

QString DovecotFixture::defaultMechanisms(bool withTokens)
{
    return QStringLiteral("plain login scram-sha-1 scram-sha-256") +
           (withTokens ? QStringLiteral(" xoauth2 oauthbearer") : QString());
}

bool DovecotFixture::setMechanisms(const QString& mechanisms)
{
    m_mechanisms = mechanisms;
    if (!isRunning())
        return true;
    if (!writeConfig(m_stls))
        return false;
    ::kill(pid_t(m_process->processId()), SIGHUP);
    const QByteArray wanted =
        "SASL " + (m_mechanisms.isEmpty() ? defaultMechanisms(!m_tokenUrl.isEmpty()) : m_mechanisms).toUpper().toUtf8();
    QDeadlineTimer deadline(readyTimeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        seen = saslLine();
        if (seen == wanted)
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("after the reload, CAPA shows \"%1\" and not \"%2\"\n--- log tail ---\n%3")
                  .arg(QString::fromUtf8(seen), QString::fromUtf8(wanted), logTail());
    return false;
}

QByteArray DovecotFixture::saslLine() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_pop3Port);
    if (!socket.waitForConnected(1000))
        return {};
    QByteArray received;
    bool asked = false;
    while (socket.waitForReadyRead(1000)) {
        received += socket.readAll();
        if (!asked && received.contains('\n')) {
            socket.write("CAPA\r\n");
            asked = true;
        }
        if (asked && received.contains("\r\n.\r\n"))
            break;
    }
    socket.write("QUIT\r\n");
    socket.waitForBytesWritten(500);
    for (const QByteArray& line : received.split('\n'))
        if (line.startsWith("SASL "))
            return line.trimmed();
    return {};
}

bool DovecotFixture::start(const QList<DovecotUser>& users, Cert cert, bool stls)
{
    stop();
    m_dir.reset();
    m_homes.clear();
    m_error.clear();
    m_pop3Port = 0;
    m_pop3sPort = 0;
    m_stls = stls;
    if (!available()) {
        m_error = QStringLiteral("dovecot or openssl is not installed");
        return false;
    }
    if (!prepareFolder(users, cert, stls))
        return false;

    // Ports are free when chosen but may be taken before Dovecot binds them; one retry covers that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            QTcpServer plain;
            QTcpServer tls;
            if (!plain.listen(QHostAddress::LocalHost, 0) || (stls && !tls.listen(QHostAddress::LocalHost, 0))) {
                m_error = QStringLiteral("no free port on 127.0.0.1");
                return false;
            }
            m_pop3Port = plain.serverPort();
            m_pop3sPort = stls ? tls.serverPort() : 0;
        }
        if (!writeConfig(stls))
            return false;
        bool portClash = false;
        if (launch(stls, &portClash))
            return true;
        if (!portClash)
            break;
    }
    m_pop3Port = 0;
    m_pop3sPort = 0;
    return false;
}

bool DovecotFixture::prepareFolder(const QList<DovecotUser>& users, Cert cert, bool stls)
{
    SystemAccount account;
    if (!systemAccount(&account)) {
        m_error = QStringLiteral("cannot look up the system user for Dovecot's processes");
        return false;
    }
    m_systemUser = account.user;
    m_systemGroup = account.group;
    m_mailUid = account.uid;
    m_mailGid = account.gid;

    // Under /tmp and world-traversable: as root, the mail processes run as nobody and must reach
    // the maildirs.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/mstest-dovecot-XXXXXX"));
    if (!m_dir->isValid() || !QFile::setPermissions(m_dir->path(), kDirPermissions)) {
        m_error = QStringLiteral("cannot create a folder under /tmp");
        return false;
    }
    m_instance = QStringLiteral("mstest-") + QFileInfo(m_dir->path()).fileName().section(QLatin1Char('-'), -1);
    const QString dir = m_dir->path();
    if (!makeSupportDir(dir + QStringLiteral("/run")) || !makeSupportDir(dir + QStringLiteral("/state")) ||
        !makeSupportDir(dir + QStringLiteral("/mail"))) {
        m_error = QStringLiteral("cannot create folders in ") + dir;
        return false;
    }

    QByteArray passwd;
    for (const DovecotUser& user : users) {
        if (user.name.isEmpty() || user.name.contains(QLatin1Char(':')) || user.name.contains(QLatin1Char('\n')) ||
            m_homes.contains(user.name)) {
            m_error = QStringLiteral("bad or repeated user name: ") + user.name;
            return false;
        }
        const QString home = QStringLiteral("%1/mail/u%2").arg(dir).arg(m_homes.size());
        m_homes.insert(user.name, home);
        // PLAIN.b64 lets a password hold any bytes, ':' included, in the passwd-file.
        passwd += user.name.toUtf8() + ":{PLAIN.b64}" + user.password.toUtf8().toBase64() + ':' +
                  QByteArray::number(m_mailUid) + ':' + QByteArray::number(m_mailGid) + "::" + home.toUtf8() + "::\n";
        const QString maildir = home + QStringLiteral("/Maildir");
        for (const QString& path : {home, maildir, maildir + QStringLiteral("/cur"), maildir + QStringLiteral("/new"),
                                    maildir + QStringLiteral("/tmp")}) {
            if (!makeSupportDir(path) ||
                (isRoot() && ::chown(QFile::encodeName(path).constData(), m_mailUid, m_mailGid) != 0)) {
                m_error = QStringLiteral("cannot create ") + path + QStringLiteral(" for ") + m_systemUser;
                return false;
            }
        }
        setMessages(user.name, user.messages);
    }
    if (!writeSupportFile(dir + QStringLiteral("/passwd"), passwd, kPublicFile)) {
        m_error = QStringLiteral("cannot write the passwd-file");
        return false;
    }
    if (stls)
        m_error = makeTestCertificates(dir, cert);
    return m_error.isEmpty();
}

bool DovecotFixture::writeConfig(bool stls)
{
    const QString dir = m_dir->path();
    QString config = QStringLiteral(R"(instance_name = %1
base_dir = %2/run
state_dir = %2/state
log_path = %2/dovecot.log
protocols = pop3
listen = 127.0.0.1
login_greeting = Dovecot %1 ready.
default_internal_user = %3
default_internal_group = %4
default_login_user = %3
first_valid_uid = %5
last_valid_uid = %5
first_valid_gid = %6
last_valid_gid = %6
mail_location = maildir:~/Maildir
auth_username_format = %u
auth_username_chars =
auth_verbose = yes
auth_failure_delay = 0
mail_max_userip_connections = 100
auth_mechanisms = %9
# Each passdb serves its own mechanisms: a password never passes for a token, nor a token for a
# password (USER/PASS counts as PLAIN).
passdb {
  driver = passwd-file
  args = %2/passwd
  mechanisms = plain login scram-sha-1 scram-sha-256
}
%10userdb {
  driver = passwd-file
  args = %2/passwd
}
service pop3-login {
  chroot =
  service_count = 0
  process_min_avail = 1
  inet_listener pop3 {
    address = 127.0.0.1
    port = %7
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = %8
    ssl = yes
  }
}
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service ipc {
  chroot =
}
service old-stats {
  chroot =
}
service aggregator {
  chroot =
}
)")
                         .arg(m_instance, dir, m_systemUser, m_systemGroup)
                         .arg(m_mailUid)
                         .arg(m_mailGid)
                         .arg(m_pop3Port)
                         .arg(m_pop3sPort)
                         .arg(m_mechanisms.isEmpty() ? defaultMechanisms(!m_tokenUrl.isEmpty()) : m_mechanisms,
                              m_tokenUrl.isEmpty() ? QString()
                                                   : QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = "
                                                                    "xoauth2 oauthbearer\n  args = %1/oauth2.conf\n}\n")
                                                         .arg(dir));
    if (stls)
        config += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2/server.key\n").arg(serverCertFile(), dir);
    else
        config += QStringLiteral("ssl = no\n");
    // The oauth2 passdb's own file, with its own key names. username_format keeps the case of
    // names, as the passwd-file does; 2.3 checks neither "exp" nor a missing "active", so the
    // endpoint answers "active" always.
    const QString oauth2 = QStringLiteral("introspection_mode = post\nintrospection_url = %1\nusername_attribute = "
                                          "%2\nusername_format = %u\nactive_attribute = active\nactive_value = "
                                          "true\ntimeout_msecs = 2000\n")
                               .arg(m_tokenUrl, m_tokenUserAttribute);
    if (!m_tokenUrl.isEmpty() &&
        !writeSupportFile(dir + QStringLiteral("/oauth2.conf"), oauth2.toUtf8(), kPublicFile)) {
        m_error = QStringLiteral("cannot write the oauth2 passdb's file");
        return false;
    }
    if (!writeSupportFile(dir + QStringLiteral("/dovecot.conf"), config.toUtf8(), kPublicFile)) {
        m_error = QStringLiteral("cannot write the Dovecot configuration");
        return false;
    }
    return true;
}

bool DovecotFixture::launch(bool stls, bool* portClash)
{
    const QString dir = m_dir->path();
    // A retry starts with a fresh log so that the old attempt's errors do not count again.
    QFile::remove(dir + QStringLiteral("/dovecot.log"));
    QFile::remove(dir + QStringLiteral("/dovecot.stderr"));
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(findSupportProgram(QStringLiteral("dovecot")));
    m_process->setArguments({QStringLiteral("-F"), QStringLiteral("-c"), dir + QStringLiteral("/dovecot.conf")});
    m_process->setWorkingDirectory(dir);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(dir + QStringLiteral("/dovecot.stderr"), QIODevice::Append);
    m_process->setStandardErrorFile(dir + QStringLiteral("/dovecot.stderr"), QIODevice::Append);
    // Should the test program die without cleaning up, Dovecot shuts down instead of lingering.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(readyTimeoutMs)) {
        m_error = QStringLiteral("cannot run dovecot: ") + m_process->errorString();
        return false;
    }
    if (waitReady(stls))
        return true;
    stop();
    const QString log = logText();
    *portClash = log.contains(QLatin1String("Address already in use"));
    m_error = QStringLiteral("Dovecot did not come up on ports %1/%2 (%3)\n--- log tail ---\n%4")
                  .arg(m_pop3Port)
                  .arg(m_pop3sPort)
                  .arg(m_error, logTail());
    return false;
}

bool DovecotFixture::waitReady(bool stls)
{
    // The master listens before its login processes exist, so a bare connect proves little: wait
    // for this instance's own greeting, which also rules out another server on a reused port.
    const QByteArray greeting = "+OK Dovecot " + m_instance.toUtf8() + " ready.";
    QDeadlineTimer deadline(readyTimeoutMs);
    bool greeted = false;
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("dovecot exited with code %1").arg(m_process->exitCode());
            return false;
        }
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000));
        if (!greeted) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_pop3Port);
            if (socket.waitForConnected(slice)) {
                QByteArray line;
                while (!line.contains('\n') && socket.waitForReadyRead(slice))
                    line += socket.readAll();
                greeted = line.startsWith(greeting);
                if (greeted) {
                    socket.write("QUIT\r\n");
                    socket.waitForBytesWritten(slice);
                }
            }
        }
        if (greeted) {
            if (!stls)
                return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_pop3sPort);
            if (socket.waitForConnected(slice))
                return true;
        }
        // Also the pause: without an event loop, QProcess notices an exit only in a waitFor call.
        m_process->waitForFinished(20);
    }
    m_error = greeted ? QStringLiteral("the TLS port never accepted") : QStringLiteral("no greeting in time");
    return false;
}

void DovecotFixture::stop()
{
    if (!m_process)
        return;
    if (isRunning()) {
        m_process->terminate();
        // The master needs a little over 1 s. A child caught starting up keeps retrying the config
        // socket the master has already closed, and the master waits for it: nudge the children.
        if (!m_process->waitForFinished(masterStopMs)) {
            signalInstance(SIGTERM);
            if (!m_process->waitForFinished(stopTimeoutMs)) {
                m_process->kill();
                m_process->waitForFinished(killTimeoutMs);
            }
        }
    }
    m_process.reset();
    killLeftovers();
}

int DovecotFixture::signalInstance(int signal) const
{
    const QList<pid_t> pids = instanceProcesses("dovecot-" + m_instance.toUtf8() + '/');
    for (pid_t pid : pids)
        ::kill(pid, signal);
    return int(pids.size());
}

void DovecotFixture::killLeftovers()
{
    // Most of Dovecot's processes end with the master, but a pop3 process whose client is still
    // connected outlives it (shutdown_clients notwithstanding), and so do the log and stats
    // processes it holds open. They are orphans by then; find them by the instance's titles.
    if (signalInstance(SIGTERM) == 0)
        return;
    QDeadlineTimer grace(500);
    QDeadlineTimer deadline(killTimeoutMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(20);
        if (signalInstance(grace.hasExpired() ? SIGKILL : 0) == 0)
            return;
    }
}

bool DovecotFixture::isRunning() const
{
    if (!m_process)
        return false;
    m_process->waitForFinished(0);
    return m_process->state() != QProcess::NotRunning;
}

qint64 DovecotFixture::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

QString DovecotFixture::caFile() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/ca.pem") : QString();
}

QString DovecotFixture::serverCertFile() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/server.pem") : QString();
}

QString DovecotFixture::folder() const
{
    return m_dir ? m_dir->path() : QString();
}

QString DovecotFixture::readAll(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString DovecotFixture::logText() const
{
    if (!m_dir)
        return {};
    return readAll(m_dir->path() + QStringLiteral("/dovecot.stderr")) +
           readAll(m_dir->path() + QStringLiteral("/dovecot.log"));
}

QString DovecotFixture::logTail() const
{
    const QStringList lines = logText().split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - logTailLines)).join(QLatin1Char('\n'));
}

QString DovecotFixture::maildir(const QString& user) const
{
    const auto it = m_homes.constFind(user);
    return it == m_homes.constEnd() ? QString() : *it + QStringLiteral("/Maildir");
}

QList<QByteArray> DovecotFixture::messages(const QString& user) const
{
    const QString root = maildir(user);
    if (root.isEmpty())
        return {};
    QFileInfoList files;
    for (const QString& sub : {QStringLiteral("/new"), QStringLiteral("/cur")})
        files += QDir(root + sub).entryInfoList(QDir::Files);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return stampOf(a.fileName()) < stampOf(b.fileName()); });
    QList<QByteArray> result;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            result.append(file.readAll());
    }
    return result;
}

void DovecotFixture::setMessages(const QString& user, const QList<QByteArray>& messages)
{
    const QString root = maildir(user);
    if (root.isEmpty()) {
        qWarning("DovecotFixture::setMessages: unknown user %s", qPrintable(user));
        return;
    }
    for (const QString& sub : {QStringLiteral("/new"), QStringLiteral("/cur"), QStringLiteral("/tmp")}) {
        const QFileInfoList files = QDir(root + sub).entryInfoList(QDir::Files);
        for (const QFileInfo& info : files)
            QFile::remove(info.filePath());
    }
    for (const QByteArray& message : messages) {
        const QByteArray stored = storedForm(message);
        const int number = m_nextMessage++;
        // S= and W= give Dovecot the stored and the CR LF size without reading the file; ":2," puts
        // it straight into cur/ with no flags.
        const QString base = QStringLiteral("%1.M%2P%3.mstest,S=%4,W=%5")
                                 .arg(firstStamp + number)
                                 .arg(number)
                                 .arg(::getpid())
                                 .arg(stored.size())
                                 .arg(servedSize(stored));
        const QString tmpPath = root + QStringLiteral("/tmp/") + base;
        if (!writeSupportFile(tmpPath, stored, kPublicFile)) {
            qWarning("DovecotFixture::setMessages: cannot write %s", qPrintable(tmpPath));
            continue;
        }
        if (isRoot())
            (void)::chown(QFile::encodeName(tmpPath).constData(), m_mailUid, m_mailGid);
        QFile::rename(tmpPath, root + QStringLiteral("/cur/") + base + QStringLiteral(":2,"));
    }
}

} // namespace mstest
