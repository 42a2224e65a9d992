/*
 * Writes records of quoted, comma-separated fields and reads them back item by item. The reader
 * moves m_pos forward over bytes it does not own, so these must outlive it and the views it
 * returns. hasMore skips blank space between items, readItemView takes one item with the comma or
 * line end after it, and the other read methods build on these two. A line end parts items just as
 * a comma does; records are told apart by the caller's count alone.
 */
#include "QuotedRecord.h"

#include <algorithm>
#include <cstring>

namespace mailshell {

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

QByteArray formatRecord(const QList<QByteArray>& fields)
{
    QByteArray line;
    // Two bytes for the line end, and per field two quotes and a comma: "a" and "bc" reserve 11
    // and use 10, as the first field has no comma.
    qsizetype size = 2;
    for (const QByteArray& field : fields)
        size += field.size() + 3;
    line.reserve(size);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(',');
        line.append('"');
        for (char c : fields[i]) {
            // The reader ends a quoted value at the next quote and knows no escape, so quotes are
            // dropped; line breaks become blanks because they would end the item too.
            if (c == '"')
                continue;
            line.append(c == '\r' || c == '\n' ? ' ' : c);
        }
        line.append('"');
    }
    line.append("\r\n");
    return line;
}

QuotedRecordReader::QuotedRecordReader(QByteArrayView bytes)
    : m_bytes(bytes)
{
}

bool QuotedRecordReader::hasMore()
{
    // A comma promises another item even at the end of the bytes: "a," reads as "a" and an empty
    // item.
    if (m_afterComma)
        return true;
    const qsizetype size = m_bytes.size();
    while (m_pos < size) {
        const char c = m_bytes[m_pos];
        if (isBlank(c)) {
            ++m_pos;
        } else if (c == '\r') {
            ++m_pos;
            if (m_pos < size && m_bytes[m_pos] == '\n')
                ++m_pos;
        } else if (c == '\n') {
            ++m_pos;
        } else {
            return true;
        }
    }
    return false;
}

qsizetype QuotedRecordReader::next(char c, qsizetype& found, qsizetype from)
{
    // The last answer holds while the search starts at or before it: the reader only goes forward,
    // and no `c` lay between the last search's start and its answer.
    if (found >= from)
        return found;
    const qsizetype size = m_bytes.size();
    const void* hit = from < size ? std::memchr(m_bytes.data() + from, c, size_t(size - from)) : nullptr;
    // No hit is stored as the size, which also answers every later search, so a mark that does not
    // occur is looked for only once.
    found = hit ? static_cast<const char*>(hit) - m_bytes.data() : size;
    return found;
}

bool QuotedRecordReader::readItemView(QByteArrayView& value, qsizetype slot)
{
    value = {};
    if (!hasMore())
        return false;
    m_afterComma = false;
    const char* data = m_bytes.data();
    const qsizetype size = m_bytes.size();
    // Needed after a comma, where hasMore returns before it skips blanks.
    while (m_pos < size && isBlank(data[m_pos]))
        ++m_pos;

    const auto lineEnd = [&](qsizetype from) {
        return std::min(next('\r', m_nextCr, from), next('\n', m_nextLf, from));
    };
    // The rest of the item up to the comma or line end that ends it (not taking it), without its
    // trailing blanks.
    const auto restOfItem = [&] {
        const qsizetype from = m_pos;
        m_pos = std::min(next(',', m_nextComma, from), lineEnd(from));
        qsizetype to = m_pos;
        while (to > from && isBlank(data[to - 1]))
            --to;
        return QByteArrayView(data + from, to - from);
    };

    if (m_pos < size && data[m_pos] == '"') {
        const qsizetype from = ++m_pos;
        // A line end closes a value whose quote is missing, so the damage stays within that line.
        m_pos = std::min(next('"', m_nextQuote, from), lineEnd(from));
        value = QByteArrayView(data + from, m_pos - from);
        if (m_pos < size && data[m_pos] == '"') {
            ++m_pos;
            // Text after the closing quote belongs to the value: "ab"cd gives abcd. The two pieces
            // do not adjoin in the input, so they are joined in the slot's buffer, and the view
            // holds only until that slot is used again.
            if (const QByteArrayView rest = restOfItem(); !rest.isEmpty()) {
                if (m_joined.size() <= slot)
                    m_joined.resize(slot + 1);
                QByteArray& joined = m_joined[slot];
                joined.resize(0);
                joined.append(value);
                joined.append(rest);
                value = joined;
            }
        }
    } else {
        value = restOfItem();
    }

    if (m_pos < size) {
        if (data[m_pos] == ',') {
            ++m_pos;
            m_afterComma = true;
        } else if (data[m_pos] == '\r') {
            // A carriage return with its line feed is one end; taken singly, they would yield an
            // extra empty item.
            ++m_pos;
            if (m_pos < size && data[m_pos] == '\n')
                ++m_pos;
        } else { // '\n'
            ++m_pos;
        }
    }
    return true;
}

bool QuotedRecordReader::readItem(QByteArray& value)
{
    QByteArrayView view;
    const bool read = readItemView(view, 0);
    value.resize(0);
    value.append(view);
    return read;
}

bool QuotedRecordReader::readRecord(QList<QByteArray>& fields, qsizetype count)
{
    if (!hasMore())
        return false;
    fields.resize(count);
    QByteArrayView view;
    for (qsizetype i = 0; i < count; ++i) {
        // The result is ignored on purpose: when the bytes run out, the view is empty and so are
        // the remaining fields. With count 3, a line of two items takes its third from the next
        // line.
        readItemView(view, i);
        fields[i].resize(0);
        fields[i].append(view);
    }
    return true;
}

bool QuotedRecordReader::readRecord(QList<QByteArrayView>& fields, qsizetype count)
{
    if (!hasMore())
        return false;
    fields.resize(count);
    if (m_joined.size() < count)
        m_joined.resize(count);
    // Each field has a slot of its own, so joining one item does not overwrite another of this
    // record; the next record reuses the slots.
    for (qsizetype i = 0; i < count; ++i)
        readItemView(fields[i], i);
    return true;
}

} // namespace mailshell
