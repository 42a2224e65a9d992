// The Glimmet program itself, run in a folder of its own with the machine's zone and locale set
// through the environment, as a user's session sets them.
#include "ProgramFolder.h"

#include <QTest>

using mstest::ProgramFolder;

namespace {

QStringList probeLines(const ProgramFolder& folder)
{
    QFile file(folder.path("probe.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The cells of grid row `row` in the probe's report.
QStringList gridRow(const QStringList& lines, int row)
{
    const QString prefix = QStringLiteral("grid\t%1\t").arg(row);
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).split(u'\t');
    return {};
}

} // namespace

class TstGlimmetProgram : public QObject {
    Q_OBJECT
private slots:
    void startsInTheMachinesZoneAndLocale();
};

void TstGlimmetProgram::startsInTheMachinesZoneAndLocale()
{
    ProgramFolder folder({"Glimmet"});
    QVERIFY(folder.ok());
    QFile sample(QStringLiteral(MAILSHELL_SOURCE_DIR "/tests/glimmet/data/sample-sweep.log"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QFile log(folder.binDir().filePath("Skelby.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The sample sweep, then a record whose date is written with a German month name.
    log.write(sample.readAll() +
              "\"16\",\"1\",\"\",\"3 M\xc3\xa4rz 2001 10:00:00 +0100\",\"\",\"\",\"\",\"\",\"0\"\r\n");
    log.close();
    folder.setEnv("MAILSHELL_PROBE_FILE", folder.path("probe.txt"));
    folder.setEnv("TZ", "Asia/Kathmandu");
    folder.setEnv("LC_ALL", "de_DE.UTF-8");
    folder.setEnv("LANG", "de_DE.UTF-8");
    QProcess* glimmet = folder.start("Glimmet", {});
    QTRY_VERIFY_WITH_TIMEOUT(probeLines(folder).contains("loaded"), 20000);
    const QStringList lines = probeLines(folder);
    QCOMPARE(gridRow(lines, 0).value(11), QString("LCL: "));
    // +05:45 to the minute, not the 5.8 hours of the start-up's offset.
    QCOMPARE(gridRow(lines, 1).mid(10), (QStringList{"26/12/01 09:15:30", "26/12/01 15:00:30"}));
    QCOMPARE(gridRow(lines, 15).mid(10), (QStringList{"26/12/01 15:33:09", "26/12/01 21:18:09"}));
    QCOMPARE(gridRow(lines, 16).mid(10), (QStringList{"01/03/03 09:00:00", "01/03/03 14:45:00"}));
    QVERIFY(gridRow(lines, 17).isEmpty());

    // A second start raises the first and ends without loading anything.
    QProcess* second = folder.start("Glimmet", {});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QTRY_VERIFY(probeLines(folder).last().startsWith("raise"));
    QCOMPARE(probeLines(folder).count("loaded"), 1);
    QCOMPARE(glimmet->state(), QProcess::Running);
}

QTEST_MAIN(TstGlimmetProgram)
#include "tst_glimmetprogram.moc"
