// The port syntax of the Host frame's Port box.
#include "pop/PortSetting.h"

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
    QTest::newRow("bare 110: STLS when offered") << "110" << true << 110 << int(S::Opportunistic);
    QTest::newRow("995: implicit TLS") << "995" << true << 995 << int(S::ImplicitTls);
    QTest::newRow("N/tls") << "1995/tls" << true << 1995 << int(S::ImplicitTls);
    QTest::newRow("N/stls") << "110/stls" << true << 110 << int(S::StlsRequired);
    QTest::newRow("995/stls") << "995/stls" << true << 995 << int(S::StlsRequired);
    QTest::newRow("suffix case") << "110/STLS" << true << 110 << int(S::StlsRequired);
    QTest::newRow("blanks around") << " 110 " << true << 110 << int(S::Opportunistic);
    QTest::newRow("highest port") << "65535" << true << 65535 << int(S::Opportunistic);
    QTest::newRow("empty") << "" << false << 0 << 0;
    QTest::newRow("zero") << "0" << false << 0 << 0;
    QTest::newRow("too large") << "65536" << false << 0 << 0;
    QTest::newRow("letters") << "pop3" << false << 0 << 0;
    QTest::newRow("sign") << "+110" << false << 0 << 0;
    QTest::newRow("blank inside") << "11 0" << false << 0 << 0;
    QTest::newRow("empty suffix") << "110/" << false << 0 << 0;
    QTest::newRow("no number") << "/tls" << false << 0 << 0;
    QTest::newRow("unknown suffix") << "110/ssl" << false << 0 << 0;
    QTest::newRow("two suffixes") << "110/tls/stls" << false << 0 << 0;
}

void TstPortSetting::portSetting()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QFETCH(int, security);
    const auto setting = parsePortSetting(text);
    QCOMPARE(setting.has_value(), valid);
    if (valid) {
        QCOMPARE(int(setting->port), port);
        QCOMPARE(int(setting->security), security);
    }
}

QTEST_APPLESS_MAIN(TstPortSetting)
#include "tst_portsetting.moc"
