// Window handles and their text messages: handle words, the message reader, and the same-user rule
// on both ends of a connection (another user played by `runuser -u nobody` and Python's sockets).
#include "core/ipc/HandleReceiver.h"
#include "core/ipc/RuntimeFolder.h"
#include "core/ipc/WindowHandles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace mailshell;
using State = SetTextRead::State;

Q_DECLARE_METATYPE(State)

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Connects to argv[1], sends argv[2], prints what came back before the other end closed.
const char* const kClient = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(4)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode())
got = b""
try:
    while True:
        chunk = s.recv(100)
        if not chunk:
            break
        got += chunk
except OSError:
    pass
print("answer=" + repr(got), flush=True)
)";

// Listens on argv[1], says so, takes one connection, answers OK, prints how many bytes it got.
const char* const kServer = R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(1)
s.settimeout(8)
print("listening", flush=True)
c, _ = s.accept()
c.settimeout(1)
got = b""
try:
    while True:
        chunk = c.recv(4096)
        if not chunk:
            break
        got += chunk
        if got.endswith(b"text"):
            c.sendall(b"OK\n")
except OSError:
    pass
print("received=%d" % len(got), flush=True)
)";

QString skipReasonForOtherUser()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to play another user with runuser");
    if (!QFileInfo(QStringLiteral("/usr/sbin/runuser")).isExecutable() && !QFileInfo("/sbin/runuser").isExecutable())
        return QStringLiteral("runuser is not installed");
    if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
        return QStringLiteral("/usr/bin/python3 is not installed");
    return {};
}

// Starts Python with a script, as this user or as nobody.
void startPython(QProcess& process, bool asNobody, const char* script, const QStringList& arguments)
{
    QStringList words{"-c", QString::fromLatin1(script)};
    words += arguments;
    if (asNobody) {
        process.start("runuser", QStringList{"-u", "nobody", "--", QString::fromLatin1(kPython)} + words);
    } else {
        process.start(QString::fromLatin1(kPython), words);
    }
    QVERIFY(process.waitForStarted(5000));
}

} // namespace

class TstWindowHandles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void handleWords_data();
    void handleWords();
    void reader_data();
    void reader();
    void writerRoundTrip_data();
    void writerRoundTrip();
    void receiverTakesOnlyItsUser_data();
    void receiverTakesOnlyItsUser();
    void senderSendsOnlyToItsUser_data();
    void senderSendsOnlyToItsUser();

private:
    QTemporaryDir m_runtimeBase{QStringLiteral("/tmp/mailshell-handles-XXXXXX")};
    QString m_folder; // the suite's runtime folder inside m_runtimeBase
};

void TstWindowHandles::initTestCase()
{
    // Under /tmp, so that the other user can be let in for a moment.
    QVERIFY(m_runtimeBase.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeBase.path()));
    QString error;
    m_folder = runtimeFolder(&error);
    QCOMPARE(m_folder, m_runtimeBase.filePath("mailshell"));
}

void TstWindowHandles::handleWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<int>("box");
    QTest::newRow("1000: process 250, server") << "1000" << true << qint64(250) << 0;
    QTest::newRow("1003: process 250, port") << "1003" << true << qint64(250) << 3;
    QTest::newRow("smallest: process 1") << "4" << true << qint64(1) << 0;
    QTest::newRow("largest 32-bit") << "2147483647" << true << qint64(536870911) << 3;
    QTest::newRow("past 32 bits") << "2147483648" << false << qint64(0) << 0;
    QTest::newRow("far past") << "99999999999999999999" << false << qint64(0) << 0;
    QTest::newRow("below process 1") << "3" << false << qint64(0) << 0;
    QTest::newRow("zero") << "0" << false << qint64(0) << 0;
    QTest::newRow("leading zero") << "01000" << false << qint64(0) << 0;
    QTest::newRow("sign") << "+1000" << false << qint64(0) << 0;
    QTest::newRow("negative") << "-1000" << false << qint64(0) << 0;
    QTest::newRow("blank inside") << "10 00" << false << qint64(0) << 0;
    QTest::newRow("hexadecimal") << "0x3e8" << false << qint64(0) << 0;
    QTest::newRow("not a number") << "abc" << false << qint64(0) << 0;
    QTest::newRow("empty") << "" << false << qint64(0) << 0;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٠٠٠") << false << qint64(0) << 0;
}

void TstWindowHandles::handleWords()
{
    QFETCH(QString, word);
    QFETCH(bool, valid);
    QFETCH(qint64, pid);
    QFETCH(int, box);
    const std::optional<BoxHandle> handle = parseHandle(word);
    QCOMPARE(handle.has_value(), valid);
    if (valid) {
        QCOMPARE(*handle, (BoxHandle{pid, box}));
        QCOMPARE(QString::number(handleNumber(pid, box)), word);
    }
}

void TstWindowHandles::reader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("server text") << QByteArray("SETTEXT 0 11\npop.example") << State::Complete << 0 << "pop.example";
    QTest::newRow("port box, empty text") << QByteArray("SETTEXT 3 0\n") << State::Complete << 3 << "";
    QTest::newRow("blanks and line ends are text")
        << QByteArray("SETTEXT 2 6\na b\r\nc") << State::Complete << 2 << "a b\r\nc";
    QTest::newRow("UTF-8") << QByteArray("SETTEXT 1 6\nJos\xc3\xa9!") << State::Complete << 1
                           << QString::fromUtf8("José!");
    QTest::newRow("a leading byte-order mark is kept")
        << QByteArray("SETTEXT 1 4\n\xef\xbb\xbfx") << State::Complete << 1 << QChar(0xfeff) + QString("x");
    QTest::newRow("largest text") << "SETTEXT 0 65536\n" + QByteArray(65536, 'a') << State::Complete << 0
                                  << QString(65536, u'a');
    QTest::newRow("beginning of a header") << QByteArray("SETTEXT 2 1") << State::NeedMore << 0 << "";
    QTest::newRow("text not all there") << QByteArray("SETTEXT 2 10\nabc") << State::NeedMore << 0 << "";
    QTest::newRow("length over the limit") << QByteArray("SETTEXT 0 65537\n") << State::Malformed << 0 << "";
    QTest::newRow("length of six digits") << QByteArray("SETTEXT 0 100000") << State::Malformed << 0 << "";
    QTest::newRow("leading zero in the length") << QByteArray("SETTEXT 0 01\nx") << State::Malformed << 0 << "";
    QTest::newRow("no length") << QByteArray("SETTEXT 0 \n") << State::Malformed << 0 << "";
    QTest::newRow("box 4") << QByteArray("SETTEXT 4 1\nx") << State::Malformed << 0 << "";
    QTest::newRow("box not a digit") << QByteArray("SETTEXT x 1\nx") << State::Malformed << 0 << "";
    QTest::newRow("two blanks") << QByteArray("SETTEXT 0  1\nx") << State::Malformed << 0 << "";
    QTest::newRow("CR LF header") << QByteArray("SETTEXT 0 1\r\nx") << State::Malformed << 0 << "";
    QTest::newRow("lower case") << QByteArray("settext 0 1\nx") << State::Malformed << 0 << "";
    QTest::newRow("another request") << QByteArray("RAISE\n") << State::Malformed << 0 << "";
    QTest::newRow("bytes after the message") << QByteArray("SETTEXT 0 1\nxy") << State::Malformed << 0 << "";
    QTest::newRow("two messages") << QByteArray("SETTEXT 0 1\nxSETTEXT 1 1\ny") << State::Malformed << 0 << "";
    QTest::newRow("NUL in the text") << QByteArray("SETTEXT 0 3\na\0b", 15) << State::Malformed << 0 << "";
    QTest::newRow("invalid UTF-8") << QByteArray("SETTEXT 0 2\n\xff\xfe") << State::Malformed << 0 << "";
    QTest::newRow("overlong UTF-8") << QByteArray("SETTEXT 0 2\n\xc0\xaf") << State::Malformed << 0 << "";
    QTest::newRow("UTF-8 cut inside a character") << QByteArray("SETTEXT 0 1\n\xc3") << State::Malformed << 0 << "";
}

void TstWindowHandles::reader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(State, state);
    QFETCH(int, box);
    QFETCH(QString, text);
    const SetTextRead whole = readSetTextMessage(bytes);
    QCOMPARE(whole.state, state);
    if (state == State::Complete)
        QCOMPARE(whole.message, (SetTextMessage{box, text}));
    // One byte at a time: a complete message is only ever preceded by beginnings.
    if (state == State::Complete) {
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(readSetTextMessage(bytes.first(n)).state == State::NeedMore, qPrintable(QString::number(n)));
    }
}

void TstWindowHandles::writerRoundTrip_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("received");
    QTest::newRow("plain") << 0 << "pop.example.com" << true << "pop.example.com";
    QTest::newRow("empty") << 3 << "" << true << "";
    QTest::newRow("non-Latin") << 2 << QString::fromUtf8("пароль 密码") << true << QString::fromUtf8("пароль 密码");
    QTest::newRow("sent up to its first NUL") << 1 << QString("ab") + QChar(0) + "cd" << true << "ab";
    QTest::newRow("at the limit") << 1 << QString(65536, u'x') << true << QString(65536, u'x');
    QTest::newRow("over the limit in UTF-8") << 1 << QString(32769, QChar(0xe9)) << false << "";
    QTest::newRow("box out of range") << 4 << "x" << false << "";
}

void TstWindowHandles::writerRoundTrip()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QString, received);
    const std::optional<QByteArray> bytes = writeSetTextMessage(box, text);
    QCOMPARE(bytes.has_value(), written);
    if (!written)
        return;
    const SetTextRead read = readSetTextMessage(*bytes);
    QCOMPARE(read.state, State::Complete);
    QCOMPARE(read.message, (SetTextMessage{box, received}));
}

void TstWindowHandles::receiverTakesOnlyItsUser_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("same user: written and answered") << false;
    QTest::newRow("another user: dropped unanswered") << true;
}

void TstWindowHandles::receiverTakesOnlyItsUser()
{
    QFETCH(bool, asNobody);
    if (asNobody && !skipReasonForOtherUser().isEmpty())
        QSKIP(qPrintable(skipReasonForOtherUser()));
    QList<std::pair<int, QString>> written;
    QObject owner;
    HandleReceiver& receiver = HandleReceiver::instance();
    QVERIFY2(receiver.isListening(), qPrintable(receiver.errorText()));
    receiver.attach(&owner, [&written](int box, const QString& text) { written.append({box, text}); });
    const QString socket = handleSocketPath(m_folder, QCoreApplication::applicationPid());

    // Let the other user reach the socket for this test only; the peer check must stop it there.
    const QFile::Permissions closed = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions passable = closed | QFile::ExeGroup | QFile::ExeOther;
    for (const QString& folder : {m_runtimeBase.path(), m_folder})
        QVERIFY(QFile::setPermissions(folder, passable));
    QVERIFY(QFile::setPermissions(socket, QFile::Permissions(0x7777)));
    QProcess client;
    startPython(client, asNobody, kClient, {socket, "SETTEXT 1 4\nanna"});
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 10000);
    for (const QString& folder : {m_runtimeBase.path(), m_folder})
        QVERIFY(QFile::setPermissions(folder, closed));
    const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    if (asNobody) {
        QCOMPARE(output, QString("answer=b''"));
        QVERIFY(written.isEmpty());
    } else {
        QCOMPARE(output, QString("answer=b'OK\\n'"));
        QCOMPARE(written, (QList<std::pair<int, QString>>{{1, "anna"}}));
    }
}

void TstWindowHandles::senderSendsOnlyToItsUser_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("same user: delivered") << false;
    QTest::newRow("another user: nothing sent") << true;
}

void TstWindowHandles::senderSendsOnlyToItsUser()
{
    QFETCH(bool, asNobody);
    if (asNobody && !skipReasonForOtherUser().isEmpty())
        QSKIP(qPrintable(skipReasonForOtherUser()));
    const qint64 pid = 123456789; // no process has it: only the listener below answers there
    const QString socket = handleSocketPath(m_folder, pid);
    QFile::remove(socket);

    // The other user may place a listener in the folder for a moment; it is closed again before the
    // text is sent.
    const QFile::Permissions closed = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions open = closed | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_runtimeBase.path(), closed | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(m_folder, open));
    QProcess server;
    startPython(server, asNobody, kServer, {socket});
    const bool listening = server.waitForReadyRead(10000) && server.readLine().trimmed() == "listening";
    for (const QString& folder : {m_runtimeBase.path(), m_folder})
        QVERIFY(QFile::setPermissions(folder, closed));
    QVERIFY2(listening, server.readAllStandardError().constData());

    const SetTextOutcome outcome = setWindowText({pid, 2}, "secret text");
    QVERIFY(server.waitForFinished(15000));
    const QString received = QString::fromUtf8(server.readAllStandardOutput()).trimmed();
    QFile::remove(socket);
    if (asNobody) {
        QCOMPARE(outcome, SetTextOutcome::ForeignPeer);
        QCOMPARE(received, QString("received=0"));
    } else {
        QCOMPARE(outcome, SetTextOutcome::Delivered);
        QCOMPARE(received, QString("received=%1").arg(writeSetTextMessage(2, u"secret text")->size()));
    }
}

QTEST_GUILESS_MAIN(TstWindowHandles)
#include "tst_windowhandles.moc"
