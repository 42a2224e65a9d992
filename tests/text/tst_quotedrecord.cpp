// The record reader of the suite's files, and its round trip with the writer.
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"

#include <QRandomGenerator>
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

// The items as a plain reading of the rules gives them, one byte after another: what the reader,
// which searches ahead, must give too.
QList<QByteArray> plainItems(const QByteArray& bytes)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    QList<QByteArray> items;
    qsizetype pos = 0;
    bool afterComma = false;
    for (;;) {
        if (!afterComma) {
            while (pos < bytes.size() && (blank(bytes[pos]) || lineEnd(bytes[pos])))
                ++pos;
            if (pos == bytes.size())
                return items;
        }
        afterComma = false;
        while (pos < bytes.size() && blank(bytes[pos]))
            ++pos;
        QByteArray value;
        const auto rest = [&] {
            QByteArray text;
            while (pos < bytes.size() && bytes[pos] != ',' && !lineEnd(bytes[pos]))
                text += bytes[pos++];
            while (!text.isEmpty() && blank(text.back()))
                text.chop(1);
            value += text;
        };
        if (pos < bytes.size() && bytes[pos] == '"') {
            ++pos;
            while (pos < bytes.size() && bytes[pos] != '"' && !lineEnd(bytes[pos]))
                value += bytes[pos++];
            if (pos < bytes.size() && bytes[pos] == '"') {
                ++pos;
                rest();
            }
        } else {
            rest();
        }
        if (pos < bytes.size()) {
            if (bytes[pos] == ',') {
                afterComma = true;
            } else if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') {
                ++pos;
            }
            ++pos;
        }
        items << value;
    }
}

} // namespace

class TstQuotedRecord : public QObject {
    Q_OBJECT
private slots:
    void items_data();
    void items();
    void roundTrip();
    void readsAsAPlainReading();
    void fieldText_data();
    void fieldText();
    void shownPart_data();
    void shownPart();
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

void TstQuotedRecord::readsAsAPlainReading()
{
    // Random bytes of the characters that matter, read by records of a random width, both ways.
    QRandomGenerator random(20);
    const QByteArray alphabet(" \t,\"\r\nab");
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        for (int i = random.bounded(40); i > 0; --i)
            bytes += alphabet[random.bounded(int(alphabet.size()))];
        const int width = 1 + random.bounded(9);
        QList<QByteArray> expected = plainItems(bytes);
        while (expected.size() % width != 0)
            expected << QByteArray();
        QuotedRecordReader copies(bytes), views(bytes);
        QList<QByteArray> copied, viewedItems;
        QList<QByteArray> fields;
        while (copies.readRecord(fields, width))
            copied += fields;
        QList<QByteArrayView> viewed;
        while (views.readRecord(viewed, width))
            for (QByteArrayView v : viewed)
                viewedItems << v.toByteArray();
        QVERIFY2(copied == expected, bytes.toPercentEncoding().constData());
        QVERIFY2(viewedItems == expected, bytes.toPercentEncoding().constData());
    }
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

// A field too long to show whole: its first bytes, never half a character.
void TstQuotedRecord::shownPart_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shown");
    const QByteArray e = "\xc3\xa9"; // é in UTF-8
    QTest::newRow("short") << QByteArray("abc") << 3;
    QTest::newRow("exactly the bound") << QByteArray(kLongestShownField, 'a') << int(kLongestShownField);
    QTest::newRow("ASCII past the bound") << QByteArray(40000, 'a') << int(kLongestShownField);
    QTest::newRow("UTF-8 cut between its two bytes") << e.repeated(20000) << int(kLongestShownField - 1);
    QTest::newRow("UTF-8 cut after whole characters") << "a" + e.repeated(20000) << int(kLongestShownField);
    QTest::newRow("four-byte characters")
        << "ab" + QByteArray("\xf0\x9f\x98\x80").repeated(9000) << int(kLongestShownField - 1);
    QTest::newRow("Latin-1") << QByteArray(40000, '\xe9') << int(kLongestShownField);
    QTest::newRow("stray continuation bytes") << QByteArray(40000, '\x80') << int(kLongestShownField);
}

void TstQuotedRecord::shownPart()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, shown);
    const QByteArrayView part = mailshell::shownPart(bytes);
    QCOMPARE(part.size(), qsizetype(shown));
    QVERIFY(part.data() == bytes.constData());
    // A UTF-8 field still shows as UTF-8 when cut.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        QCOMPARE(mailshell::fieldText(part).toUtf8(), part.toByteArray());
}

QTEST_APPLESS_MAIN(TstQuotedRecord)
#include "tst_quotedrecord.moc"
