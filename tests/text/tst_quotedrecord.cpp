// The record reader of the suite's files, and its round trip with the writer.
#include "text/FieldText.h"
#include "text/QuotedRecord.h"

#include <QTest>

using namespace mailshell;

namespace {

// Every item of the bytes, each as [value], records of `count` joined by "|".
QString readAll(const QByteArray& bytes, int count)
{
    QuotedRecordReader reader(bytes);
    QStringList records;
    QList<QByteArray> fields;
    while (reader.readRecord(fields, count)) {
        QString record;
        for (const QByteArray& field : fields)
            record += u'[' + QString::fromLatin1(field) + u']';
        records << record;
    }
    return records.join(u'|');
}

} // namespace

class TstQuotedRecord : public QObject {
    Q_OBJECT
private slots:
    void items_data();
    void items();
    void roundTrip();
    void fieldText_data();
    void fieldText();
};

void TstQuotedRecord::items_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("records");
    QTest::newRow("sweeper record") << QByteArray("\" 5\",\"  845\",\"Hi, there\",\"x\"\r\n") << 4
                                    << "[ 5][  845][Hi, there][x]";
    QTest::newRow("two records") << QByteArray("\"a\",\"b\"\r\n\"c\",\"d\"\r\n") << 2 << "[a][b]|[c][d]";
    QTest::newRow("empty fields") << QByteArray("\"\",\"\",\"\"\r\n") << 3 << "[][][]";
    QTest::newRow("records are not tied to lines")
        << QByteArray("\"a\",\"b\",\"c\"\r\n\"d\"\r\n\"e\",\"f\"\r\n") << 2 << "[a][b]|[c][d]|[e][f]";
    QTest::newRow("log ends inside a record: missing fields empty")
        << QByteArray("\"a\",\"b\"\r\n\"c\"\r\n") << 3 << "[a][b][c]";
    QTest::newRow("no line end at the end") << QByteArray("\"a\",\"b\"") << 2 << "[a][b]";
    QTest::newRow("lone LF and lone CR end lines")
        << QByteArray("\"a\",\"b\"\n\"c\",\"d\"\r\"e\",\"f\"") << 2 << "[a][b]|[c][d]|[e][f]";
    QTest::newRow("blank lines are no items")
        << QByteArray("\r\n\"a\",\"b\"\r\n  \r\n\r\n\"c\",\"d\"\r\n\r\n") << 2 << "[a][b]|[c][d]";
    QTest::newRow("comma before the line end leaves an empty item")
        << QByteArray("\"a\",\r\n\"b\"\r\n") << 3 << "[a][][b]";
    QTest::newRow("comma at the very end") << QByteArray("\"a\",") << 2 << "[a][]";
    QTest::newRow("unquoted items, blanks around them dropped")
        << QByteArray(" 12 , abc ,x y\r\n") << 3 << "[12][abc][x y]";
    QTest::newRow("blanks before a quote") << QByteArray("\"a\", \"b\"\r\n") << 2 << "[a][b]";
    QTest::newRow("text after the closing quote is kept") << QByteArray("\"ab\"cd,\"e\"\r\n") << 2 << "[abcd][e]";
    QTest::newRow("blanks after the closing quote") << QByteArray("\"ab\"  ,\"e\"\r\n") << 2 << "[ab][e]";
    QTest::newRow("a quote inside a quoted value")
        << QByteArray("\"He said \"hi\" to me\",\"x\"\r\n") << 2 << "[He said hi\" to me\"][x]";
    QTest::newRow("quote left open ends at the line end")
        << QByteArray("\"open,b\r\n\"c\",\"d\"\r\n") << 2 << "[open,b][c]|[d][]";
    QTest::newRow("blanks inside quotes are kept") << QByteArray("\"  a  \",\" \"\r\n") << 2 << "[  a  ][ ]";
    QTest::newRow("nothing at all") << QByteArray() << 2 << "";
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n") << 2 << "";
}

void TstQuotedRecord::items()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QString, records);
    QCOMPARE(readAll(bytes, count), records);
}

void TstQuotedRecord::roundTrip()
{
    // Whatever the writer writes reads back as the same fields, bytes as they were: 8-bit bytes,
    // commas, blanks at both ends; only what the format cannot carry is changed.
    const QList<QByteArray> fields = {" 1 234",     "Caf\xe9, \xc3\xa9t\xc3\xa9",     "  lead and trail  ", "",
                                      "a\x1a\x01z", "with \"quotes\" and\r\nline end"};
    const QByteArray line = formatRecord(fields);
    QCOMPARE(line.count('"'), 12);
    QVERIFY(line.endsWith("\"\r\n"));
    const QByteArray twice = line + line;
    QuotedRecordReader reader(twice);
    QList<QByteArray> read;
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(reader.readRecord(read, fields.size()));
        QCOMPARE(read.mid(0, 5), fields.mid(0, 5));
        QCOMPARE(read[5], QByteArray("with quotes and  line end"));
    }
    QVERIFY(!reader.readRecord(read, fields.size()));
}

void TstQuotedRecord::fieldText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("plain") << "plain";
    QTest::newRow("UTF-8") << QByteArray("R\xc3\xa9union") << QString::fromUtf8("Réunion");
    QTest::newRow("Latin-1") << QByteArray("R\xe9union") << QString::fromUtf8("Réunion");
    QTest::newRow("broken UTF-8 shown as Latin-1") << QByteArray("\xc3(") << QString::fromUtf8("Ã(");
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbfx") << QString(QChar(0xfeff)) + u'x';
}

void TstQuotedRecord::fieldText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(mailshell::fieldText(bytes), text);
    if (text.toUtf8() == bytes)
        QCOMPARE(fieldBytes(text), bytes);
}

QTEST_APPLESS_MAIN(TstQuotedRecord)
#include "tst_quotedrecord.moc"
