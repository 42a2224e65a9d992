// The port syntax of the Host frame's Port box.
#include "core/pop/PortSetting.h"

#include <QTest>

using namespace mailshell;

class TstPortSetting : public QObject {
    Q_OBJECT
private slots:
    void portSetting_data();
    void portSetting();
};

void TstPortSetting::portSetting_data()
{
    using S = PortSetting::Security;
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("token");
    QTest::newRow("bare 110: STLS when offered") << "110" << true << 110 << int(S::Opportunistic) << false;
    QTest::newRow("995: implicit TLS") << "995" << true << 995 << int(S::ImplicitTls) << false;
    QTest::newRow("N/tls") << "1995/tls" << true << 1995 << int(S::ImplicitTls) << false;
    QTest::newRow("N/stls") << "110/stls" << true << 110 << int(S::StlsRequired) << false;
    QTest::newRow("995/stls") << "995/stls" << true << 995 << int(S::StlsRequired) << false;
    QTest::newRow("suffix case") << "110/STLS" << true << 110 << int(S::StlsRequired) << false;
    QTest::newRow("blanks around") << " 110 " << true << 110 << int(S::Opportunistic) << false;
    QTest::newRow("highest port") << "65535" << true << 65535 << int(S::Opportunistic) << false;
    QTest::newRow("empty") << "" << false << 0 << 0 << false;
    QTest::newRow("zero") << "0" << false << 0 << 0 << false;
    QTest::newRow("too large") << "65536" << false << 0 << 0 << false;
    QTest::newRow("letters") << "pop3" << false << 0 << 0 << false;
    QTest::newRow("sign") << "+110" << false << 0 << 0 << false;
    QTest::newRow("blank inside") << "11 0" << false << 0 << 0 << false;
    QTest::newRow("empty suffix") << "110/" << false << 0 << 0 << false;
    QTest::newRow("no number") << "/tls" << false << 0 << 0 << false;
    QTest::newRow("unknown suffix") << "110/ssl" << false << 0 << 0 << false;
    QTest::newRow("two suffixes") << "110/tls/stls" << false << 0 << 0 << false;
    QTest::newRow("token on 995: implicit TLS") << "995/oauth" << true << 995 << int(S::ImplicitTls) << true;
    QTest::newRow("token on a bare port") << "110/oauth" << true << 110 << int(S::Opportunistic) << true;
    QTest::newRow("token after STLS") << "110/stls/oauth" << true << 110 << int(S::StlsRequired) << true;
    QTest::newRow("token suffix first") << "1995/OAuth/tls" << true << 1995 << int(S::ImplicitTls) << true;
    QTest::newRow("token suffix twice") << "110/oauth/oauth" << false << 0 << 0 << false;
    QTest::newRow("token with two protections") << "110/tls/oauth/stls" << false << 0 << 0 << false;
    QTest::newRow("token suffix without number") << "/oauth" << false << 0 << 0 << false;
    QTest::newRow("token suffix with a blank") << "110/ oauth" << false << 0 << 0 << false;
}

void TstPortSetting::portSetting()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QFETCH(int, security);
    QFETCH(bool, token);
    const auto setting = parsePortSetting(text);
    QCOMPARE(setting.has_value(), valid);
    if (valid) {
        QCOMPARE(int(setting->port), port);
        QCOMPARE(int(setting->security), security);
        QCOMPARE(setting->bearerToken, token);
    }
}

QTEST_APPLESS_MAIN(TstPortSetting)
#include "tst_portsetting.moc"
