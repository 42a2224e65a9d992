// The questions Glimmet answers about its grid, asked of a grid filled from the small log of
// BounceFixture.h: the
// addresses in To_In, text matching, the filter, find next and previous, the figures per period and
// per domain, and the CSV records.
#include "BounceAddresses.h"
#include "BounceFigures.h"
#include "BounceFixture.h"
#include "BounceLog.h"
#include "CsvExport.h"
#include "RecordFilter.h"
#include "TextMatch.h"
#include "core/grid/GridModel.h"
#include "core/text/QuotedRecord.h"

#include <QTest>

Q_DECLARE_METATYPE(glimmet::CsvForm)

using namespace glimmet;
using mailshell::GridModel;

Q_DECLARE_METATYPE(RecordFilter)

namespace {

// The records in a grid as Load fills it.
struct Grid {
    GridModel model;
    Grid()
    {
        model.setColumnCount(kColumnCount);
        model.setRowCount(2);
        const QStringList headers{"N° ",  "Seq ",    "Size: ",   "Subject: ", "Date: ", "From: ",
                                  "To: ", "To_In: ", "Sub_In: ", "LL: ",      "GMT: ",  "LCL: "};
        for (int col = 0; col < kColumnCount; ++col)
            model.setText(0, col, headers[col]);
        fillGrid(model, mstest::bounceLog(), GMTDates());
    }
    // Hides the rows whose N° is listed.
    void hide(const QList<int>& numbers)
    {
        std::vector<bool> hidden(size_t(model.rowCount()), false);
        for (int n : numbers)
            hidden[size_t(n)] = true;
        model.setHiddenRows(hidden);
    }
};

QStringList keysOf(const QByteArray& text)
{
    QStringList keys;
    for (const FoundAddress& address : findAddresses(text))
        keys << QString::fromUtf8(addressKey(address));
    return keys;
}

QList<int> shownRows(const std::vector<bool>& hidden)
{
    QList<int> rows;
    for (size_t row = 1; row < hidden.size(); ++row)
        if (!hidden[row])
            rows << int(row);
    return rows;
}

} // namespace

class TstBounceQueries : public QObject {
    Q_OBJECT
private slots:
    void addressesInToIn_data();
    void addressesInToIn();
    void textMatch_data();
    void textMatch();
    void filter_data();
    void filter();
    void find_data();
    void find();
    void addressList();
    void addressListSorts();
    void figures();
    void periods();
    void csvRecords_data();
    void csvRecords();
    void csvOfShownRows();
};

void TstBounceQueries::addressesInToIn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("bare") << QByteArray("ivo.brandt@example.net") << QStringList{"ivo.brandt@example.net"};
    QTest::newRow("display name, domain in capitals")
        << QByteArray("Kaja Lindqvist <k.lindqvist@Example.ORG>") << QStringList{"k.lindqvist@example.org"};
    QTest::newRow("several, as the sweeper joins them")
        << QByteArray("Office Team <team@example.org>,Jonas Pereira <j.pereira@example.org>,<a.nowak@example.org>,"
                      "w.fenwick@example.org")
        << QStringList{"team@example.org", "j.pereira@example.org", "a.nowak@example.org", "w.fenwick@example.org"};
    QTest::newRow("quoted name with a comma and an at sign")
        << QByteArray("\"Doe, John (j@x.org)\" <jd@example.com>, b@EXAMPLE.com")
        << QStringList{"jd@example.com", "b@example.com"};
    QTest::newRow("comment") << QByteArray("t.haraldsen@example.net (Tor, at home)")
                             << QStringList{"t.haraldsen@example.net"};
    QTest::newRow("the local part keeps its case")
        << QByteArray("K.Lindqvist@example.org") << QStringList{"K.Lindqvist@example.org"};
    QTest::newRow("a mail date joined to the list")
        << QByteArray("d.ferreira@example.org,Date: Tue, 01 Dec 2026 16:33:05 +0100")
        << QStringList{"d.ferreira@example.org"};
    QTest::newRow("semicolons") << QByteArray("a@x.org; b@y.org") << QStringList{"a@x.org", "b@y.org"};
    QTest::newRow("group") << QByteArray("Team: a@x.org, b@x.org;") << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("no address") << QByteArray("undisclosed-recipients:;") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("at signs without both parts") << QByteArray("@, x@, @y.org, a@b@") << QStringList{};
    QTest::newRow("bad domain") << QByteArray("a@exa_mple.org, b@.org, c@x..org") << QStringList{};
    QTest::newRow("full stop of a sentence") << QByteArray("mail to j@example.org.") << QStringList{"j@example.org"};
    QTest::newRow("address literal") << QByteArray("root@[192.0.2.1]") << QStringList{"root@[192.0.2.1]"};
    QTest::newRow("repeats kept") << QByteArray("a@x.org, A <a@X.org>") << QStringList{"a@x.org", "a@x.org"};
    QTest::newRow("non-ASCII domain in capitals")
        << QByteArray("k@B\xc3\x9cRO.example") << QStringList{QString::fromUtf8("k@b\xc3\xbcro.example")};
    QTest::newRow("unclosed angle bracket") << QByteArray("Jo <jo@example.org") << QStringList{"jo@example.org"};
}

void TstBounceQueries::addressesInToIn()
{
    QFETCH(QByteArray, text);
    QTEST(keysOf(text), "keys");
}

void TstBounceQueries::textMatch_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseCounts");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<bool>("found");
    QTest::newRow("ASCII, case counts") << "Mail" << true << QByteArray("Undelivered Mail Returned") << true;
    QTest::newRow("ASCII, case counts, other case") << "mail" << true << QByteArray("Undelivered Mail") << false;
    QTest::newRow("ASCII, case does not count") << "MAIL" << false << QByteArray("Undelivered Mail") << true;
    QTest::newRow("at the very end") << "end" << false << QByteArray("the END") << true;
    QTest::newRow("longer than the cell") << "abcdef" << false << QByteArray("abc") << false;
    QTest::newRow("empty needle") << "" << true << QByteArray() << true;
    const QByteArray longCell = "Delivery Status Notification (Failure) for MAILER-daemon@example.net";
    QTest::newRow("far into a long cell") << "mailer-DAEMON" << false << longCell << true;
    QTest::newRow("far into a long cell, case counts") << "MAILER-daemon" << true << longCell << true;
    QTest::newRow("at the start of a long cell") << "delivery s" << false << longCell << true;
    QTest::newRow("ends alike, middle not") << "daemxn@" << false << longCell << false;
    QTest::newRow("two bytes") << "T)" << false << longCell << false;
    QTest::newRow("two bytes, found") << "e)" << false << longCell << true;
    QTest::newRow("one byte") << "@" << true << longCell << true;
    QTest::newRow("a letter's case bit on a non-letter") << "`" << false << QByteArray("@@@@@@@@@@@@") << false;
    QTest::newRow("UTF-8 cell") << QString::fromUtf8("RÉUNION") << false << QByteArray("R\xc3\xa9union budget") << true;
    QTest::newRow("Latin-1 cell") << QString::fromUtf8("réunion") << false << QByteArray("R\xe9union") << true;
    QTest::newRow("Latin-1 cell, case counts")
        << QString::fromUtf8("Réunion") << true << QByteArray("r\xe9union") << false;
    QTest::newRow("non-ASCII needle, ASCII cell") << QString::fromUtf8("é") << false << QByteArray("e") << false;
    QTest::newRow("needle folding to ASCII") << QString(QChar(0x212a)) << false << QByteArray("kelvin") << true;
    QTest::newRow("cell letter folding to ASCII") << "k" << false << QByteArray("\xe2\x84\xaa") << true;
    QTest::newRow("bytes of a longer character")
        << QString::fromUtf8("é") << true << QByteArray("\xc3\xa9t\xc3\xa9") << true;
}

void TstBounceQueries::textMatch()
{
    QFETCH(QString, needle);
    QFETCH(bool, caseCounts);
    QFETCH(QByteArray, cell);
    QFETCH(bool, found);
    QCOMPARE(TextMatch(needle, caseCounts ? Qt::CaseSensitive : Qt::CaseInsensitive).in(cell), found);
}

void TstBounceQueries::filter_data()
{
    QTest::addColumn<RecordFilter>("filter");
    QTest::addColumn<QList<int>>("shown");
    using Rule = RecordFilter::Rule;
    const int any = RecordFilter::kAnyColumn, subject = 3;
    auto rule = [](int column, Rule r, const QString& text = {}) {
        RecordFilter f;
        f.column = column;
        f.rule = r;
        f.text = text;
        return f;
    };
    auto days = [](RecordFilter f, std::optional<QDate> from, std::optional<QDate> to) {
        f.fromDay = from;
        f.toDay = to;
        return f;
    };
    QTest::newRow("contains, case does not count") << rule(subject, Rule::Contains, "MAIL") << QList<int>{1, 3, 5, 7};
    QTest::newRow("does not contain") << rule(subject, Rule::DoesNotContain, "mail") << QList<int>{2, 4, 6, 8};
    QTest::newRow("contains, any column") << rule(any, Rule::Contains, "newsletter") << QList<int>{3};
    QTest::newRow("does not contain, any column") << rule(any, Rule::DoesNotContain, "example.org") << QList<int>{3, 5};
    QTest::newRow("across two cells is in neither") << rule(any, Rule::Contains, "order 220") << QList<int>{};
    QTest::newRow("any column, a later cell") << rule(any, Rule::Contains, "SAME TIME") << QList<int>{8};
    QTest::newRow("the address, domain in another case")
        << rule(kToInColumn, Rule::HasAddress, "k.lindqvist@EXAMPLE.org") << QList<int>{1, 6, 7, 8};
    QTest::newRow("the address with a display name")
        << rule(kToInColumn, Rule::HasAddress, "Kaja <k.lindqvist@example.org>") << QList<int>{1, 6, 7, 8};
    QTest::newRow("the local part's case counts")
        << rule(kToInColumn, Rule::HasAddress, "K.Lindqvist@example.org") << QList<int>{2};
    QTest::newRow("not an address") << rule(kToInColumn, Rule::HasAddress, "nobody") << QList<int>{};
    QTest::newRow("the domain") << rule(kToInColumn, Rule::HasDomain, "Example.org") << QList<int>{1, 2, 4, 6, 7, 8};
    QTest::newRow("the domain with its at sign") << rule(kToInColumn, Rule::HasDomain, "@example.net") << QList<int>{2};
    QTest::newRow("no address") << rule(kToInColumn, Rule::HasNoAddress) << QList<int>{3, 5};
    QTest::newRow("an empty text tests nothing")
        << rule(subject, Rule::Contains, "  ") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("from a day on: no undated records")
        << days(RecordFilter(), QDate(2026, 12, 3), std::nullopt) << QList<int>{2, 3, 5, 6, 8};
    QTest::newRow("a range of days, both included")
        << days(RecordFilter(), QDate(2026, 12, 1), QDate(2026, 12, 3)) << QList<int>{1, 2, 3};
    QTest::newRow("up to a day") << days(RecordFilter(), std::nullopt, QDate(2026, 12, 1)) << QList<int>{1};
    QTest::newRow("days and a rule") << days(rule(kToInColumn, Rule::HasDomain, "example.org"), QDate(2026, 12, 1),
                                             QDate(2026, 12, 31))
                                     << QList<int>{1, 2};
}

void TstBounceQueries::filter()
{
    QFETCH(RecordFilter, filter);
    Grid g;
    QTEST(shownRows(filteredOut(g.model, filter)), "shown");
}

void TstBounceQueries::find_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("caseCounts");
    QTest::addColumn<QList<int>>("from"); // row, col
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("found"); // row, col, wrapped; empty: nothing
    const QList<int> header{0, 0}, none;
    QTest::newRow("next from the header") << "failure" << false << header << true << none << QList<int>{2, 3, 0};
    QTest::newRow("next after a find") << "failure" << false << QList<int>{2, 3} << true << none << QList<int>{6, 3, 0};
    QTest::newRow("next wraps to the top")
        << "failure" << false << QList<int>{8, 3} << true << none << QList<int>{2, 3, 1};
    QTest::newRow("previous") << "failure" << false << QList<int>{6, 3} << false << none << QList<int>{2, 3, 0};
    QTest::newRow("previous wraps to the bottom")
        << "failure" << false << QList<int>{2, 3} << false << none << QList<int>{8, 3, 1};
    QTest::newRow("previous from the header: the last")
        << "failure" << false << header << false << none << QList<int>{8, 3, 0};
    QTest::newRow("the cell itself, last")
        << "Minutes" << false << QList<int>{5, 8} << true << none << QList<int>{5, 8, 1};
    QTest::newRow("further along the same row")
        << "order" << false << QList<int>{1, 3} << true << none << QList<int>{1, 8, 0};
    QTest::newRow("hidden rows passed over")
        << "failure" << false << header << true << QList<int>{2} << QList<int>{6, 3, 0};
    QTest::newRow("hidden rows passed over, backwards")
        << "failure" << false << QList<int>{6, 3} << false << QList<int>{2, 8} << QList<int>{6, 3, 1};
    QTest::newRow("case counts") << "FAILURE" << true << header << true << none << QList<int>{};
    QTest::newRow("nowhere") << "zzz" << false << header << true << none << QList<int>{};
}

void TstBounceQueries::find()
{
    QFETCH(QString, needle);
    QFETCH(bool, caseCounts);
    QFETCH(QList<int>, from);
    QFETCH(bool, forward);
    QFETCH(QList<int>, hidden);
    Grid g;
    g.hide(hidden);
    const auto found = findCell(g.model, {from[0], from[1]},
                                TextMatch(needle, caseCounts ? Qt::CaseSensitive : Qt::CaseInsensitive), forward);
    const QList<int> got = found ? QList<int>{found->cell.row, found->cell.col, int(found->wrapped)} : QList<int>{};
    QTEST(got, "found");
}

void TstBounceQueries::addressList()
{
    Grid g;
    const AddressList list = bouncedAddresses(g.model);
    QCOMPARE(list.records, 8);
    QCOMPARE(list.withoutAddress, 2);
    QStringList lines;
    AddressListModel model;
    model.setList(list);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < model.columnCount(); ++col)
            cells << model.text(row, col);
        lines << cells.join(u'|');
    }
    // In the order first found; the last Sub_In is the latest record's (the later row of two at the
    // same time; an undated record after them does not count).
    QCOMPARE(lines, (QStringList{"k.lindqvist@example.org|4|2026-12-01 09:15:30|2027-01-05 10:00:00|Same time",
                                 "ivo.brandt@example.net|1|2026-12-03 00:30:00|2026-12-03 00:30:00|Order 2",
                                 "K.Lindqvist@example.org|1|2026-12-03 00:30:00|2026-12-03 00:30:00|Order 2",
                                 "team@example.org|1|||" + QString::fromUtf8("Réunion, jeudi"),
                                 "a.nowak@example.org|1|||" + QString::fromUtf8("Réunion, jeudi")}));
    // Over the shown rows only.
    g.hide({1, 2, 4, 6, 8});
    const AddressList shown = bouncedAddresses(g.model);
    QCOMPARE(shown.records, 3);
    QCOMPARE(shown.withoutAddress, 2);
    QCOMPARE(shown.addresses.size(), size_t(1));
    QCOMPARE(shown.addresses[0].records, 1);
    QCOMPARE(shown.addresses[0].lastSubIn, QString("Undated"));
    QVERIFY(!shown.addresses[0].first && !shown.addresses[0].last);
}

void TstBounceQueries::addressListSorts()
{
    Grid g;
    AddressListModel model;
    model.setList(bouncedAddresses(g.model));
    auto column = [&model](int col) {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.text(row, col);
        return texts;
    };
    model.sort(AddressListModel::AddressColumn);
    QCOMPARE(column(0), (QStringList{"a.nowak@example.org", "ivo.brandt@example.net", "K.Lindqvist@example.org",
                                     "k.lindqvist@example.org", "team@example.org"}));
    model.sort(AddressListModel::RecordsColumn, Qt::DescendingOrder);
    QCOMPARE(column(0).first(), QString("k.lindqvist@example.org"));
    // Undated first; equal dates keep the order they had.
    model.sort(AddressListModel::FirstColumn);
    QCOMPARE(column(0), (QStringList{"a.nowak@example.org", "team@example.org", "k.lindqvist@example.org",
                                     "ivo.brandt@example.net", "K.Lindqvist@example.org"}));
    // A new list keeps the sort.
    model.setList(bouncedAddresses(g.model));
    QCOMPARE(column(AddressListModel::FirstColumn),
             (QStringList{"", "", "2026-12-01 09:15:30", "2026-12-03 00:30:00", "2026-12-03 00:30:00"}));
    QCOMPARE(model.data(model.index(0, AddressListModel::RecordsColumn), Qt::UserRole).toInt(), 1);
}

void TstBounceQueries::figures()
{
    Grid g;
    auto counts = [](const BounceFigures& f) {
        QList<int> out;
        for (const PeriodCount& p : f.periods)
            out << p.records;
        return out;
    };
    const BounceFigures days = bounceFigures(g.model, std::nullopt);
    QCOMPARE(days.period, Period::Day); // 1 December to 5 January
    QCOMPARE(days.periods.size(), size_t(36));
    QCOMPARE(periodName(Period::Day, days.periods.front().firstDay), QString("2026-12-01"));
    QList<int> expected(36, 0);
    expected[0] = 1;
    expected[2] = 2;
    expected[6] = 1;
    expected[35] = 2;
    QCOMPARE(counts(days), expected);
    QCOMPARE(days.records, 8);
    QCOMPARE(days.undated, 2);
    QCOMPARE(days.withoutAddress, 2);
    QCOMPARE(days.domains.size(), size_t(2));
    QCOMPARE(days.domains[0].domain, QString("example.org"));
    QCOMPARE(days.domains[0].records, 6); // row 2 names two of its addresses and counts once
    QCOMPARE(days.domains[1].domain, QString("example.net"));
    QCOMPARE(bounceFigures(g.model, std::nullopt, 1).domains.size(), size_t(1));

    const BounceFigures weeks = bounceFigures(g.model, Period::Week);
    QCOMPARE(counts(weeks), (QList<int>{3, 1, 0, 0, 0, 2}));
    QCOMPARE(periodName(Period::Week, weeks.periods.front().firstDay), QString("2026-W49"));
    QCOMPARE(GMTDates::dateOfDay(weeks.periods.front().firstDay), QDate(2026, 11, 30));
    QCOMPARE(GMTDates::dateOfDay(weeks.periods.front().lastDay), QDate(2026, 12, 6));
    QCOMPARE(periodName(Period::Week, weeks.periods.back().firstDay), QString("2027-W01"));
    const BounceFigures months = bounceFigures(g.model, Period::Month);
    QCOMPARE(counts(months), (QList<int>{4, 2}));
    QCOMPARE(periodName(Period::Month, months.periods.back().firstDay), QString("2027-01"));
    QCOMPARE(GMTDates::dateOfDay(months.periods.front().lastDay), QDate(2026, 12, 31));

    // The shown rows only.
    g.hide({1, 2, 3});
    const BounceFigures shown = bounceFigures(g.model, std::nullopt);
    QCOMPARE(shown.records, 5);
    QCOMPARE(shown.periods.size(), size_t(30));
    QCOMPARE(shown.withoutAddress, 1);
    QCOMPARE(shown.domains.size(), size_t(1));
    QCOMPARE(shown.domains[0].records, 4);
    g.hide({1, 2, 3, 5, 6, 8});
    QVERIFY(bounceFigures(g.model, std::nullopt).periods.empty());
}

void TstBounceQueries::periods()
{
    const qint64 day = GMTDates::dayOfDate(QDate(2026, 3, 1));
    QCOMPARE(periodFor(day, day + 91), Period::Day);
    QCOMPARE(periodFor(day, day + 92), Period::Week);
    QCOMPARE(periodFor(day, day + 727), Period::Week);
    QCOMPARE(periodFor(day, day + 728), Period::Month);
    // 1 March 2026 is a Sunday: its week began on Monday 23 February.
    QCOMPARE(GMTDates::dateOfDay(periodStart(Period::Week, day)), QDate(2026, 2, 23));
    QCOMPARE(GMTDates::dateOfDay(periodStart(Period::Month, day + 30)), QDate(2026, 3, 1));
    QCOMPARE(GMTDates::dateOfDay(nextPeriodStart(Period::Month, GMTDates::dayOfDate(QDate(2024, 2, 1)))),
             QDate(2024, 3, 1));
}

void TstBounceQueries::csvRecords_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<CsvForm>("form");
    QTest::addColumn<QByteArray>("record");
    const CsvForm exact = CsvForm::Exact, spreadsheet = CsvForm::Spreadsheet;
    QTest::newRow("plain") << QStringList{"a", "b"} << exact << QByteArray("a,b\r\n");
    QTest::newRow("comma") << QStringList{"a,b", "c"} << exact << QByteArray("\"a,b\",c\r\n");
    QTest::newRow("double quotes doubled")
        << QStringList{"say \"hi\""} << exact << QByteArray("\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("line end inside") << QStringList{"a\r\nb", "c\nd"} << exact << QByteArray("\"a\r\nb\",\"c\nd\"\r\n");
    QTest::newRow("blanks are part of the field") << QStringList{" a ", ""} << exact << QByteArray(" a ,\r\n");
    QTest::newRow("empty fields") << QStringList{"", "", ""} << exact << QByteArray(",,\r\n");
    QTest::newRow("UTF-8") << QStringList{QString::fromUtf8("Réunion")} << exact << QByteArray("R\xc3\xa9union\r\n");
    QTest::newRow("exact: a formula stays")
        << QStringList{"=1+1", QString(QChar(0x202e))} << exact << QByteArray("=1+1,\xe2\x80\xae\r\n");
    QTest::newRow("spreadsheet: every field quoted, formulas as text")
        << QStringList{"a", "", "=1+1", "say \"hi\""} << spreadsheet
        << QByteArray("\"a\",\"\",\"'=1+1\",\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("spreadsheet: a line end shown, not written") << QStringList{"a\nb"} << spreadsheet
                                                                << QByteArray("\"a\xe2\x90\x8a"
                                                                              "b\"\r\n");
}

void TstBounceQueries::csvRecords()
{
    QFETCH(QStringList, fields);
    QFETCH(CsvForm, form);
    QTEST(csvRecord(fields, form), "record");
}

void TstBounceQueries::csvOfShownRows()
{
    Grid g;
    g.model.setText(0, 2, "Size:+");
    g.hide({1, 2, 3, 4, 5, 6, 7});
    const QByteArray csv = shownRowsCsv(g.model, CsvForm::Exact);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 3); // two records, then nothing after the last CR LF
    QCOMPARE(lines[0], QByteArray("N°,Seq,Size,Subject,Date,From,To,To_In,Sub_In,LL,GMT,LCL\r"));
    QCOMPARE(lines[1],
             QByteArray("8,8,1008,failure notice,\"Tue, 05 Jan 2027 11:00:00 +0100\",MAILER-DAEMON@example.net,"
                        "bounces@example.com,Kaja <k.lindqvist@example.ORG>,Same time,20,27/01/05 10:00:00,"
                        "27/01/05 10:00:00\r"));
    QCOMPARE(columnTitle("N° "), QString("N°"));
    QCOMPARE(columnTitle("Seq-"), QString("Seq"));

    // Exact writes a cell's bytes as the log has them (Latin-1 here); for spreadsheets, its text in
    // UTF-8, a formula's start made text.
    g.model.setBytes(8, 3, "=HYPERLINK(\"caf\xe9\")");
    QVERIFY(shownRowsCsv(g.model, CsvForm::Exact).contains(",\"=HYPERLINK(\"\"caf\xe9\"\")\","));
    const QByteArray forSpreadsheets = shownRowsCsv(g.model, CsvForm::Spreadsheet);
    QVERIFY(forSpreadsheets.startsWith("\"N°\",\"Seq\","));
    QVERIFY(forSpreadsheets.contains(",\"'=HYPERLINK(\"\"caf\xc3\xa9\"\")\","));
}

QTEST_APPLESS_MAIN(TstBounceQueries)
#include "tst_bouncequeries.moc"
