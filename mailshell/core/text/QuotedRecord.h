#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace mailshell {

// One record line of the suite's files ("Skelby.log", POP3.ini): each field between double quotes,
// the fields separated by single commas, CR LF at the end. The format has no escape, so a double
// quote in a field is dropped and CR and LF become blanks.
QByteArray formatRecord(const QList<QByteArray>& fields);

// Reads the suite's record files as a sequence of items, a fixed number per record; records are not
// tied to lines, so a line with too few or too many items shifts the records after it. The rules,
// chosen so that a damaged file never loses a field and never swallows the records after it:
// - An item ends at a comma or at a line end (CR LF, a lone LF or a lone CR). Blanks and tabs before
//   an item are skipped. A line holding nothing but blanks is no item at all, while a comma directly
//   before a line end or the end of the file leaves one empty item after it.
// - A quoted item's value is the text between its double quotes, commas and blanks included, byte for
//   byte. Text after the closing quote, up to the comma or line end, is appended to the value as it
//   stands, without its trailing blanks (`"ab"cd,` reads as `abcd`). A quote left open ends at the line
//   end, so it cannot take the lines after it into one field.
// - An unquoted item's value is its text up to the comma or line end, trailing blanks removed.
// - A file that ends inside a record gives that record with its missing fields empty.
class QuotedRecordReader {
public:
    // Reads `bytes`, which must outlive the reader.
    explicit QuotedRecordReader(QByteArrayView bytes);

    // True while at least one more item is left.
    bool hasMore();
    // Reads the next item into `value` (its old contents replaced). Returns false, leaving `value`
    // empty, when no item is left.
    bool readItem(QByteArray& value);
    // Reads the next record of `count` items into `fields` (resized to `count`); items missing at the
    // end of the file are empty. Returns false, and changes nothing, when no item is left at all.
    bool readRecord(QList<QByteArray>& fields, qsizetype count);
    // The same without copying: each view points into the bytes read, or, for an item with text
    // after its closing quote, into the reader's own buffer; valid until the next read.
    bool readRecord(QList<QByteArrayView>& fields, qsizetype count);
    // How far the reader has got, in bytes from the start.
    qsizetype position() const { return m_pos; }

private:
    // The next item as a view (field `slot` of a record, for the buffer of a joined item).
    bool readItemView(QByteArrayView& value, qsizetype slot);
    // Where the next `c` at or after `from` is (the size when there is none); each search goes on
    // from the last one's answer, so that finding every item costs one pass over the bytes.
    qsizetype next(char c, qsizetype& found, qsizetype from);

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    bool m_afterComma = false; // the last item ended at a comma, so another one follows
    qsizetype m_nextComma = -1, m_nextCr = -1, m_nextLf = -1, m_nextQuote = -1;
    QList<QByteArray> m_joined; // per field of a record: a quoted part and the text after it
};

} // namespace mailshell
