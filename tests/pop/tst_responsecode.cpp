// The response codes of -ERR texts and CAPA's LOGIN-DELAY, as the component reads them.
#include "core/pop/ResponseCode.h"

#include <QTest>

using namespace mailshell;

// Lets QTest::addColumn and QFETCH carry the enum. The macro specialises a Qt template, so it
// stands at global scope with the qualified name.
Q_DECLARE_METATYPE(mailshell::ResponseCode)

class TstResponseCode : public QObject {
    Q_OBJECT
private slots:
    void codes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ResponseCode>("code");
        QTest::newRow("in-use") << QByteArray("[IN-USE] locked") << ResponseCode::InUse;
        QTest::newRow("lower case") << QByteArray("[in-use] locked") << ResponseCode::InUse;
        // A level after the slash does not change a known code, but SYS means something only
        // together with its second level: "[SYS]" alone gives None.
        QTest::newRow("further level") << QByteArray("[IN-USE/OTHER] x") << ResponseCode::InUse;
        QTest::newRow("login-delay") << QByteArray("[LOGIN-DELAY] wait") << ResponseCode::LoginDelay;
        QTest::newRow("code alone") << QByteArray("[LOGIN-DELAY]") << ResponseCode::LoginDelay;
        QTest::newRow("sys/temp") << QByteArray("[SYS/TEMP] busy") << ResponseCode::SysTemp;
        QTest::newRow("sys/perm") << QByteArray("[SYS/PERM] gone") << ResponseCode::SysPerm;
        QTest::newRow("sys alone is none") << QByteArray("[SYS] ?") << ResponseCode::None;
        QTest::newRow("auth") << QByteArray("[AUTH] wrong") << ResponseCode::Auth;
        QTest::newRow("unknown code") << QByteArray("[XYZ] hm") << ResponseCode::None;
        QTest::newRow("unclosed") << QByteArray("[IN-USE locked") << ResponseCode::None;
        // The bracket must be the very first byte; one space before it already makes the text an
        // ordinary message.
        QTest::newRow("not at the start") << QByteArray(" [IN-USE] x") << ResponseCode::None;
        QTest::newRow("empty") << QByteArray() << ResponseCode::None;
        // The name has to match up to the "]" or "/", not just at its start.
        QTest::newRow("prefix of a code") << QByteArray("[IN-USEFUL] x") << ResponseCode::None;
    }
    void codes()
    {
        QFETCH(QByteArray, text);
        QFETCH(ResponseCode, code);
        QCOMPARE(readResponseCode(text), code);
    }

    // A delay is one to nine digits right after the keyword; words behind it, such as USER, are
    // ignored.
    void loginDelay_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("seconds"); // -1: none
        QTest::newRow("plain") << QStringList{"USER", "LOGIN-DELAY 900", "TOP"} << 900;
        QTest::newRow("with USER") << QStringList{"LOGIN-DELAY 60 USER"} << 60;
        QTest::newRow("lower case") << QStringList{"login-delay 5"} << 5;
        QTest::newRow("zero") << QStringList{"LOGIN-DELAY 0"} << 0;
        QTest::newRow("none") << QStringList{"USER", "TOP"} << -1;
        QTest::newRow("no number") << QStringList{"LOGIN-DELAY"} << -1;
        QTest::newRow("sign") << QStringList{"LOGIN-DELAY -5"} << -1;
        // Refused for its length: 1234567890 would still fit an int.
        QTest::newRow("ten digits") << QStringList{"LOGIN-DELAY 1234567890"} << -1;
        QTest::newRow("not digits") << QStringList{"LOGIN-DELAY 9x"} << -1;
    }
    void loginDelay()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, seconds);
        // value_or turns "no delay given" into -1. That cannot be mistaken for a real value,
        // because a signed number is refused, and a delay of 0 stays distinct from none.
        QCOMPARE(readLoginDelay(lines).value_or(-1), seconds);
    }
};

QTEST_GUILESS_MAIN(TstResponseCode)
#include "tst_responsecode.moc"
