// Secrets and access between real processes: the account store and its temporary file are never
// open to other users while Ledgrin saves, a store that is a link or another user's is neither read
// nor changed, no password stands on any command line while the tester is launched and accounts
// are handed over, another user ("nobody") cannot talk to the single-instance or hand-over sockets
// nor take the runtime folder's fallback (and a program whose folder was taken says so in its
// window), no socket of the suite is in the abstract namespace, and a socket left by a killed
// program is taken over at the next start. During logins to a real Dovecot with each mechanism
// (SCRAM-SHA-256, SCRAM-SHA-1, PLAIN, OAUTHBEARER, XOAUTH2), the password, the tokens and what
// password commands print stand on no command line, in no environment, in no file of the program
// folder or the runtime folder, and in nothing the programs write to the terminal. During sign-ins
// in Ledgrin (the tests' authorization server, its browser started as the desktop's opener, GNOME
// Keyring on a private D-Bus session), a password moved into the keyring, and logins with both by
// test launches and by a tool that BACK handed the account to, the states, codes, PKCE verifiers,
// access and refresh tokens that the server saw and issued, and the password, stand there neither,
// nor in a window's texts; BACK and the test launch carry the keyring marker.
//
// MAILSHELL_SECRETS_ROUNDS sets the saves, test launches and hand-overs (default 100; the long run
// uses more); the logins and sign-ins are one in a hundred of that, at least one. The "nobody" cases need root and
// setpriv; without them they are skipped.
#include "AuthServer.h"
#include "CommandScript.h"
#include "DovecotFixture.h"
#include "KeyringSession.h"
#include "LedgrinManager.h"
#include "LedgrinWindow.h"
#include "PindleWindow.h"
#include "Probe.h"
#include "ProgramFolder.h"
#include "TokenEndpoint.h"
#include "WindowTexts.h"
#include "core/ipc/AccountHandOver.h"
#include "core/ipc/RuntimeFolder.h"
#include "core/pop/LoginSecret.h"
#include "core/text/QuotedRecord.h"
#include "signin/AccountSecrets.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

using namespace mailshell;
using namespace mstest::processes;
using mstest::ProgramFolder;

namespace {

int rounds()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("MAILSHELL_SECRETS_ROUNDS", &ok);
    return ok && value > 0 ? value : 100;
}

const QString kSingleInstanceSocket = QStringLiteral("test Connection.sock");

bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isStoreName(const QString& name)
{
    return name == QLatin1String("POP3.ini") || name.startsWith(QLatin1String(".POP3.ini."));
}

// Another local user: "nobody", reached through setpriv, when this test runs as root.
struct OtherUser {
    QString setpriv;
    uid_t uid = 0;
    gid_t gid = 0;
    QString why; // empty when usable

    OtherUser()
    {
        const passwd* entry = ::getpwnam("nobody");
        setpriv = QStandardPaths::findExecutable("setpriv");
        if (::getuid() != 0)
            why = "not root: cannot act as another user";
        else if (!entry)
            why = "no user nobody";
        else if (setpriv.isEmpty())
            why = "no setpriv";
        if (!why.isEmpty())
            return;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        QProcess trial;
        trial.start(setpriv, arguments({"/bin/true"}));
        if (!trial.waitForFinished(5000) || trial.exitCode() != 0)
            why = "setpriv cannot switch to nobody here";
    }
    QStringList arguments(const QStringList& command) const
    {
        return QStringList{QString("--reuid=%1").arg(uid), QString("--regid=%1").arg(gid), "--clear-groups", "--"} +
               command;
    }
    // Runs the prober as the other user (or as this one) and returns what it printed.
    QString run(const QString& prober, const QStringList& words, bool asOther = true) const
    {
        QProcess process;
        if (asOther)
            process.start(setpriv, arguments(QStringList{prober} + words));
        else
            process.start(prober, words);
        process.waitForFinished(10000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    // Starts the prober as the other user without waiting.
    std::unique_ptr<QProcess> start(const QString& prober, const QStringList& words) const
    {
        auto process = std::make_unique<QProcess>();
        process->start(setpriv, arguments(QStringList{prober} + words));
        process->waitForStarted(5000);
        return process;
    }
};

// The prober where the other user can run it: beside the folders under test, in a folder that
// others may enter.
QString placeProber(const QString& folder)
{
    const QString path = QDir(folder).filePath("secret_prober");
    QFile::remove(path);
    QFile::copy(QStringLiteral(SECRET_PROBER), path);
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

void openToOthers(const QString& path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The inode numbers of the sockets a process holds.
QSet<QByteArray> socketInodes(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        static const QRegularExpression socket("socket:\\[(\\d+)\\]");
        const QRegularExpressionMatch match = socket.match(target);
        if (match.hasMatch())
            inodes << match.captured(1).toLatin1();
    }
    return inodes;
}

// The Unix sockets of the given processes as /proc/net/unix lists them: those named by a path, and
// those in the abstract namespace (their names, "@..."). Unnamed ones (socket pairs, the client
// end of a connection) are neither.
struct UnixSockets {
    int named = 0;
    QStringList abstract;
};

UnixSockets unixSocketsOf(const QList<qint64>& pids)
{
    QSet<QByteArray> inodes;
    for (qint64 pid : pids)
        inodes += socketInodes(pid);
    UnixSockets found;
    QFile table("/proc/net/unix");
    if (!table.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 7 || !inodes.contains(fields[6]))
            continue;
        if (fields.size() >= 8 && fields[7].startsWith('@'))
            found.abstract << QString::fromLocal8Bit(fields[7]);
        else if (fields.size() >= 8)
            ++found.named;
    }
    return found;
}

// The ways a secret may stand among a process's words: as it is, and with its blanks as the
// separators of words.
std::vector<std::string> lookedForms(const QList<QByteArray>& secrets)
{
    std::vector<std::string> looked;
    for (const QByteArray& secret : secrets) {
        looked.push_back(secret.toStdString());
        looked.push_back(QByteArray(secret).replace(' ', '\0').toStdString());
    }
    return looked;
}

// Scans every process's command line (and, when asked, its environment) for the secrets once a
// millisecond, until stopped. A whole scan of /proc takes about 2 ms on a busy machine, so the
// processes are shared among a few threads, each scanning its share on every tick. Asked to keep
// what it saw, it also keeps every distinct command line, and every distinct environment of the
// processes that this test started (those that carry its runtime folder's variable), so that
// secrets that are only known afterwards (the tokens a server issued) can be looked for in them
// (holding()).
class CommandLineWatch {
public:
    static constexpr int kThreads = 8;
    enum class Keep { Nothing, Seen };

    CommandLineWatch(const QList<QByteArray>& secrets, const QString& programFolder, bool environments = false,
                     Keep keep = Keep::Nothing)
        : m_programFolder(QFile::encodeName(programFolder).toStdString())
        , m_environments(environments)
        , m_keep(keep == Keep::Seen)
        , m_mark("XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR").toStdString() + '\0')
        , m_looked(lookedForms(secrets))
    {
        for (int share = 0; share < kThreads; ++share)
            m_threads.emplace_back([this, share] { watch(share); });
    }
    ~CommandLineWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    // Rounds of scanning: each looked at every process once.
    qint64 scans() const { return m_firstShareRounds; }
    // Scans of a share that found a program of the folder running.
    qint64 scansSeeingPrograms() const { return m_seeing; }
    // The mean and longest time between two scans of a process, in ms.
    double meanGapMs() const { return scans() > 1 ? double(m_elapsedUs) / 1000.0 / double(scans() - 1) : 0; }
    double longestGapMs() const { return double(m_longestGapUs) / 1000.0; }
    QStringList found() const
    {
        std::lock_guard guard(m_mutex);
        return m_found;
    }
    // Once stopped: the command lines and environments kept that hold one of `secrets`.
    QStringList holding(const QList<QByteArray>& secrets) const
    {
        const std::vector<std::string> looked = lookedForms(secrets);
        QStringList holding;
        std::lock_guard guard(m_mutex);
        for (const auto& [words, where] : m_seen)
            for (const std::string& secret : looked)
                if (words.find(secret) != std::string::npos)
                    holding << QString::fromStdString(where) + ": " +
                                   QString::fromLocal8Bit(QByteArray::fromStdString(words).replace('\0', ' '));
        return holding;
    }
    // Once stopped: how many distinct command lines and environments were kept.
    qint64 seenCount() const
    {
        std::lock_guard guard(m_mutex);
        return qint64(m_seen.size());
    }

private:
    void watch(int share)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point begin = Clock::now();
        Clock::time_point tick = begin, last = begin;
        std::string words(64 * 1024, '\0');
        std::unordered_map<std::string, std::string> seen; // words -> "pid file"
        std::unordered_map<long, std::string> lastCommandLine;
        while (!m_stop) {
            bool seeing = false;
            if (DIR* proc = ::opendir("/proc")) {
                while (const dirent* entry = ::readdir(proc)) {
                    char* end = nullptr;
                    const long pid = std::strtol(entry->d_name, &end, 10);
                    if (*end != '\0' || pid <= 0 || pid % kThreads != share)
                        continue;
                    for (const char* file : {"cmdline", "environ"}) {
                        if (file[0] == 'e' && !m_environments && !m_keep)
                            break;
                        const std::string path = "/proc/" + std::string(entry->d_name) + '/' + file;
                        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd < 0)
                            continue;
                        const ssize_t got = ::read(fd, words.data(), words.size());
                        ::close(fd);
                        if (got <= 0)
                            continue;
                        const std::string_view line(words.data(), size_t(got));
                        if (file[0] == 'c')
                            seeing |= line.substr(0, m_programFolder.size()) == m_programFolder;
                        if (m_keep)
                            keep(seen, lastCommandLine, pid, file, line);
                        if (file[0] == 'e' && !m_environments)
                            continue;
                        for (const std::string& secret : m_looked) {
                            if (line.find(secret) != std::string_view::npos) {
                                std::lock_guard guard(m_mutex);
                                m_found << QString("%1 %2: %3")
                                               .arg(pid)
                                               .arg(file)
                                               .arg(QString::fromLocal8Bit(
                                                   QByteArray(line.data(), qsizetype(line.size())).replace('\0', ' ')));
                            }
                        }
                    }
                }
                ::closedir(proc);
            }
            const Clock::time_point now = Clock::now();
            const qint64 gapUs = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
            last = now;
            if (m_rounds >= kThreads)
                m_longestGapUs = std::max<qint64>(m_longestGapUs, gapUs);
            ++m_rounds;
            m_seeing += seeing;
            if (share == 0) {
                ++m_firstShareRounds;
                m_elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(now - begin).count();
            }
            tick += std::chrono::milliseconds(1);
            if (tick > now)
                std::this_thread::sleep_until(tick);
            else
                tick = now;
        }
        std::lock_guard guard(m_mutex);
        m_seen.merge(seen);
    }

    void keep(std::unordered_map<std::string, std::string>& seen, std::unordered_map<long, std::string>& last, long pid,
              const char* file, std::string_view line)
    {
        if (file[0] == 'c') {
            // Most command lines stay as they were from one scan to the next.
            std::string& before = last[pid];
            if (before == line)
                return;
            before = line;
        } else if (line.find(m_mark) == std::string_view::npos) {
            return;
        }
        seen.try_emplace(std::string(line), std::to_string(pid) + ' ' + file);
    }

    const std::string m_programFolder;
    const bool m_environments;
    const bool m_keep;
    const std::string m_mark; // the runtime folder's variable, as the environments of our processes hold it
    const std::vector<std::string> m_looked;
    std::unordered_map<std::string, std::string> m_seen;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_rounds{0}, m_firstShareRounds{0}, m_seeing{0}, m_elapsedUs{0}, m_longestGapUs{0};
    mutable std::mutex m_mutex;
    QStringList m_found;
    std::vector<std::thread> m_threads;
};

// The store's files in a folder, sampled at every change the kernel reports (inotify) and by a
// polling thread, until stopped: how many samples, which modes, and which samples were open to
// others.
class ModeWatch {
public:
    explicit ModeWatch(QString folder)
        : m_folder(std::move(folder))
    {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(),
                            IN_CREATE | IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO);
        m_events = std::thread([this] { onEvents(); });
        m_polling = std::thread([this] { poll(); });
    }
    ~ModeWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_events.joinable())
            m_events.join();
        if (m_polling.joinable())
            m_polling.join();
        if (m_inotify >= 0)
            ::close(m_inotify);
        m_inotify = -1;
    }
    qint64 eventSamples() const { return m_eventSamples; }
    qint64 pollSamples() const { return m_pollSamples; }
    QStringList openToOthers() const
    {
        std::lock_guard guard(m_mutex);
        return m_open;
    }
    QSet<QString> names() const
    {
        std::lock_guard guard(m_mutex);
        return m_names;
    }
    QSet<int> modes() const
    {
        std::lock_guard guard(m_mutex);
        return m_modes;
    }

private:
    void sample(const QString& name, std::atomic<qint64>& count)
    {
        struct stat info {};
        if (::lstat(QFile::encodeName(m_folder + u'/' + name).constData(), &info) != 0)
            return; // renamed or removed meanwhile
        ++count;
        std::lock_guard guard(m_mutex);
        m_names << (name.startsWith('.') ? QString(".POP3.ini.*") : name);
        m_modes << int(info.st_mode & 07777);
        if (info.st_mode & 077)
            m_open << QString("%1 mode %2").arg(name).arg(info.st_mode & 07777, 4, 8, QChar('0'));
    }
    void onEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!m_stop) {
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && isStoreName(QString::fromLocal8Bit(event->name)))
                    sample(QString::fromLocal8Bit(event->name), m_eventSamples);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    void poll()
    {
        while (!m_stop) {
            for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (isStoreName(name))
                    sample(name, m_pollSamples);
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // the machine is shared
        }
    }

    const QString m_folder;
    int m_inotify = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_eventSamples{0}, m_pollSamples{0};
    mutable std::mutex m_mutex;
    QStringList m_open;
    QSet<QString> m_names;
    QSet<int> m_modes;
    std::thread m_events, m_polling;
};

struct Account {
    QByteArray nick, server, user, password, port;
    HostTexts texts() const
    {
        return {QString::fromUtf8(server), QString::fromUtf8(user), QString::fromUtf8(password),
                QString::fromUtf8(port)};
    }
};

// Accounts with passwords of several shapes (blanks, non-ASCII, a leading dash), on servers that
// stay on this machine.
QList<Account> accounts()
{
    return {
        {"One", "127.0.0.1", "anna", "Sx-pass-one-7731", "1"},
        {"Two", "127.0.0.1", "bert", "Sx pass with blanks 8842", "1/stls"},
        {"Three", "127.0.0.1", "cora", "--Sx-dash-9953", "1/tls"},
        {"Four", "127.0.0.1", "dora", "Sx-\xc3\xa9t\xc3\xa9-1064", "1"},
    };
}

QByteArray storeBytes(const QList<Account>& list)
{
    QByteArray bytes;
    int seq = 10;
    for (const Account& a : list)
        bytes += formatRecord({QByteArray::number(seq++), a.nick, "", a.server, a.user, a.password, a.port});
    return bytes;
}

QList<QByteArray> passwords(const QList<Account>& list)
{
    QList<QByteArray> out;
    for (const Account& a : list)
        out << a.password;
    return out;
}

} // namespace

class TstSecrets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void storeNeverOpenToOthers();
    void noPasswordOnAnyCommandLine();
    void noSecretOutsideDuringLogins();
    void noSecretOutsideDuringSignIns();
    void otherUserCannotUseTheSockets_data();
    void otherUserCannotUseTheSockets();
    void staleSocketsTakenOver_data();
    void staleSocketsTakenOver();
    void foreignStoreRefused_data();
    void foreignStoreRefused();
    void runtimeFolderFallback_data();
    void runtimeFolderFallback();

private:
    // The keyring on a private D-Bus session, for the sign-ins; every program started here meets
    // that session, never the user's own.
    mstest::KeyringSession m_keyring;
    QString m_noKeyring; // why there is none, when there is none
};

void TstSecrets::initTestCase()
{
    // Before anything here uses D-Bus: Qt keeps the first session bus it meets.
    if (mstest::KeyringSession::available(&m_noKeyring) && !m_keyring.start(mstest::KeyringSession::Kind::Keyring))
        m_noKeyring = m_keyring.errorText();
}

void TstSecrets::storeNeverOpenToOthers()
{
    // A program folder that others may read, as an installed one is: the store's own mode is all
    // that keeps it.
    QTemporaryDir root;
    const QString folder = root.filePath("bin");
    QVERIFY(QDir().mkpath(folder));
    openToOthers(root.path(), 0755);
    openToOthers(folder, 0755);
    const OtherUser other;
    std::unique_ptr<QProcess> reader;
    const QString stop = root.filePath("stop");
    if (other.why.isEmpty())
        reader = other.start(placeProber(root.path()), {"read", folder, stop});

    ModeWatch watch(folder);
    ledgrin::LedgrinWindow window(folder);
    window.Load();
    QList<Account> list = accounts();
    const int saves = rounds();
    for (int i = 0; i < saves; ++i) {
        // A new password in every save, and a store that grows now and then.
        list[i % list.size()].password = "Sv-" + QByteArray::number(i) + "-secret";
        if (i % 10 == 9)
            list << Account{"More", "127.0.0.1", "more", "Sv-more-" + QByteArray::number(i), "1"};
        mailshell::GridModel& cells = window.MSFlexGrid1->cells();
        while (cells.rowCount() - 1 < list.size())
            ledgrin::appendBlankRow(cells);
        for (int r = 0; r < list.size(); ++r) {
            const Account& a = list[r];
            ledgrin::setRowRecord(cells, r + 1,
                                  {QByteArray::number(10 + r), a.nick, "", a.server, a.user, a.password, a.port});
        }
        window.Save();
        QCOMPARE(window.statusText(), QString());
    }
    QFile finish(stop);
    QVERIFY(finish.open(QIODevice::WriteOnly));
    finish.close();
    watch.stop();
    QString readerSaw = "skipped: " + other.why;
    if (reader) {
        QVERIFY(reader->waitForFinished(10000));
        readerSaw = QString::fromLocal8Bit(reader->readAllStandardOutput()).trimmed();
        QVERIFY2(readerSaw.contains(QRegularExpression("^tries [1-9]\\d* opened 0$")), qPrintable(readerSaw));
    }
    QStringList modes;
    for (int mode : watch.modes())
        modes << QString::number(mode, 8);
    qInfo("saves %d; samples: %lld at inotify events, %lld by polling; names %s; modes %s; nobody: %s", saves,
          watch.eventSamples(), watch.pollSamples(), qPrintable(QStringList(watch.names().values()).join(", ")),
          qPrintable(modes.join(", ")), qPrintable(readerSaw));
    QVERIFY2(watch.openToOthers().isEmpty(), qPrintable(watch.openToOthers().join("\n")));
    QVERIFY(watch.names().contains(".POP3.ini.*")); // the temporary files were seen, too
    QVERIFY(watch.eventSamples() >= saves);
    QCOMPARE(modeOf(QDir(folder).filePath("POP3.ini")), mode_t(0600));
}

void TstSecrets::noPasswordOnAnyCommandLine()
{
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    const QList<Account> list = accounts();
    mstest::LedgrinManager manager(folder, storeBytes(list));
    QVERIFY(manager.ok());
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    const QString probe = folder.path("probe");
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(probe));
    CommandLineWatch watch(passwords(list), folder.binDir().path());
    UnixSockets sockets;
    const auto lookAtSockets = [&sockets](const QList<qint64>& pids) {
        const UnixSockets seen = unixSocketsOf(pids);
        sockets.named += seen.named;
        sockets.abstract += seen.abstract;
    };

    // Test launches: the tester runs on each account in turn and is closed once it has started.
    const QString tester = folder.binDir().filePath("Pindle");
    const int launches = rounds();
    int started = 0;
    QStringList environmentsHolding;
    int testerEnvironmentsRead = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        const QList<qint64> testers = processesOf(tester);
        if (testers.size() != 1 || mstest::probeReports(probe, "start").size() <= started)
            return;
        ++started;
        lookAtSockets(testers);
        // The tester took the password out of its environment as it started; this process never
        // had it in its own.
        for (const qint64 pid : {testers.first(), QCoreApplication::applicationPid()}) {
            const QByteArray environment = procFile(pid, "environ");
            testerEnvironmentsRead +=
                pid != QCoreApplication::applicationPid() && environment.contains("MAILSHELL_PROBE_FILE=");
            for (const QByteArray& secret : passwords(list))
                if (environment.contains(secret))
                    environmentsHolding << QString("%1 (%2)").arg(pid).arg(QString::fromUtf8(secret));
        }
        ::kill(pid_t(testers.first()), SIGTERM);
    });
    closer.start(5);
    for (int i = 0; i < launches; ++i) {
        const Account& a = list[i % list.size()];
        const LaunchResult result = launchTester(a.texts());
        QVERIFY2(result.started, qPrintable(result.error));
        QCOMPARE(started, i + 1);
        const mstest::ProbeReport shown = mstest::probeReports(probe, "start").last();
        QCOMPARE(shown["txt_Psw"], QString(a.texts().password.size(), u'*'));
    }
    closer.stop();

    // Hand-overs: a mail tool's account button starts the manager, whose BACK sends one account
    // after another into the tool's Host boxes; the manager is started anew every ten.
    pindle::PindleWindow tool;
    const int handOvers = rounds();
    for (int i = 0; i < handOvers; ++i) {
        if (i % 10 == 0) {
            if (i > 0)
                QVERIFY(manager.quit());
            QVERIFY(manager.clearCommands());
            QTest::mouseClick(tool.cmd_MGR, Qt::LeftButton);
            QVERIFY(manager.waitReady());
            lookAtSockets({manager.pid(), QCoreApplication::applicationPid()});
        }
        const int row = 1 + i % int(list.size());
        const QString select = QString("select %1 2 %1 6").arg(row);
        QCOMPARE(manager.send(select), "done " + select);
        QCOMPARE(manager.send("click cmd_BACK"), QString("done click cmd_BACK"));
        QCOMPARE(tool.hostTexts(), list[row - 1].texts());
    }
    QVERIFY(manager.quit());
    qunsetenv("MAILSHELL_PROBE_FILE");
    watch.stop();

    qInfo("test launches %d, hand-overs %d; command-line scans %lld (one every %.2f ms, longest gap %.2f ms), "
          "%lld of them while a "
          "program of the folder ran; passwords found %lld; in a started tester's environment %lld; Unix sockets "
          "of the programs: %d named by a path, %lld in the abstract namespace",
          launches, handOvers, watch.scans(), watch.meanGapMs(), watch.longestGapMs(), watch.scansSeeingPrograms(),
          qint64(watch.found().size()), qint64(environmentsHolding.size()), sockets.named,
          qint64(sockets.abstract.size()));
    QVERIFY2(environmentsHolding.isEmpty(), qPrintable(environmentsHolding.join(u'\n')));
    QCOMPARE(testerEnvironmentsRead, launches); // each was looked at indeed
    QVERIFY2(watch.found().isEmpty(), qPrintable(watch.found().join(u'\n')));
    QVERIFY(watch.scansSeeingPrograms() > 0);
    QVERIFY2(sockets.abstract.isEmpty(), qPrintable(sockets.abstract.join(u'\n')));
    QVERIFY(sockets.named > 0);
}

// The folders whose files must hold no secret: the program folder with the test's files beside it
// (the probe file, what the programs wrote to the terminal, the driver's answers) and the runtime
// folder that the programs used.
QStringList searchedFolders(const ProgramFolder& folder)
{
    return {folder.path({}), runtimeFolder(nullptr)};
}

// Every file below the folders whose bytes hold one of the secrets.
QStringList filesHolding(const QStringList& folders, const QList<QByteArray>& secrets)
{
    QStringList holding;
    for (const QString& folder : folders) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (const QByteArray& secret : secrets)
                if (bytes.contains(secret))
                    holding << file.fileName() + " (" + QString::fromUtf8(secret) + ')';
        }
    }
    return holding;
}

// The texts that hold one of the secrets.
QStringList textsHolding(const QSet<QString>& texts, const QList<QByteArray>& secrets)
{
    QStringList holding;
    for (const QString& text : texts)
        for (const QByteArray& secret : secrets)
            if (text.contains(QString::fromUtf8(secret)))
                holding << text;
    return holding;
}

// What this process and the programs it starts write to the terminal, caught in a file while it
// lives.
class TerminalCapture {
public:
    explicit TerminalCapture(const QString& path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_out = ::dup(1);
        m_err = ::dup(2);
        ::dup2(m_file, 1);
        ::dup2(m_file, 2);
    }
    ~TerminalCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        // A failure inside was told into the file: it is told again where it can be read.
        if (QTest::currentTestFailed()) {
            char buffer[4096];
            ::lseek(m_file, 0, SEEK_SET);
            for (ssize_t got; (got = ::read(m_file, buffer, sizeof buffer)) > 0;)
                (void)!::write(2, buffer, size_t(got));
        }
        for (const int fd : {m_out, m_err, m_file})
            ::close(fd);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

private:
    int m_file = -1, m_out = -1, m_err = -1;
};

void TstSecrets::noSecretOutsideDuringLogins()
{
    if (!mstest::DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    const QByteArray password = "Sx-login-pass-4411";
    const QByteArray token = "Sx-token-typed-5522";
    const QByteArray printedPassword = "Sx-printed-pass-6633";
    const QByteArray printedToken = "Sx-printed-token-7744";
    const QList<QByteArray> secrets = {password, token, printedPassword, printedToken};
    mstest::TokenEndpoint endpoint;
    QVERIFY(endpoint.start());
    endpoint.setToken(token, "anna");
    endpoint.setToken(printedToken, "bert");
    mstest::DovecotFixture server;
    server.setTokenEndpoint(endpoint.url());
    QVERIFY2(
        server.start({{"anna", QString::fromLatin1(password), {}}, {"bert", QString::fromLatin1(printedPassword), {}}}),
        qPrintable(server.errorText()));
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(server.caFile()));

    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    // The password commands lie outside the folders scanned below; sh's printf is its own, so the
    // printed secret stands on no command line either.
    QTemporaryDir commands;
    const auto command = [&commands](const char* name, const QByteArray& printed) {
        // The pause keeps the command alive for the watch to look at its environment.
        return '!' + mstest::writeCommandScript(commands.path(), name, "printf '%s\\n' '" + printed + "'\nsleep 0.2");
    };
    const QString passwordCommand = command("password-command", printedPassword);
    const QString tokenCommand = command("token-command", printedToken);
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    const QString probe = folder.path("probe");
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(probe));
    qputenv("MAILSHELL_PROBE_TRIGGER", "cmd_GO,close");
    const auto restore = qScopeGuard([] {
        qunsetenv("MAILSHELL_PROBE_FILE");
        qunsetenv("MAILSHELL_PROBE_TRIGGER");
    });

    const QString port = QString::number(server.pop3Port());
    const struct {
        QString mechanisms; // the server's offer; empty: all
        QString method;     // the password's mechanism, then the token's
        QString tokenMethod;
    } offers[] = {{{}, "SCRAM-SHA-256", "OAUTHBEARER"},
                  {"plain login scram-sha-1 xoauth2", "SCRAM-SHA-1", "XOAUTH2"},
                  {"plain login", "PLAIN", {}}};
    const int repeats = std::max(1, rounds() / 100);
    int logins = 0;
    QStringList methods;
    // Typed passwords and tokens pass through the tester's environment as it starts (the test launch's
    // hand-over), so environments are searched for what the commands print.
    CommandLineWatch watch(secrets, folder.binDir().path());
    CommandLineWatch environments({printedPassword, printedToken}, folder.binDir().path(), true);
    {
        TerminalCapture terminal(folder.path("terminal"));
        for (const auto& offer : offers) {
            QVERIFY2(server.setMechanisms(offer.mechanisms), qPrintable(server.errorText()));
            QList<HostTexts> accounts = {{"127.0.0.1", "anna", QString::fromLatin1(password), port + "/stls"},
                                         {"127.0.0.1", "bert", passwordCommand, port}};
            if (!offer.tokenMethod.isEmpty())
                accounts += {{"127.0.0.1", "anna", QString::fromLatin1(token), port + "/oauth"},
                             {"127.0.0.1", "bert", tokenCommand, port + "/stls/oauth"}};
            for (int i = 0; i < repeats; ++i) {
                for (const HostTexts& account : accounts) {
                    const qsizetype mark = server.logText().size();
                    const LaunchResult result = launchTester(account);
                    QVERIFY2(result.started, qPrintable(result.error));
                    const mstest::ProbeReport done = mstest::probeReports(probe, "done").last();
                    QCOMPARE(done["lbl_StatusH"], QString("Normally Disconnected From: 127.0.0.1"));
                    QCOMPARE(done["txt_Psw"], QString(account.password.size(), u'*'));
                    ++logins;
                    const bool isToken = account.port.endsWith("/oauth");
                    QTRY_VERIFY(server.logText().mid(mark).contains("method="));
                    const QString method = server.logText().mid(mark).section("method=", 1).section(',', 0, 0);
                    QCOMPARE(method, isToken ? offer.tokenMethod : offer.method);
                    methods << method;
                }
            }
        }
    }
    watch.stop();
    environments.stop();
    methods.removeDuplicates();
    qInfo("logins %d with %s; process scans %lld (command lines), %lld (environments too)", logins,
          qPrintable(methods.join(", ")), watch.scans(), environments.scans());
    QVERIFY2(watch.found().isEmpty(), qPrintable(watch.found().join(u'\n')));
    QVERIFY2(environments.found().isEmpty(), qPrintable(environments.found().join(u'\n')));
    QVERIFY(watch.scansSeeingPrograms() > 0);
    const QStringList files = filesHolding(searchedFolders(folder), secrets);
    QVERIFY2(files.isEmpty(), qPrintable(files.join(u'\n')));
}

void TstSecrets::noSecretOutsideDuringSignIns()
{
    QString why = m_noKeyring;
    if (why.isEmpty() && !mstest::DovecotFixture::available())
        why = "Dovecot is not installed (scripts/install-deps.sh test installs it)";
    if (why.isEmpty())
        mstest::AuthServer::available(&why);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray keyringPassword = "Sx-keyring-pass-8855";
    // The server notes every state, code, verifier and token it sees, outside the folders searched.
    QTemporaryDir notes;
    mstest::AuthServer auth;
    auth.setRecordFile(notes.filePath("issued"));
    QVERIFY2(auth.start(), qPrintable(auth.errorText()));
    mstest::DovecotFixture server;
    server.setTokenEndpoint(auth.introspectionUrl(), "sub");
    QVERIFY2(server.start({{"anna", "Sx-anna-unused-1212", {}}, {"bert", QString::fromLatin1(keyringPassword), {}}}),
             qPrintable(server.errorText()));
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(server.caFile()));

    // Ledgrin (its driven program) with a providers file, the tests' browser as the desktop's opener
    // in its folder, a row to sign in and a row whose typed password moves into the keyring.
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    const QString opener = folder.binDir().filePath(QString::fromLatin1(kDesktopOpener));
    QVERIFY(QFile::copy(QStringLiteral(TEST_BROWSER), opener));
    QFile providers(folder.binDir().filePath("SignIn.json"));
    QVERIFY(providers.open(QIODevice::WriteOnly));
    providers.write(auth.providersFile());
    providers.close();
    const QByteArray port = QByteArray::number(server.pop3Port());
    const QList<Account> rows = {{"Anna", "127.0.0.1", "anna", "", port + "/oauth"},
                                 {"Bert", "127.0.0.1", "bert", keyringPassword, port}};
    mstest::LedgrinManager manager(folder, storeBytes(rows));
    QVERIFY(manager.ok());
    Launcher folderLauncher(folder.binDir().path());
    ScopedLauncher scoped(&folderLauncher);
    const QString probe = folder.path("probe");
    qputenv("MAILSHELL_PROBE_FILE", QFile::encodeName(probe));
    qputenv("TEST_BROWSER_LOGIN", "anna");
    const auto restore = qScopeGuard([] {
        for (const char* name : {"MAILSHELL_PROBE_FILE", "TEST_BROWSER_LOGIN", "MAILSHELL_CA_FILE"})
            qunsetenv(name);
    });

    const QString marker = QString::fromUtf16(kKeyringMarker);
    const int signIns = std::max(1, rounds() / 100);
    int launches = 0, handOvers = 0, moves = 0;
    QStringList methods;
    QSet<QString> ledgrinTexts, toolTexts;
    qint64 textSamples = 0;
    // The tool whose account button starts Ledgrin, and whose GO logs in with what BACK handed over.
    pindle::PindleWindow tool;
    AccountSecrets toolSecrets;
    const ScopedSecretSource source(&toolSecrets);
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        for (const QString& text : mstest::windowTexts({&tool}))
            toolTexts.insert(text);
        ++textSamples;
    });
    // Ledgrin's texts, which the driver tells, and its status line, which says how far it got.
    const auto ledgrinStatus = [&]() {
        for (const QString& line : manager.send("texts").split(u'\n'))
            if (line.startsWith(u"text ")) {
                ledgrinTexts.insert(line.mid(5));
                ++textSamples;
            }
        return manager.send("status").section(u'\n', 0, 0).mid(7);
    };
    const auto loggedIn = [&](qsizetype mark, const QString& user, const QString& method) {
        if (!waitFor([&] { return server.logText().mid(mark).contains("user=<" + user + ">, method="); }))
            return false;
        methods << method;
        return server.logText().mid(mark).section("user=<" + user + ">, method=", 1).section(',', 0, 0) == method;
    };

    CommandLineWatch watch({keyringPassword}, folder.binDir().path(), true, CommandLineWatch::Keep::Seen);
    {
        TerminalCapture terminal(folder.path("terminal"));
        sampler.start(5);
        QVERIFY(manager.clearCommands());
        QTest::mouseClick(tool.cmd_MGR, Qt::LeftButton);
        QVERIFY(manager.waitReady());
        for (int round = 0; round < signIns; ++round) {
            // Sign In on the row, by the browser that the launcher starts, until the status says so.
            QCOMPARE(manager.send("select 1 2 1 6"), QString("done select 1 2 1 6"));
            QCOMPARE(manager.send("trigger MnuSignIn"), QString("done trigger MnuSignIn"));
            QString status;
            QVERIFY(waitFor(
                [&] {
                    status = ledgrinStatus();
                    return !status.isEmpty() && !status.startsWith(u"Waiting") && !status.startsWith(u"Asking") &&
                           !status.startsWith(u"Fetching") && !status.startsWith(u"Keeping");
                },
                30000));
            QVERIFY2(status.startsWith(u"Signed in: anna at 127.0.0.1 with testprovider"), qPrintable(status));
            // The typed password into the keyring (and, in later rounds, back first).
            if (round > 0) {
                QCOMPARE(manager.send("select 2 2 2 6"), QString("done select 2 2 2 6"));
                QCOMPARE(manager.send("trigger MnuFromKeyring"), QString("done trigger MnuFromKeyring"));
                ++moves;
            }
            QCOMPARE(manager.send("select 2 2 2 6"), QString("done select 2 2 2 6"));
            QCOMPARE(manager.send("trigger MnuToKeyring"), QString("done trigger MnuToKeyring"));
            ++moves;
            status = ledgrinStatus();
            QVERIFY2(status.startsWith(u"The keyring keeps the password of bert at 127.0.0.1"), qPrintable(status));
            QCOMPARE(manager.send("click cmd_SAVE"), QString("done click cmd_SAVE"));
            QFile store(folder.binDir().filePath("POP3.ini"));
            QVERIFY(store.open(QIODevice::ReadOnly));
            QCOMPARE(store.readAll().count("\"! keyring\""), 2);

            // Test launches: the tester logs in with what the keyring holds for each row.
            QVERIFY(manager.send("env MAILSHELL_PROBE_TRIGGER cmd_GO,close").startsWith(u"done"));
            for (int row = 1; row <= 2; ++row) {
                const qsizetype mark = server.logText().size();
                const QString select = QString("select %1 2 %1 6").arg(row);
                QCOMPARE(manager.send(select), "done " + select);
                QCOMPARE(manager.send("click cmd_TESTCONNECT"), QString("done click cmd_TESTCONNECT"));
                const mstest::ProbeReport done = mstest::probeReports(probe, "done").value(launches);
                QCOMPARE(done["lbl_StatusH"], QString("Normally Disconnected From: 127.0.0.1"));
                QCOMPARE(done["txt_Psw"], QString(marker.size(), u'*'));
                QVERIFY(loggedIn(mark, rows[row - 1].texts().user, row == 1 ? "OAUTHBEARER" : "SCRAM-SHA-256"));
                ++launches;
            }
            QVERIFY(manager.send("env MAILSHELL_PROBE_TRIGGER").startsWith(u"done"));

            // BACK hands the marker over, and the tool's GO logs in with a token of its own.
            for (int row = 1; row <= 2; ++row) {
                const qsizetype mark = server.logText().size();
                const QString select = QString("select %1 2 %1 6").arg(row);
                QCOMPARE(manager.send(select), "done " + select);
                QCOMPARE(manager.send("click cmd_BACK"), QString("done click cmd_BACK"));
                HostTexts expected = rows[row - 1].texts();
                expected.password = marker;
                QTRY_COMPARE(tool.hostTexts(), expected);
                toolSecrets.forgetTokens();
                QTest::mouseClick(tool.cmd_GO, Qt::LeftButton);
                QTRY_VERIFY(tool.cmd_GO->isEnabled());
                QCOMPARE(tool.lbl_StatusH->text(), QString("Normally Disconnected From: 127.0.0.1"));
                QVERIFY(loggedIn(mark, expected.user, row == 1 ? "OAUTHBEARER" : "SCRAM-SHA-256"));
                ++handOvers;
            }
            ledgrinStatus();
        }
        QVERIFY(manager.quit());
        sampler.stop();
    }
    watch.stop();

    // Every secret that passed: what the server saw and issued, and the keyring's password.
    const QMap<QString, QSet<QByteArray>> issued = auth.recorded();
    QList<QByteArray> secrets = {keyringPassword};
    QStringList kinds;
    for (auto kind = issued.begin(); kind != issued.end(); ++kind) {
        secrets += kind.value().values();
        kinds << QString("%1 %2").arg(kind.value().size()).arg(kind.key());
    }
    QVERIFY2(issued.value("state").size() >= signIns && issued.value("code").size() >= signIns &&
                 issued.value("code_verifier").size() >= signIns,
             qPrintable(kinds.join(", ")));
    // A refresh token and an access token at each sign-in and at each of anna's logins (the test
    // launch's and the tool's), which rotate the refresh token.
    QVERIFY2(issued.value("refresh_token").size() >= signIns * 3 && issued.value("access_token").size() >= signIns * 3,
             qPrintable(kinds.join(", ")));
    QSet<QString> browsers; // their process ids
    for (const QString& seen : watch.holding({QFile::encodeName(opener) + '\0' + "http://127.0.0.1:"}))
        browsers.insert(seen.section(u' ', 0, 0));
    methods.removeDuplicates();
    qInfo("sign-ins %d, password moves %d, test launches %d, hand-overs %d, logins with %s; secrets checked "
          "%lld (%s, 1 password); process scans %lld (one every %.2f ms, longest gap %.2f ms), distinct command "
          "lines and environments kept %lld, browsers seen %lld; window texts %lld distinct (Ledgrin %lld, the "
          "tool %lld) in %lld samples",
          signIns, moves, launches, handOvers, qPrintable(methods.join(", ")), qint64(secrets.size()),
          qPrintable(kinds.join(", ")), watch.scans(), watch.meanGapMs(), watch.longestGapMs(), watch.seenCount(),
          qint64(browsers.size()), qint64(ledgrinTexts.size() + toolTexts.size()), qint64(ledgrinTexts.size()),
          qint64(toolTexts.size()), textSamples);
    QCOMPARE(browsers.size(), signIns); // the browser was a process of its own, looked at as the others
    QVERIFY2(watch.found().isEmpty(), qPrintable(watch.found().join(u'\n')));
    const QStringList held = watch.holding(secrets);
    QVERIFY2(held.isEmpty(), qPrintable(held.join(u'\n')));
    const QStringList files = filesHolding(searchedFolders(folder), secrets);
    QVERIFY2(files.isEmpty(), qPrintable(files.join(u'\n')));
    const QStringList shown = textsHolding(ledgrinTexts + toolTexts, secrets);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
}

void TstSecrets::otherUserCannotUseTheSockets_data()
{
    // How far the other user's way is opened by hand, to reach each guard in turn: the runtime
    // folder (0700), the sockets' own mode, and the peer check of the program that listens.
    QTest::addColumn<bool>("folderOpened");
    QTest::addColumn<bool>("socketsOpened");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as made") << false << false << "refused EACCES";
    QTest::newRow("runtime folder opened") << true << false << "refused EACCES";
    QTest::newRow("sockets opened too") << true << true << "connected\nno answer";
}

void TstSecrets::otherUserCannotUseTheSockets()
{
    QFETCH(bool, folderOpened);
    QFETCH(bool, socketsOpened);
    QFETCH(QString, expected);
    const OtherUser other;
    if (!other.why.isEmpty())
        QSKIP(qPrintable("cannot try as another user: " + other.why));
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    // Every folder above the runtime folder may be passed through, as /run/user's parents are.
    openToOthers(QFileInfo(folder.binDir().path()).absolutePath(), 0711);
    openToOthers(folder.runtimeBase(), 0711);
    const QString prober = placeProber(QFileInfo(folder.binDir().path()).absolutePath());
    folder.setEnv("MAILSHELL_PROBE_FILE", folder.path("probe"));
    QProcess* first = folder.start("Pindle", {"first.invalid", "anna", "", "110"});
    QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "start").size() == 1; }));
    const QString single = QDir(folder.runtimeFolder()).filePath(kSingleInstanceSocket);
    const QString handOver = handleSocketPath(folder.runtimeFolder(), first->processId());
    QVERIFY(QFileInfo::exists(single) && QFileInfo::exists(handOver));
    const UnixSockets sockets = unixSocketsOf({first->processId()});
    QVERIFY2(sockets.abstract.isEmpty(), qPrintable(sockets.abstract.join(u'\n')));
    QCOMPARE(sockets.named, 2);
    if (folderOpened)
        openToOthers(folder.runtimeFolder(), 0711);
    if (socketsOpened) {
        openToOthers(single, 0777);
        openToOthers(handOver, 0777);
    }

    // A process's environment (where a tester gets its password) is its owner's only.
    QCOMPARE(other.run(prober, {"open", QString("/proc/%1/environ").arg(first->processId())}),
             QString("refused EACCES"));
    QCOMPARE(other.run(prober, {"connect", single, "RAISE\\n"}), expected);
    QCOMPARE(other.run(prober, {"connect", handOver, "SETTEXT 0 4\\nevil"}), expected);
    QTest::qWait(200);
    QCOMPARE(mstest::probeReports(folder.path("probe"), "raise").size(), 0);
    QCOMPARE(mstest::probeReports(folder.path("probe"), "settext").size(), 0);
    if (socketsOpened) {
        // The same bytes from the program's own user are taken: the refusal above was the peer check.
        QCOMPARE(other.run(prober, {"connect", single, "RAISE\\n"}, false), QString("connected\nanswer OK"));
        QCOMPARE(other.run(prober, {"connect", handOver, "SETTEXT 0 4\\nmine"}, false),
                 QString("connected\nanswer OK"));
        QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "settext").size() == 1; }));
        QCOMPARE(mstest::probeReports(folder.path("probe"), "settext").first()["txt_Svr"], QString("mine"));
    }
    QCOMPARE(first->state(), QProcess::Running);
}

void TstSecrets::staleSocketsTakenOver_data()
{
    QTest::addColumn<QString>("socket");
    QTest::newRow("single instance") << "single";
    QTest::newRow("hand-over") << "hand-over";
}

void TstSecrets::staleSocketsTakenOver()
{
    QFETCH(QString, socket);
    ProgramFolder folder({"Pindle"});
    QVERIFY(folder.ok());
    folder.setEnv("MAILSHELL_PROBE_FILE", folder.path("probe"));
    const auto startsReported = [&folder](int n) {
        return waitFor([&] { return mstest::probeReports(folder.path("probe"), "start").size() == n; });
    };
    QProcess* killed = folder.start("Pindle", {"killed.invalid"});
    QVERIFY(startsReported(1));
    const QString single = QDir(folder.runtimeFolder()).filePath(kSingleInstanceSocket);
    const QString killedHandOver = handleSocketPath(folder.runtimeFolder(), killed->processId());
    const qint64 killedPid = killed->processId();
    ::kill(pid_t(killedPid), SIGKILL);
    QVERIFY(killed->waitForFinished(5000));
    QVERIFY(QFileInfo::exists(single) && QFileInfo::exists(killedHandOver)); // both left behind

    QProcess* next = folder.start("Pindle", {"next.invalid"});
    QVERIFY(startsReported(2));
    QCOMPARE(next->state(), QProcess::Running); // it took over instead of raising nobody and ending
    // This process reaches the programs' sockets through the same runtime folder.
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.runtimeBase()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", ownRuntime); });
    if (socket == "single") {
        QProcess* third = folder.start("Pindle", {"third.invalid"});
        QVERIFY(third->waitForFinished(10000));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "raise").size() == 1; }));
    } else {
        QVERIFY2(!QFileInfo::exists(killedHandOver), "the killed program's hand-over socket is still there");
        QCOMPARE(setWindowText({killedPid, 0}, "to the dead"), SetTextOutcome::Unreachable);
        QCOMPARE(setWindowText({next->processId(), 0}, "to the living"), SetTextOutcome::Delivered);
        QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "settext").size() == 1; }));
        QCOMPARE(mstest::probeReports(folder.path("probe"), "settext").first()["txt_Svr"], QString("to the living"));
    }
    QCOMPARE(next->state(), QProcess::Running);
}

// POP3.ini holds passwords: a store that is a symbolic link or belongs to another user is refused by
// Load and Save, with the reason in the status bar, and keeps its owner, mode and bytes (run as
// root, a Load once made another user's store 0600 and a Save replaced it).
void TstSecrets::foreignStoreRefused_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's store") << "nobody's"
                                          << "belongs to another user";
    QTest::newRow("a link to a store") << "link"
                                       << "symbolic link";
}

void TstSecrets::foreignStoreRefused()
{
    QFETCH(QString, store);
    QFETCH(QString, reason);
    const passwd* nobody = ::getpwnam("nobody");
    if (store == "nobody's" && (::geteuid() != 0 || !nobody))
        QSKIP("giving a file to another user needs root and the user nobody");
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("POP3.ini");
    const QString target = store == "link" ? folder.filePath("accounts.ini") : path;
    const QByteArray bytes = formatRecord({"10", "Work", "", "pop.example.invalid", "anna", "secret", "110"});
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    openToOthers(target, 0644);
    if (store == "link")
        QVERIFY(QFile::link(target, path));
    else
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

    ledgrin::LedgrinWindow window(folder.path());
    window.Load();
    QVERIFY2(window.statusText().contains(reason), qPrintable(window.statusText()));
    QCOMPARE(window.MSFlexGrid1->cells().rowCount(), 2); // the empty grid: nothing was read
    window.Save();
    QVERIFY2(window.statusText().contains(reason), qPrintable(window.statusText()));

    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(modeOf(target), mode_t(0644));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// Without XDG_RUNTIME_DIR the runtime folder lies in the user's home, where no other user can make
// it first: two starts are one instance. When it was taken all the same (here by root's hand, for
// "nobody"), the rule is off and the window says so: a mail tool in its error line, a grid host in
// its status bar.
void TstSecrets::runtimeFolderFallback_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("line"); // the label that tells
    QTest::newRow("Pindle, in the home") << "Pindle" << false << "lbl_StatusE";
    QTest::newRow("Pindle, taken by another user") << "Pindle" << true << "lbl_StatusE";
    QTest::newRow("Glimmet, taken by another user") << "Glimmet" << true << "statusLine";
}

void TstSecrets::runtimeFolderFallback()
{
    QFETCH(QString, program);
    QFETCH(bool, taken);
    QFETCH(QString, line);
    const passwd* nobody = ::getpwnam("nobody");
    if (taken && (::geteuid() != 0 || !nobody))
        QSKIP("giving a folder to another user needs root and the user nobody");
    ProgramFolder folder({program});
    QVERIFY(folder.ok());
    const QString home = folder.path("home");
    QVERIFY(QDir().mkpath(home));
    folder.setEnv("HOME", home);
    folder.setEnv("XDG_RUNTIME_DIR", "");
    folder.setEnv("MAILSHELL_PROBE_FILE", folder.path("probe"));
    folder.setEnv("MAILSHELL_PROBE_TRIGGER", "nothing");
    const QString runtime = QDir(home).filePath(".cache/mailshell/runtime-" + QSysInfo::machineHostName());
    if (taken) {
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    QProcess* first = folder.start(program, {});
    QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "done").size() == 1; }));
    const QString told = mstest::probeReports(folder.path("probe"), "done").first().value(line);
    if (taken) {
        QVERIFY2(told.startsWith("Single instance and hand-over off: the runtime folder " + runtime +
                                 " belongs to another user"),
                 qPrintable(told));
        return;
    }
    QVERIFY2(!told.contains("Single instance"), qPrintable(told));
    QVERIFY(QFileInfo(runtime).isDir());
    QCOMPARE(modeOf(runtime), mode_t(0700));
    QProcess* second = folder.start(program, {});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(waitFor([&] { return mstest::probeReports(folder.path("probe"), "raise").size() == 1; }));
    QCOMPARE(first->state(), QProcess::Running);
}

QTEST_MAIN(TstSecrets)
#include "tst_secrets.moc"
