/*
 * Reads MIME header lines into fields of bounded size and interprets the two content fields that
 * tell how to read a body. Lines go to HeaderBlock::take in their original order, since a
 * continuation line adds to the field stored last. contentType and encodingOf then take the
 * pointer that HeaderBlock::value returns, null standing for a missing field. The digit helpers
 * serve BodyDecoder.
 */
#include "BounceMime.h"

#include <cctype>

namespace mailshell::bounce {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::pair<QByteArrayView, QByteArrayView>> fieldLine(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && (std::isalnum(uchar(line[i])) || line[i] == '-' || line[i] == '_'))
        ++i;
    if (i == 0 || !std::isalpha(uchar(line[0])))
        return std::nullopt;
    qsizetype colon = i;
    while (colon < line.size() && isBlank(line[colon]))
        ++colon;
    if (colon >= line.size() || line[colon] != ':')
        return std::nullopt;
    // Both views point into `line` and are valid only as long as its bytes are; take copies them.
    return std::pair{line.first(i), trimmed(line.sliced(colon + 1))};
}

void HeaderBlock::take(QByteArrayView line)
{
    if (!line.isEmpty() && isBlank(line[0])) {
        // A continuation line ahead of the first field has nothing to join and is dropped.
        if (!m_fields.empty())
            append(m_fields.back().value, trimmed(line));
        return;
    }
    const auto field = fieldLine(line);
    if (!field)
        return;
    // A field that does not fit is left out whole, though a shorter one later may still be stored.
    // With the default cap of 0 nothing is.
    if (m_bytes + field->first.size() + field->second.size() > m_cap || m_fields.size() >= 200)
        return;
    // Counts the name alone; append counts the value's bytes.
    m_bytes += field->first.size();
    m_fields.push_back({field->first.toByteArray().toLower(), {}});
    append(m_fields.back().value, field->second);
}

// Names are stored in lower case and compared exactly. The pointer leads into the vector, so a
// later take may invalidate it.
const QByteArray* HeaderBlock::value(QByteArrayView name) const
{
    for (const Field& f : m_fields)
        if (f.name == name)
            return &f.value;
    return nullptr;
}

void HeaderBlock::append(QByteArray& value, QByteArrayView more)
{
    // What the block and the 4096 bytes of a single value have left, whichever is less; longer
    // text is cut silently.
    const qsizetype room = std::min<qsizetype>(m_cap - m_bytes, 4096 - value.size());
    if (room <= 0 || more.isEmpty())
        return;
    if (!value.isEmpty()) {
        value.append(' ');
        ++m_bytes;
    }
    const qsizetype n = std::min(room, more.size());
    value.append(more.first(n));
    m_bytes += n;
}

namespace {

// Searches a lower-case copy but cuts the result from the original at the same offsets, so the
// value keeps its case. `name` must be in lower case.
QByteArray parameter(QByteArrayView value, QByteArrayView name)
{
    // Parameters are "; name=value" or "; name="value""; a sloppy one may lack its ';'.
    const QByteArray lower = value.toByteArray().toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(name, from)) >= 0) {
        const qsizetype before = from - 1;
        qsizetype after = from + name.size();
        // Moved on before the tests, so that each `continue` resumes behind this match.
        from = after;
        // Skips a match inside a longer name, such as "charset" in "x-charset=a".
        if (before >= 0 && !(isBlank(lower[before]) || lower[before] == ';' || lower[before] == '"'))
            continue;
        while (after < lower.size() && isBlank(lower[after]))
            ++after;
        if (after >= lower.size() || lower[after] != '=')
            continue;
        ++after;
        while (after < lower.size() && isBlank(lower[after]))
            ++after;
        if (after < value.size() && value[after] == '"') {
            const qsizetype close = value.sliced(after + 1).indexOf('"');
            // A missing closing quote takes all that is left.
            return (close < 0 ? value.sliced(after + 1) : value.sliced(after + 1, close)).toByteArray();
        }
        qsizetype end = after;
        while (end < value.size() && value[end] != ';' && !isBlank(value[end]))
            ++end;
        return value.sliced(after, end - after).toByteArray();
    }
    return {};
}

} // namespace

ContentType contentType(const QByteArray* value)
{
    ContentType ct;
    if (!value)
        return ct;
    QByteArrayView v = *value;
    const qsizetype semi = v.indexOf(';');
    const QByteArrayView main = trimmed(semi < 0 ? v : v.first(semi));
    const qsizetype slash = main.indexOf('/');
    // Without a slash, or with nothing before it, type and subtype both stay empty.
    if (slash > 0) {
        ct.type = trimmed(main.first(slash)).toByteArray().toLower();
        ct.subtype = trimmed(main.sliced(slash + 1)).toByteArray().toLower();
    }
    if (semi >= 0) {
        const QByteArrayView params = v.sliced(semi);
        // Not lowered like the other two, since boundaries are case-sensitive.
        ct.boundary = parameter(params, "boundary");
        ct.reportType = parameter(params, "report-type").toLower();
        ct.charset = parameter(params, "charset").toLower();
    }
    return ct;
}

BodyDecoder::Encoding encodingOf(const QByteArray* value)
{
    if (!value)
        return BodyDecoder::Encoding::Identity;
    const QByteArray v = value->trimmed().toLower();
    // A prefix test, so "base64;" still counts as base64.
    if (v.startsWith("base64"))
        return BodyDecoder::Encoding::Base64;
    if (v.startsWith("quoted-printable"))
        return BodyDecoder::Encoding::QuotedPrintable;
    return BodyDecoder::Encoding::Identity;
}

} // namespace mailshell::bounce
