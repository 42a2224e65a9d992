// The secret of a login from its Password text, as the programs' secret source gives it: the
// password itself, or the first line a password command prints, run through the real launcher
// (small scripts in a temporary folder), with its failures: a failing, killed, hanging, silent or
// endless command, a line too long, a NUL.
#include "CommandScript.h"
#include "core/pop/LoginSecret.h"
#include "core/pop/PopClient.h"
#include "core/pop/PopErrors.h"
#include "signin/AccountSecrets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;

namespace {

const QByteArray kMark = "Zq-secret-71";

// A process's state letter from /proc, or 0 when it is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray fields = stat.readAll();
    const qsizetype paren = fields.lastIndexOf(')');
    return paren < 0 || paren + 2 >= fields.size() ? 0 : fields[paren + 2];
}

LoginSecret obtain(const QString& password, double timeScale, const std::function<bool()>& stopAsked = {})
{
    AccountSecrets secrets;
    return secrets.loginSecret(
        {password, QStringLiteral("127.0.0.1"), QStringLiteral("anna"), false, timeScale, stopAsked});
}

} // namespace

class TstLoginSecrets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secrets_data();
    void secrets();
    void commandEndedWithItsChildren_data();
    void commandEndedWithItsChildren();
    void stopEndsACommandAtOnce();
    void wipeLeavesACopyInUse();

private:
    QString script(const QByteArray& name, const QByteArray& body);
    QTemporaryDir m_dir;
};

void TstLoginSecrets::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TstLoginSecrets::script(const QByteArray& name, const QByteArray& body)
{
    return mstest::writeCommandScript(m_dir.path(), QString::fromLatin1(name), body);
}

void TstLoginSecrets::secrets_data()
{
    QTest::addColumn<QByteArray>("body");   // a script's body; empty: none
    QTest::addColumn<QString>("password");  // the Password text; %1 is the script's path
    QTest::addColumn<QByteArray>("secret"); // the secret, or empty for a failure
    QTest::addColumn<QString>("reason");    // part of the failure's text
    QTest::newRow("a password as it is") << QByteArray() << "s3cret" << QByteArray("s3cret") << "";
    QTest::newRow("!! begins a password with !") << QByteArray() << "!!bang" << QByteArray("!bang") << "";
    QTest::newRow("first line, LF") << QByteArray("printf '" + kMark + "\\nsecond\\n'") << "!%1" << kMark << "";
    QTest::newRow("first line, CR LF") << QByteArray("printf '" + kMark + "\\r\\n'") << "!%1" << kMark << "";
    QTest::newRow("no line end") << QByteArray("printf '" + kMark + "'") << "!%1" << kMark << "";
    QTest::newRow("words split at single blanks")
        << QByteArray("printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\"") << "!%1 a  b" << QByteArray("a||b") << "";
    QTest::newRow("bare name on PATH") << QByteArray() << "!echo word" << QByteArray("word") << "";
    QTest::newRow("the longest line") << QByteArray("head -c 16384 /dev/zero | tr '\\0' x") << "!%1"
                                      << QByteArray(16384, 'x') << "";
    QTest::newRow("fails") << QByteArray("echo " + kMark + "; exit 3") << "!%1" << QByteArray() << "exit status 3";
    QTest::newRow("killed by a signal") << QByteArray("echo " + kMark + "; kill -9 $$") << "!%1" << QByteArray()
                                        << "ended by a signal";
    QTest::newRow("hangs") << QByteArray("sleep 30") << "!%1" << QByteArray() << "did not end within 60 seconds";
    QTest::newRow("hangs after its line")
        << QByteArray("echo " + kMark + "; sleep 30") << "!%1" << QByteArray() << "did not end";
    QTest::newRow("endless output") << QByteArray("yes " + kMark) << "!%1" << QByteArray() << "did not end";
    QTest::newRow("prints nothing") << QByteArray("true") << "!%1" << QByteArray() << "printed nothing";
    QTest::newRow("empty first line") << QByteArray("printf '\\n" + kMark + "\\n'") << "!%1" << QByteArray()
                                      << "printed nothing";
    QTest::newRow("very long line") << QByteArray("head -c 16385 /dev/zero | tr '\\0' x; echo") << "!%1" << QByteArray()
                                    << "longer than 16384 bytes";
    QTest::newRow("a line that never ends")
        << QByteArray("cat /dev/zero") << "!%1" << QByteArray() << "longer than 16384 bytes";
    QTest::newRow("NUL in the line") << QByteArray("printf 'ab\\000cd\\n'") << "!%1" << QByteArray() << "NUL";
    QTest::newRow("missing program") << QByteArray() << "!/nonexistent/getpass" << QByteArray()
                                     << "did not start (program not found: /nonexistent/getpass)";
    QTest::newRow("a blank after !") << QByteArray() << "! echo x" << QByteArray() << "did not start";
    QTest::newRow("nothing after !") << QByteArray() << "!" << QByteArray() << "is empty";
}

void TstLoginSecrets::secrets()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, password);
    QFETCH(QByteArray, secret);
    QFETCH(QString, reason);
    if (!body.isEmpty()) {
        const QString path = script(QTest::currentDataTag(), body);
        QVERIFY(!path.isEmpty());
        password = password.arg(path);
    }
    QElapsedTimer timer;
    timer.start();
    const LoginSecret result = obtain(password, PopClient::timeScale());
    // The time limit is 60 s scaled by the tests' factor: well within 10 s here.
    QVERIFY(timer.elapsed() < 10000);
    if (!secret.isEmpty()) {
        QVERIFY2(result, qPrintable(result.text));
        QCOMPARE(result.bytes, secret);
        return;
    }
    QVERIFY(!result);
    QCOMPARE(result.error, int(PopPasswordCommandFailed));
    QVERIFY(result.bytes.isEmpty());
    QVERIFY2(result.text.contains(reason), qPrintable(result.text));
    QVERIFY2(result.text.contains(QStringLiteral("nothing was sent")), qPrintable(result.text));
    // What the command printed never comes out in the text.
    QVERIFY2(!result.text.contains(QString::fromLatin1(kMark)), qPrintable(result.text));
}

// A command's process group ends with it: one that hangs is ended with its children at the time
// limit, and one that prints its line and ends leaves no child of its own running behind it.
void TstLoginSecrets::commandEndedWithItsChildren_data()
{
    QTest::addColumn<QByteArray>("last"); // the script's last line, after its child has started
    QTest::addColumn<int>("error");
    QTest::newRow("hangs") << QByteArray("wait") << int(PopPasswordCommandFailed);
    QTest::newRow("prints its line, a child left running") << QByteArray("echo " + kMark) << 0;
}

void TstLoginSecrets::commandEndedWithItsChildren()
{
    QFETCH(QByteArray, last);
    QFETCH(int, error);
    const QString pids = m_dir.filePath(QStringLiteral("pids"));
    QFile::remove(pids);
    const QString path =
        script(QTest::currentDataTag(), "sleep 30 &\necho $$ $! > '" + QFile::encodeName(pids) + "'\n" + last);
    const LoginSecret result = obtain(QStringLiteral("!") + path, PopClient::timeScale());
    QCOMPARE(result.error, error);
    if (error == 0)
        QCOMPARE(result.bytes, kMark);
    QFile file(pids);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> both = file.readAll().trimmed().split(' ');
    QCOMPARE(both.size(), 2);
    for (const QByteArray& pid : both) {
        // Gone, or a zombie that this machine's process 1 does not reap.
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid.toLongLong()) == 0 || processState(pid.toLongLong()) == 'Z', 5000);
    }
}

// A run asked to stop (its window closing) does not wait for the command's time limit.
void TstLoginSecrets::stopEndsACommandAtOnce()
{
    const QString path = script("hang until stopped", "exec sleep 30");
    QElapsedTimer sinceStart;
    sinceStart.start();
    const LoginSecret result =
        obtain(QStringLiteral("!") + path, 1.0, [&sinceStart] { return sinceStart.elapsed() >= 200; });
    QCOMPARE(result.error, int(PopStopped));
    QVERIFY(result.bytes.isEmpty());
    QVERIFY2(sinceStart.elapsed() < 2000, qPrintable(QString::number(sinceStart.elapsed())));
}

// The component wipes its own copy of a token a source keeps for later logins: the source's bytes
// (shared with the copy, as Qt shares a QByteArray's copies) stay as they are, and the component's
// are gone.
void TstLoginSecrets::wipeLeavesACopyInUse()
{
    const QByteArray kept("token-the-source-keeps");
    QByteArray given = kept;
    wipeSecret(given);
    QVERIFY(given.isEmpty());
    QCOMPARE(kept, QByteArray("token-the-source-keeps"));
}

QTEST_GUILESS_MAIN(TstLoginSecrets)
#include "tst_loginsecrets.moc"
