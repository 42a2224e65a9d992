// The account words of a mail tool's command line.
#include "core/ipc/AccountWords.h"

#include <QTest>

using namespace mailshell;

class TstAccountWords : public QObject {
    Q_OBJECT
private slots:
    void accountWords_data();
    void accountWords();
};

void TstAccountWords::accountWords_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("empty: boxes unchanged") << "" << false << QStringList();
    QTest::newRow("one word") << "pop.example.com" << true << QStringList{"pop.example.com", "", "", ""};
    QTest::newRow("two words") << "srv usr" << true << QStringList{"srv", "usr", "", ""};
    QTest::newRow("four words") << "srv usr pw 110" << true << QStringList{"srv", "usr", "pw", "110"};
    QTest::newRow("five or more words") << "srv usr pw 110 extra more" << true
                                        << QStringList{"srv", "usr", "pw", "110"};
    QTest::newRow("two blanks after the first word") << "srv  pw 110" << true << QStringList{"srv", "", "pw", "110"};
    QTest::newRow("a leading blank") << " usr pw 110" << true << QStringList{"", "usr", "pw", "110"};
    QTest::newRow("a trailing blank after the third word")
        << "srv usr pw " << true << QStringList{"srv", "usr", "pw", ""};
    QTest::newRow("a blank in a password splits it") << "srv usr p w" << true << QStringList{"srv", "usr", "p", "w"};
    QTest::newRow("a tab does not separate") << "srv\tusr pw" << true << QStringList{"srv\tusr", "pw", "", ""};
    QTest::newRow("test launch with an empty password word")
        << "srv usr  110" << true << QStringList{"srv", "usr", "", "110"};
    QTest::newRow("blank only") << " " << true << QStringList{"", "", "", ""};
}

void TstAccountWords::accountWords()
{
    QFETCH(QString, arguments);
    QFETCH(bool, written);
    QFETCH(QStringList, boxes);
    const auto host = readAccountWords(arguments);
    QCOMPARE(host.has_value(), written);
    if (written)
        QCOMPARE((QStringList{host->server, host->user, host->password, host->port}), boxes);
}

QTEST_APPLESS_MAIN(TstAccountWords)
#include "tst_accountwords.moc"
