// The glance's back-off: a server that answers within the glance is glanced at for every command;
// one that misses twice in a row only at every 32nd command, until it answers within it again.
#include "core/pop/SocketGlance.h"

#include <QTest>

using mailshell::SocketGlance;

class TstSocketGlance : public QObject {
    Q_OBJECT
private slots:
    void backOff_data();
    void backOff();
    void oneGlancePerCommand();
};

// `outcomes`: for each command, what its glance would find ('a' answered, 'm' missed). `glanced`:
// for each command, whether the rule let it glance ('g') or not ('-').
void TstSocketGlance::backOff_data()
{
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<QString>("glanced");
    QTest::newRow("a near server is glanced at every time") << "aaaa"
                                                            << "gggg";
    QTest::newRow("one miss does not back off") << "amam"
                                                << "gggg";
    QTest::newRow("two misses in a row back off to every 32nd command") << "mm" + QString(31, u'm') + "m"
                                                                        << "gg" + QString(31, u'-') + "g";
    QTest::newRow("an answer at the 32nd glances at every command again") << "mm" + QString(31, u'm') + "a" + "aa"
                                                                          << "gg" + QString(31, u'-') + "g" + "gg";
    QTest::newRow("a miss at the 32nd keeps the back-off") << "mm" + QString(31, u'm') + "m" + QString(32, u'm')
                                                           << "gg" + QString(31, u'-') + "g" + QString(31, u'-') + "g";
}

void TstSocketGlance::backOff()
{
    QFETCH(QString, outcomes);
    QFETCH(QString, glanced);
    SocketGlance glance;
    QString seen;
    for (QChar outcome : outcomes) {
        glance.commandSent();
        QVERIFY(glance.takeDue());
        const bool allowed = glance.allowed();
        seen += allowed ? u'g' : u'-';
        if (allowed)
            glance.record(outcome == u'a');
    }
    QCOMPARE(seen, glanced);
}

void TstSocketGlance::oneGlancePerCommand()
{
    SocketGlance glance;
    QVERIFY(!glance.takeDue()); // nothing sent yet
    glance.commandSent();
    QVERIFY(glance.takeDue());
    QVERIFY(!glance.takeDue()); // the rest of a long reply streams in without glances
    // A new connection starts afresh, however far the last one had backed off.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(glance.allowed());
        glance.record(false);
    }
    QVERIFY(!glance.allowed());
    glance.reset();
    QVERIFY(glance.allowed());
}

QTEST_APPLESS_MAIN(TstSocketGlance)
#include "tst_socketglance.moc"
