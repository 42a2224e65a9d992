// Skelby against a real Dovecot on 127.0.0.1: a sweep of the sample bounces gives the expected log
// byte for byte and leaves the mailbox empty.
#include "DovecotFixture.h"
#include "SampleMailbox.h"
#include "SkelbyWindow.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;

class TstSkelbyDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sweepSampleMailbox_data();
    void sweepSampleMailbox();

private:
    DovecotFixture m_server;
    QList<SampleMessage> m_sample;
};

void TstSkelbyDovecot::initTestCase()
{
    if (!DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    m_sample = mstest::sampleMailbox();
    QCOMPARE(m_sample.size(), 15);
    QVERIFY2(m_server.start({{"bounces", "collector pass", {}}}), qPrintable(m_server.errorText()));
    qputenv("MAILSHELL_CA_FILE", m_server.caFile().toLocal8Bit());
}

void TstSkelbyDovecot::sweepSampleMailbox_data()
{
    QTest::addColumn<bool>("implicitTls");
    QTest::newRow("STLS on the plain port") << false;
    QTest::newRow("TLS from the first byte") << true;
}

void TstSkelbyDovecot::sweepSampleMailbox()
{
    QFETCH(bool, implicitTls);
    m_server.setMessages("bounces", sampleMessageBytes(m_sample));
    QTemporaryDir folder;
    setProgramPlace(folder.path(), "Skelby");
    skelby::SkelbyWindow w;
    w.show();
    const QString port =
        implicitTls ? QString::number(m_server.pop3sPort()) + "/tls" : QString::number(m_server.pop3Port());
    w.readAccountWords(QStringLiteral("localhost bounces collector ") + port);
    w.txt_Psw->setText("collector pass"); // a blank cannot pass in the account words
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: localhost"));
    QVERIFY2(!w.lbl_StatusE->isVisible(), qPrintable(w.lbl_StatusE->text()));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  15"));
    QVERIFY(w.client().security().encrypted);
    QFile log(folder.filePath("Skelby.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    const QByteArray expected = expectedLog(m_sample);
    if (written != expected) {
        const QList<QByteArray> got = written.split('\n'), want = expected.split('\n');
        for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i)
            QCOMPARE(got[i], want[i]);
    }
    QCOMPARE(written, expected);
    QVERIFY(m_server.messages("bounces").isEmpty());
    setProgramPlace({}, {});
}

QTEST_MAIN(TstSkelbyDovecot)
#include "tst_skelbydovecot.moc"
