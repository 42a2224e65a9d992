// The bounce report as Glimmet reads it: the report's lines (RFC 4180, written by the sweep), the
// addresses with their latest kind, the addresses to remove, and the kinds per period.
#include "BounceFixture.h"
#include "BounceReportView.h"
#include "core/files/BounceFiles.h"

#include <QTest>

using namespace glimmet;
using namespace mailshell;

using mstest::reportRow;

class TstBounceReport : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void addresses();
    void toRemove();
    void periods();
};

void TstBounceReport::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QByteArray>("firstDiagnostic");
    const QByteArray header = reportHeader();
    const QByteArray plain = "2026-12-02T08:00:00Z,pop,u,1,,a@example.org,hard,user-unknown,5.1.1,550,failed,mx,"
                             "550 no such user,report\r\n";
    QTest::newRow("header and a row") << header + plain << 1 << 0 << QByteArray("550 no such user");
    QTest::newRow("quoted: commas, doubled quotes, a line end")
        << header + "s,p,u,1,,a@example.org,hard,,,,,,\"said \"\"no\"\", go,\r\naway\",report\r\n"
        << 1 << 0 << QByteArray("said \"no\", go,\r\naway");
    QTest::newRow("a row of another width, and one whose quote does not end")
        << header + "a,b,c\r\n" + plain + "s,p,u,1,,x@y.z,hard,,,,,,\"open" << 1 << 2 << QByteArray("550 no such user");
    QTest::newRow("no header, LF line ends")
        << QByteArray(plain).replace("\r\n", "\n") << 1 << 0 << QByteArray("550 no such user");
    QTest::newRow("empty") << QByteArray() << 0 << 0 << QByteArray();
}

void TstBounceReport::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(int, unreadable);
    QFETCH(QByteArray, firstDiagnostic);
    const ReportContents contents = readReport(bytes);
    QCOMPARE(int(contents.rows.size()), rows);
    QCOMPARE(contents.unreadable, unreadable);
    if (rows > 0)
        QCOMPARE(contents.rows.front().diagnostic, firstDiagnostic);
    // What the writer writes reads back as the same rows.
    QByteArray again = reportHeader();
    for (const ReportRow& r : contents.rows)
        again += reportLine(r);
    QCOMPARE(readReport(again).rows, contents.rows);
}

void TstBounceReport::addresses()
{
    // Out of date order in the file: the latest by date decides; the domain's case does not count;
    // a row without a recipient is no address.
    const std::vector<ReportRow> rows{
        reportRow("kaja@Example.ORG", "soft", "2026-12-01T10:00:00Z", "4.2.2"),
        reportRow("tor@example.net", "hard", "2026-11-30T10:00:00Z", "5.1.1"),
        reportRow("kaja@example.org", "hard", "2026-12-03T10:00:00Z", "5.1.1"),
        reportRow("kaja@example.org", "soft", "2026-11-01T10:00:00Z"),
        reportRow({}, "unknown", "2026-12-01T10:00:00Z"),
    };
    const auto all = reportAddresses(rows);
    QCOMPARE(int(all.size()), 2);
    const ReportAddress& kaja = all[0];
    QCOMPARE(kaja.address, QString("kaja@example.org"));
    QCOMPARE(kaja.bounces, 3);
    QCOMPARE(kaja.lastKind + ' ' + kaja.lastReason + ' ' + kaja.lastStatus, QByteArray("hard user-unknown 5.1.1"));
    QCOMPARE(kaja.firstDate, QByteArray("2026-11-01T10:00:00Z"));
    QCOMPARE(kaja.lastDate, QByteArray("2026-12-03T10:00:00Z"));
    QCOMPARE(int(reportAddresses(rows, "soft").size()), 0);
    QCOMPARE(int(reportAddresses(rows, "hard").size()), 2);
}

void TstBounceReport::toRemove()
{
    // Only the addresses whose latest row is hard: a working address that bounced hard once and
    // soft since stays.
    const std::vector<ReportRow> rows{
        reportRow("gone@example.org", "hard", "2026-12-01T10:00:00Z"),
        reportRow("back@example.org", "hard", "2026-11-01T10:00:00Z"),
        reportRow("back@example.org", "soft", "2026-12-01T10:00:00Z"),
        reportRow("full@example.org", "soft", "2026-12-01T10:00:00Z"),
        reportRow("gone@example.org", "hard", "2026-12-02T10:00:00Z"),
    };
    QCOMPARE(addressesToRemove(rows), QByteArray("gone@example.org\r\n"));
    QCOMPARE(addressesToRemove({}), QByteArray());
}

void TstBounceReport::periods()
{
    std::vector<ReportRow> rows{
        reportRow("a@example.org", "hard", "2026-12-01T10:00:00Z"),
        reportRow("b@example.org", "soft", "2026-12-01T23:00:00Z"),
        reportRow("c@example.org", "hard", "2026-12-04T01:00:00Z"),
        reportRow("d@example.org", "hard", ""),
    };
    rows.back().swept = "not a date";
    const KindPeriods hard = kindPerPeriod(rows, "hard", Period::Day);
    QCOMPARE(int(hard.periods.size()), 4); // 1 to 4 December, the days without a bounce too
    QCOMPARE(hard.periods.front().records, 1);
    QCOMPARE(hard.periods.back().records, 1);
    QCOMPARE(hard.undated, 1);
    const KindPeriods every = kindPerPeriod(rows, {}, Period::Day);
    QCOMPARE(every.periods.front().records, 2);
    // A row without its bounce's date counts at its sweep's.
    rows.back().swept = "2026-12-02T08:00:00Z";
    QCOMPARE(kindPerPeriod(rows, "hard", Period::Day).periods[1].records, 1);
}

QTEST_APPLESS_MAIN(TstBounceReport)
#include "tst_bouncereport.moc"
