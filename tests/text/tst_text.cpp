// Number patterns, RTrimNull, Replace and NO_QUOTE, the cleaning of characters 0 and 26, texts made
// safe for a spreadsheet.
#include "core/text/Digits.h"
#include "core/text/NumberPattern.h"
#include "core/text/SpreadsheetCell.h"
#include "core/text/TextTools.h"

#include <QTest>
#include <limits>

using namespace mailshell;

class TstText : public QObject {
    Q_OBJECT
private slots:
    void formatNumber_data();
    void formatNumber();
    void readPatternNumber_data();
    void readPatternNumber();
    void readDigits_data();
    void readDigits();
    void rtrimNull_data();
    void rtrimNull();
    void replace_data();
    void replace();
    void cleaning_data();
    void cleaning();
    void spreadsheetCell_data();
    void spreadsheetCell();
};

void TstText::formatNumber_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    // Examples the suite's texts give.
    QTest::newRow("5 with ## ##0: blank then 5") << qint64(5) << "## ##0"
                                                 << " 5";
    QTest::newRow("1234 with ## ##0") << qint64(1234) << "## ##0"
                                      << "1 234";
    QTest::newRow("4 with 000") << qint64(4) << "000"
                                << "004";
    QTest::newRow("0 with ##0") << qint64(0) << "##0"
                                << "0";
    QTest::newRow("message 5 in a record") << qint64(5) << "## ##0"
                                           << " 5";
    QTest::newRow("size 845 in a record: two blanks") << qint64(845) << "# ### ##0"
                                                      << "  845";
    QTest::newRow("body lines 70") << qint64(70) << "##0"
                                   << "70";
    QTest::newRow("status count 1234") << qint64(1234) << "# ##0"
                                       << "1 234";
    QTest::newRow("status count 5") << qint64(5) << "# ##0"
                                    << " 5";
    QTest::newRow("tester reset 0") << qint64(0) << "# ### ### ##0"
                                    << "   0";
    QTest::newRow("mailbox size") << qint64(123456789) << "### ### ##0"
                                  << "123 456 789";
    QTest::newRow("16-bit largest count") << qint64(32767) << "## ##0"
                                          << "32 767";
    // Beyond the places: every further digit goes before the first place.
    QTest::newRow("32768 messages") << qint64(32768) << "## ##0"
                                    << "32 768";
    QTest::newRow("six digits in five places") << qint64(123456) << "## ##0"
                                               << "123 456";
    QTest::newRow("over 2 GiB") << qint64(3221225472) << "# ### ### ##0"
                                << "3 221 225 472";
    QTest::newRow("over 2 GiB in a short pattern") << qint64(3221225472) << "### ### ##0"
                                                   << "3221 225 472";
    QTest::newRow("negative") << qint64(-5) << "## ##0"
                              << " -5";
    QTest::newRow("empty pattern") << qint64(42) << ""
                                   << "42";
}

void TstText::formatNumber()
{
    QFETCH(qint64, value);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(mailshell::formatNumber(value, pattern), expected);
}

void TstText::readPatternNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("leading blank") << " 5" << true << qint64(5);
    QTest::newRow("grouped") << "1 234" << true << qint64(1234);
    QTest::newRow("two blanks") << "  845" << true << qint64(845);
    QTest::newRow("initial text") << "00 000" << true << qint64(0);
    QTest::newRow("large") << "3 221 225 472" << true << qint64(3221225472);
    QTest::newRow("minus") << " -5" << true << qint64(-5);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("blanks only") << "   " << false << qint64(0);
    QTest::newRow("letters") << "1a0" << false << qint64(0);
    QTest::newRow("tab is not a blank") << "1\t0" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << qint64(0);
    QTest::newRow("largest 64-bit number") << "9 223 372 036 854 775 807" << true << qint64(9223372036854775807LL);
    QTest::newRow("smallest 64-bit number") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("one past the largest") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("leading zeros past 19 digits") << "000000000000000000000042" << true << qint64(42);
    QTest::newRow("a letter after 20 digits") << "99999999999999999999x" << false << qint64(0);
    QTest::newRow("sign after a digit") << "1-2" << false << qint64(0);
    QTest::newRow("blank between sign and digits") << "- 5" << true << qint64(-5);
}

// The strict reader of protocol and file numbers: digits alone, within their count.
void TstText::readDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxDigits");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qulonglong>("value");
    QTest::newRow("digits") << "110" << 5 << true << qulonglong(110);
    QTest::newRow("leading zero kept as a digit") << "007" << 3 << true << qulonglong(7);
    QTest::newRow("as many digits as allowed") << "65535" << 5 << true << qulonglong(65535);
    QTest::newRow("one digit too many") << "655350" << 5 << false << qulonglong(0);
    QTest::newRow("nineteen nines") << "9999999999999999999" << 19 << true << qulonglong(9999999999999999999ULL);
    QTest::newRow("empty") << "" << 5 << false << qulonglong(0);
    QTest::newRow("plus sign") << "+5" << 5 << false << qulonglong(0);
    QTest::newRow("minus sign") << "-5" << 5 << false << qulonglong(0);
    QTest::newRow("blank inside") << "1 0" << 5 << false << qulonglong(0);
    QTest::newRow("trailing blank") << "10 " << 5 << false << qulonglong(0);
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("1\u0665") << 5 << false << qulonglong(0);
    QTest::newRow("fullwidth digit") << QString::fromUtf8("\uFF11") << 5 << false << qulonglong(0);
}

void TstText::readDigits()
{
    QFETCH(QString, text);
    QFETCH(int, maxDigits);
    QFETCH(bool, valid);
    QFETCH(qulonglong, value);
    const auto read = mailshell::readDigits(QStringView(text), maxDigits);
    const auto readBytes = mailshell::readDigits(QByteArrayView(text.toUtf8()), maxDigits);
    QCOMPARE(read.has_value(), valid);
    QCOMPARE(readBytes.has_value(), valid);
    if (valid) {
        QCOMPARE(*read, value);
        QCOMPARE(*readBytes, value);
    }
}

void TstText::readPatternNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    // The same on the bytes of a file's field.
    for (const auto& read : {mailshell::readPatternNumber(text), mailshell::readPatternNumber(text.toLatin1())}) {
        QCOMPARE(read.has_value(), valid);
        if (valid)
            QCOMPARE(*read, value);
    }
}

void TstText::rtrimNull_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QByteArray classBuffer(256, ' ');
    classBuffer.replace(0, 8, QByteArray("QWidget\0", 8));
    QTest::newRow("starts with NUL") << QByteArray("\0abc", 4) << QByteArray("");
    QTest::newRow("NUL further on") << QByteArray("abc\0def", 7) << QByteArray("abc");
    QTest::newRow("blanks before NUL stay") << QByteArray("abc \0", 5) << QByteArray("abc ");
    QTest::newRow("no NUL, trailing blanks") << QByteArray("abc   ") << QByteArray("abc");
    QTest::newRow("no NUL, leading blanks stay") << QByteArray("  a  ") << QByteArray("  a");
    QTest::newRow("no NUL, no blanks") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("class-name buffer") << classBuffer << QByteArray("QWidget");
    QTest::newRow("tab is not a blank") << QByteArray("a\t") << QByteArray("a\t");
}

void TstText::rtrimNull()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(RTrimNull(text), expected);
    QCOMPARE(RTrimNull(QString::fromLatin1(text)), QString::fromLatin1(expected));
}

void TstText::replace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("every occurrence") << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+")
                                      << QByteArray("a+b+c");
    QTest::newRow("case counts") << QByteArray("To: to: TO:") << QByteArray("to:") << QByteArray("x")
                                 << QByteArray("To: x TO:");
    QTest::newRow("left to right, no overlap")
        << QByteArray("aaa") << QByteArray("aa") << QByteArray("b") << QByteArray("ba");
    QTest::newRow("replacement holding the search is not replaced again")
        << QByteArray("a,b") << QByteArray(",") << QByteArray(",,") << QByteArray("a,,b");
    QTest::newRow("search goes on behind the inserted text")
        << QByteArray("xx") << QByteArray("x") << QByteArray("yx") << QByteArray("yxyx");
    QTest::newRow("longer search") << QByteArray("To: a To: b") << QByteArray("To: ") << QByteArray("")
                                   << QByteArray("a b");
    QTest::newRow("empty search: unchanged")
        << QByteArray("abc") << QByteArray("") << QByteArray("x") << QByteArray("abc");
    QTest::newRow("search equal to replacement: unchanged")
        << QByteArray("abc") << QByteArray("b") << QByteArray("b") << QByteArray("abc");
    QTest::newRow("not found") << QByteArray("abc") << QByteArray("z") << QByteArray("y") << QByteArray("abc");
    QTest::newRow("NO_QUOTE's replacement: quotes removed")
        << QByteArray("\"Jane\" <j@example.org>") << QByteArray("\"") << QByteArray("")
        << QByteArray("Jane <j@example.org>");
    QTest::newRow("whole text replaced") << QByteArray("\"\"") << QByteArray("\"") << QByteArray("") << QByteArray("");
}

void TstText::replace()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(Replace(text, search, replacement), expected);
    QCOMPARE(Replace(QString::fromLatin1(text), QString::fromLatin1(search), QString::fromLatin1(replacement)),
             QString::fromLatin1(expected));
    if (search == "\"" && replacement.isEmpty())
        QCOMPARE(NO_QUOTE(text), expected);
}

void TstText::cleaning_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("character 0") << QByteArray("a\0b", 3) << QByteArray("a b");
    QTest::newRow("character 26") << QByteArray("a\x1a\x1a") << QByteArray("a  ");
    QTest::newRow("both, quotes and CR stay") << QByteArray("\0\"\x1a\r", 4) << QByteArray(" \" \r");
    QTest::newRow("nothing to clean") << QByteArray("plain") << QByteArray("plain");
}

void TstText::cleaning()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(blankNulAndCtrlZ(text), expected);
}

// What a spreadsheet would run, from the subjects and addresses of bounced mail.
void TstText::spreadsheetCell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("sum") << "=1+1"
                         << "'=1+1";
    QTest::newRow("command through DDE") << "+cmd|' /C calc'!A0"
                                         << "'+cmd|' /C calc'!A0";
    QTest::newRow("at") << "@SUM(1)"
                        << "'@SUM(1)";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("after blanks") << "  =1+1"
                                  << "'  =1+1";
    QTest::newRow("tab first shows as its picture") << "\t=1+1" << QString::fromUtf8("\u2409=1+1");
    QTest::newRow("CR first shows as its picture") << "\r=1+1" << QString::fromUtf8("\u240d=1+1");
    QTest::newRow("right-to-left override by its number") << QString(QChar(0x202e)) + "fdp.exe"
                                                          << "<U+202E>fdp.exe";
    QTest::newRow("formula sign inside stays") << "a=1+1, -b @c"
                                               << "a=1+1, -b @c";
    QTest::newRow("apostrophe first stays") << "'quoted"
                                            << "'quoted";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("UTF-8 text") << QString::fromUtf8("Réunion") << QString::fromUtf8("Réunion");
}

void TstText::spreadsheetCell()
{
    QFETCH(QString, text);
    QTEST(mailshell::spreadsheetCell(text), "cell");
}

QTEST_APPLESS_MAIN(TstText)
#include "tst_text.moc"
