// Dovrik and Quassel against a real Dovecot on 127.0.0.1: the downloader empties the sample
// mailbox into files that hold the messages byte for byte as served (the characters 0 and 26 as
// blanks), and the purger empties it, logging one line per message. Quorvel at its initial maximum
// meets Dovecot's end of a session with too many refused commands: nothing is deleted, and the
// window says so.
#include "DovecotFixture.h"
#include "DovrikWindow.h"
#include "PurgerWindow.h"
#include "SampleMailbox.h"
#include "TestClock.h"
#include "core/files/ProgramFiles.h"
#include "core/pop/PopClient.h"
#include "core/text/NumberPattern.h"
#include "core/text/TextTools.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace mailshell;
using namespace mstest;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A message as a POP3 server serves it: CR LF line ends, ending with a line end.
QByteArray asServed(const QByteArray& stored)
{
    QByteArray served;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r'))
            served += '\r';
        served += stored[i];
    }
    if (!served.endsWith("\r\n"))
        served += "\r\n";
    return served;
}

} // namespace

class TstEmptyingDovecot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dovrikDownloadsTheSampleMailbox();
    void quasselPurgesTheSampleMailbox();
    void quorvelPastTheMailboxIsNotConfirmed();

private:
    // The account words for the server's plain port (which offers STLS).
    QString account() const
    {
        return QStringLiteral("localhost bounces collector ") + QString::number(m_server.pop3Port());
    }

    DovecotFixture m_server;
    QList<SampleMessage> m_sample;
};

void TstEmptyingDovecot::initTestCase()
{
    if (!DovecotFixture::available())
        QSKIP("Dovecot is not installed (scripts/install-deps.sh test installs it)");
    m_sample = mstest::sampleMailbox();
    QCOMPARE(m_sample.size(), 15);
    QVERIFY2(m_server.start({{"bounces", "collector", {}}}), qPrintable(m_server.errorText()));
    qputenv("MAILSHELL_CA_FILE", m_server.caFile().toLocal8Bit());
}

void TstEmptyingDovecot::dovrikDownloadsTheSampleMailbox()
{
    m_server.setMessages("bounces", sampleMessageBytes(m_sample));
    QTemporaryDir drop;
    qputenv("MAILSHELL_DROP_FOLDER", drop.path().toLocal8Bit());
    dovrik::DovrikWindow w;
    w.setClock(std::make_unique<TestClock>());
    w.show();
    w.readAccountWords(account());
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
    qunsetenv("MAILSHELL_DROP_FOLDER");
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: localhost"));
    QVERIFY2(!w.lbl_StatusE->isVisible(), qPrintable(w.lbl_StatusE->text()));
    QVERIFY(w.client().security().encrypted);
    const QStringList files = QDir(drop.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), m_sample.size());
    for (int i = 0; i < m_sample.size(); ++i) {
        QCOMPARE(files[i], QTime(10, 0, i).toString("HH_mm_ss") + ".MLX");
        const QByteArray served = asServed(m_sample[i].bytes);
        QCOMPARE(served.size(), m_sample[i].servedSize());
        QCOMPARE(readFile(drop.filePath(files[i])), blankNulAndCtrlZ(served));
    }
    QVERIFY(m_server.messages("bounces").isEmpty());
}

void TstEmptyingDovecot::quasselPurgesTheSampleMailbox()
{
    m_server.setMessages("bounces", sampleMessageBytes(m_sample));
    QTemporaryDir folder;
    setProgramPlace(folder.path(), "Quassel");
    purgers::PurgerWindow w(purgers::kQuassel);
    w.show();
    w.readAccountWords(account());
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
    setProgramPlace({}, {});
    QCOMPARE(w.lbl_StatusH->text(), QString("Normally Disconnected From: localhost"));
    QVERIFY2(!w.lbl_StatusE->isVisible(), qPrintable(w.lbl_StatusE->text()));
    QCOMPARE(w.lbl_StatusD->text(), QString("Total Number Of Messages Deleted:  15"));
    QByteArray expected;
    for (int i = 0; i < m_sample.size(); ++i)
        expected += '"' + formatNumber(i + 1, u"## ##0").toLatin1() + "\",\"" +
                    formatNumber(m_sample[i].servedSize(), u"# ### ##0").toLatin1() + "\"\r\n";
    QCOMPARE(readFile(folder.filePath("Quassel.log")), expected);
    QVERIFY(m_server.messages("bounces").isEmpty());
}

void TstEmptyingDovecot::quorvelPastTheMailboxIsNotConfirmed()
{
    m_server.setMessages("bounces", sampleMessageBytes(m_sample));
    QTemporaryDir folder;
    setProgramPlace(folder.path(), "Quorvel");
    purgers::PurgerWindow w(purgers::kQuorvel);
    w.show();
    w.readAccountWords(account());
    QCOMPARE(w.txt_MB_Nb_M->text(), QString("1 000"));
    QTest::mouseClick(w.cmd_GO, Qt::LeftButton);
    setProgramPlace({}, {});
    // Dovecot refuses the numbers past its 15 messages and, after too many refusals in a row, ends
    // the session: the 15 deletions it had accepted never became final.
    QCOMPARE(w.lbl_StatusD->text(), QString("Deletions Not Confirmed: 15 Messages Still On The Server"));
    QVERIFY(w.lbl_StatusE->isVisible());
    QCOMPARE(w.lbl_StatusE->text(), QString("The server ended the session: Too many bad commands. (104)"));
    QVERIFY2(w.lbl_StatusH->text().startsWith("Abnormally Disconnected From: localhost Error: "),
             qPrintable(w.lbl_StatusH->text()));
    QCOMPARE(m_server.messages("bounces").size(), m_sample.size());
}

QTEST_MAIN(TstEmptyingDovecot)
#include "tst_emptyingdovecot.moc"
