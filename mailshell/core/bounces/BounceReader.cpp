#include "BounceReader.h"

#include "PhraseSet.h"
#include "text/FieldText.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace mailshell {

QByteArray sourceWord(BounceSource source)
{
    switch (source) {
    case BounceSource::Report: return "report";
    case BounceSource::Feedback: return "feedback";
    case BounceSource::Header: return "header";
    case BounceSource::Text: return "text";
    case BounceSource::None: break;
    }
    return "none";
}

namespace {

constexpr qsizetype kRecipientBytes = 512;
constexpr qsizetype kRemoteBytes = 255;
constexpr qsizetype kContextBytes = 16 * 1024;
constexpr int kDiagnosticLines = 6;
// Messages inside messages read as such (a gateway's wrapping of a report it forwards).
constexpr int kNestedMessages = 2;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    return text.trimmed();
}

bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits bytes into lines at LF, CR and CR LF, keeping at most `cap` bytes of each line.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype cap)
        : m_cap(cap)
    {
    }

    template <typename Emit> void feed(QByteArrayView bytes, Emit&& out)
    {
        qsizetype i = 0;
        while (i < bytes.size()) {
            if (m_afterCr) {
                m_afterCr = false;
                if (bytes[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            qsizetype end = i;
            while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            const qsizetype room = m_cap - m_line.size();
            if (room > 0)
                m_line.append(bytes.sliced(i, std::min(room, end - i)));
            if (end == bytes.size())
                return;
            m_afterCr = bytes[end] == '\r';
            out(QByteArrayView(m_line));
            m_line.clear();
            i = end + 1;
        }
    }

    // Ends the line at hand, also an empty one, unless a line end just ended it.
    template <typename Emit> void endLine(Emit&& out)
    {
        if (m_afterCr) {
            m_afterCr = false;
            return;
        }
        out(QByteArrayView(m_line));
        m_line.clear();
    }

    // The last line when the bytes did not end with a line end.
    template <typename Emit> void flush(Emit&& out)
    {
        if (!m_line.isEmpty())
            out(QByteArrayView(m_line));
        m_line.clear();
        m_afterCr = false;
    }

private:
    qsizetype m_cap;
    QByteArray m_line;
    bool m_afterCr = false;
};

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

// Undoes a body's transfer encoding line by line, giving the decoded lines.
class BodyDecoder {
public:
    enum class Encoding { Identity, QuotedPrintable, Base64 };

    BodyDecoder(Encoding encoding, qsizetype lineCap)
        : m_encoding(encoding)
        , m_split(lineCap)
    {
    }

    template <typename Emit> void line(QByteArrayView raw, Emit&& out)
    {
        switch (m_encoding) {
        case Encoding::Identity: out(raw); return;
        case Encoding::QuotedPrintable: {
            QByteArrayView text = raw;
            while (!text.isEmpty() && isBlank(text.back()))
                text.chop(1);
            const bool soft = text.endsWith('=');
            if (soft)
                text.chop(1);
            QByteArray decoded;
            decoded.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                    decoded.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
                    i += 2;
                } else {
                    decoded.append(text[i]);
                }
            }
            m_split.feed(decoded, out);
            if (!soft)
                m_split.endLine(out);
            return;
        }
        case Encoding::Base64: {
            QByteArray decoded;
            for (char c : raw) {
                if (c == '=') {
                    // Padding ends a group: what is left of it is no whole byte.
                    m_bits = 0;
                    m_acc = 0;
                    continue;
                }
                const int v = base64Value(c);
                if (v < 0)
                    continue; // broken base64: a stray character is passed over
                m_acc = (m_acc << 6) | quint32(v);
                m_bits += 6;
                if (m_bits >= 8) {
                    m_bits -= 8;
                    decoded.append(char((m_acc >> m_bits) & 0xff));
                    m_acc &= (1u << m_bits) - 1;
                }
            }
            m_split.feed(decoded, out);
            return;
        }
        }
    }

    template <typename Emit> void end(Emit&& out) { m_split.flush(out); }

private:
    Encoding m_encoding;
    LineSplitter m_split;
    quint32 m_acc = 0;
    int m_bits = 0;
};

// One field of a header block or a report: its name in lower case and its value, continuation
// lines joined with single blanks.
struct Field {
    QByteArray name;
    QByteArray value;
};

// "Name: value" with a blank allowed before the colon, as sloppy servers write it.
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
    return std::pair{line.first(i), trimmed(line.sliced(colon + 1))};
}

// A header block, gathered up to a size; the fields a bounce needs are looked up by name.
class HeaderBlock {
public:
    explicit HeaderBlock(qsizetype cap = 0)
        : m_cap(cap)
    {
    }

    void take(QByteArrayView line)
    {
        if (!line.isEmpty() && isBlank(line[0])) {
            if (!m_fields.empty())
                append(m_fields.back().value, trimmed(line));
            return;
        }
        const auto field = fieldLine(line);
        if (!field)
            return;
        if (m_bytes + field->first.size() + field->second.size() > m_cap || m_fields.size() >= 200)
            return;
        m_bytes += field->first.size();
        m_fields.push_back({field->first.toByteArray().toLower(), {}});
        append(m_fields.back().value, field->second);
    }

    // The first field of that name (lower case), or nothing.
    const QByteArray* value(QByteArrayView name) const
    {
        for (const Field& f : m_fields)
            if (f.name == name)
                return &f.value;
        return nullptr;
    }
    QByteArray valueOr(QByteArrayView name) const
    {
        const QByteArray* v = value(name);
        return v ? *v : QByteArray();
    }
    const std::vector<Field>& fields() const { return m_fields; }

private:
    void append(QByteArray& value, QByteArrayView more)
    {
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

    qsizetype m_cap;
    qsizetype m_bytes = 0;
    std::vector<Field> m_fields;
};

// A Content-Type: type and subtype in lower case, and the parameters a bounce needs.
struct ContentType {
    QByteArray type;
    QByteArray subtype;
    QByteArray boundary;
    QByteArray reportType;
    QByteArray charset;
};

QByteArray parameter(QByteArrayView value, QByteArrayView name)
{
    // Parameters are "; name=value" or "; name="value""; a sloppy one may lack its ';'.
    const QByteArray lower = value.toByteArray().toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(name, from)) >= 0) {
        const qsizetype before = from - 1;
        qsizetype after = from + name.size();
        from = after;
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
            return (close < 0 ? value.sliced(after + 1) : value.sliced(after + 1, close)).toByteArray();
        }
        qsizetype end = after;
        while (end < value.size() && value[end] != ';' && !isBlank(value[end]))
            ++end;
        return value.sliced(after, end - after).toByteArray();
    }
    return {};
}

ContentType contentType(const QByteArray* value)
{
    ContentType ct;
    if (!value)
        return ct;
    QByteArrayView v = *value;
    const qsizetype semi = v.indexOf(';');
    const QByteArrayView main = trimmed(semi < 0 ? v : v.first(semi));
    const qsizetype slash = main.indexOf('/');
    if (slash > 0) {
        ct.type = trimmed(main.first(slash)).toByteArray().toLower();
        ct.subtype = trimmed(main.sliced(slash + 1)).toByteArray().toLower();
    }
    if (semi >= 0) {
        const QByteArrayView params = v.sliced(semi);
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
    if (v.startsWith("base64"))
        return BodyDecoder::Encoding::Base64;
    if (v.startsWith("quoted-printable"))
        return BodyDecoder::Encoding::QuotedPrintable;
    return BodyDecoder::Encoding::Identity;
}

// A mail address in free text: local part "@" domain, the domain with a dot or a literal.
struct TextAddress {
    qsizetype start = 0;
    qsizetype end = 0; // behind the address
    QByteArrayView address;
};

bool isLocalChar(char c)
{
    const uchar u = uchar(c);
    return std::isalnum(u) || u >= 0x80 || std::strchr(".!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

bool isDomainChar(char c)
{
    const uchar u = uchar(c);
    return std::isalnum(u) || u >= 0x80 || c == '.' || c == '-';
}

std::vector<TextAddress> addressesIn(QByteArrayView line)
{
    std::vector<TextAddress> found;
    qsizetype from = 0;
    qsizetype at;
    while ((at = line.sliced(from).indexOf('@')) >= 0 && found.size() < 20) {
        at += from;
        qsizetype start = at;
        while (start > 0 && isLocalChar(line[start - 1]) && at - start < 256)
            --start;
        while (start < at && line[start] == '.')
            ++start;
        qsizetype end = at + 1;
        if (end < line.size() && line[end] == '[') {
            const qsizetype close = line.sliced(end).indexOf(']');
            end = close < 0 ? end : end + close + 1;
        } else {
            while (end < line.size() && isDomainChar(line[end]) && end - at < 256)
                ++end;
            while (end > at + 1 && (line[end - 1] == '.' || line[end - 1] == '-'))
                --end;
        }
        from = std::max(end, at + 1);
        // Quotes around an address and the "SMTP=" of an X.400 form are not part of it.
        while (start < at && (line[start] == '\'' || line[start] == '`'))
            ++start;
        if (at - start > 5 && line.sliced(start, 5).compare("SMTP=", Qt::CaseInsensitive) == 0)
            start += 5;
        const QByteArrayView domain = line.sliced(at + 1, end - at - 1);
        if (start == at || domain.isEmpty() || (!domain.contains('.') && !domain.startsWith('[')))
            continue;
        found.push_back({start, end, line.sliced(start, end - start)});
    }
    return found;
}

// The address of a report field's value: "rfc822; a@b" gives a@b, "utf-8; <a@b>" too (with
// RFC 6533's \x{HEX} escapes undone), "a@b" alone as well.
QByteArray reportAddress(QByteArrayView value)
{
    QByteArrayView v = trimmed(value);
    const qsizetype semi = v.indexOf(';');
    QByteArrayView type;
    if (semi >= 0) {
        type = trimmed(v.first(semi));
        v = trimmed(v.sliced(semi + 1));
    }
    if (v.startsWith('<')) {
        const qsizetype close = v.indexOf('>');
        v = close < 0 ? v.sliced(1) : v.sliced(1, close - 1);
    }
    v = trimmed(v);
    while (v.startsWith('"') && v.endsWith('"') && v.size() >= 2)
        v = v.sliced(1, v.size() - 2);
    QByteArray address;
    if (equalsNoCase(type, "utf-8") && v.contains("\\x{")) {
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v.sliced(i).startsWith("\\x{")) {
                const qsizetype close = v.sliced(i).indexOf('}');
                bool ok = false;
                const uint code = close > 3 ? v.sliced(i + 3, close - 3).toUInt(&ok, 16) : 0;
                // Only printable characters: an escaped control character stays as written.
                if (ok && code >= 0x20 && code != 0x7f && (code < 0x80 || code >= 0xa0) && code <= 0x10ffff &&
                    (code < 0xd800 || code > 0xdfff)) {
                    const char32_t c = char32_t(code);
                    address.append(QString::fromUcs4(&c, 1).toUtf8());
                    i += close;
                    continue;
                }
            }
            address.append(v[i]);
        }
    } else {
        address = v.toByteArray();
    }
    if (equalsNoCase(address, "unknown"))
        return {};
    return address.left(kRecipientBytes);
}

// Whether a recipient field's address type is a mail address ("rfc822;", "utf-8;", or none).
bool isMailAddressType(QByteArrayView value)
{
    const qsizetype semi = value.indexOf(';');
    if (semi < 0)
        return value.contains('@');
    const QByteArrayView type = trimmed(value.first(semi));
    return equalsNoCase(type, "rfc822") || equalsNoCase(type, "utf-8");
}

// The value behind a report field's type: "smtp; 550 ..." gives "550 ...".
QByteArrayView afterType(QByteArrayView value)
{
    const qsizetype semi = value.indexOf(';');
    if (semi > 0 && semi < 16) {
        const QByteArrayView type = trimmed(value.first(semi));
        if (!type.isEmpty() && std::all_of(type.begin(), type.end(),
                                           [](char c) { return std::isalnum(uchar(c)) || c == '-' || c == '_'; }))
            return trimmed(value.sliced(semi + 1));
    }
    return trimmed(value);
}

// The host after "host " in a diagnostic ("host mx.example.org[192.0.2.1] said: ..."), or empty.
QByteArray hostInText(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    qsizetype from = 0;
    qsizetype at;
    while ((at = lower.indexOf("host ", from)) >= 0) {
        from = at + 5;
        if (at > 0 && std::isalnum(uchar(lower[at - 1])))
            continue;
        qsizetype end = from;
        while (end < text.size() && isDomainChar(text[end]))
            ++end;
        QByteArrayView host = text.sliced(from, end - from);
        while (host.endsWith('.'))
            host.chop(1);
        if (host.contains('.') && host.size() <= kRemoteBytes)
            return host.toByteArray();
    }
    return {};
}

QString diagnosticText(QByteArrayView bytes, int cap)
{
    QString text = visibleText(fieldText(bytes).simplified());
    if (text.size() > cap) {
        qsizetype cut = cap;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}

// The fields of a delivery report or a feedback report: the report's own fields, then one group
// per recipient. Lenient: a blank before the colon, continuation lines without their indent, and
// recipient groups without the blank line between them.
class ReportFields {
public:
    struct Group {
        std::vector<Field> fields;
        const QByteArray* value(QByteArrayView name) const
        {
            for (const Field& f : fields)
                if (f.name == name)
                    return &f.value;
            return nullptr;
        }
        bool has(QByteArrayView name) const { return value(name) != nullptr; }
    };

    ReportFields(const BounceLimits& limits)
        : m_limits(limits)
    {
    }

    void take(QByteArrayView line)
    {
        if (m_full)
            return; // past the recipients kept: nothing more is taken
        if (trimmed(line).isEmpty()) {
            m_open = nullptr;
            m_groupEnded = true;
            m_blockStart = current()->fields.size();
            m_blockHasNoRecipient = true;
            return;
        }
        if (isBlank(line[0]) || !fieldLine(line)) {
            if (m_open)
                append(*m_open, trimmed(line));
            return;
        }
        const auto [rawName, value] = *fieldLine(line);
        const QByteArray name = rawName.toByteArray().toLower();
        const bool recipientField = name == "final-recipient" || name == "original-recipient";
        Group* group = current();
        if (recipientField) {
            const bool inRecipient = !m_recipients.empty() && !m_groupEnded;
            // A new recipient begins at a recipient field after a blank line, or at one that the
            // group at hand already has (or, for an original recipient, one after its action).
            const bool again =
                group->has(name) || (name == "final-recipient" ? false : group->has("action") || group->has("status"));
            if (!inRecipient || again) {
                if (int(m_recipients.size()) >= m_limits.recipients) {
                    m_full = true;
                    m_open = nullptr;
                    return;
                }
                m_recipients.emplace_back();
                // A recipient's own fields that came before its recipient field in the same block
                // (Action and Status first, as some servers write them) are its own.
                if (m_recipients.size() == 1 || m_blockHasNoRecipient)
                    adoptBlockFields(m_recipients.size() == 1 ? m_message : m_recipients[m_recipients.size() - 2],
                                     m_recipients.back());
                group = &m_recipients.back();
                m_blockHasNoRecipient = false;
            }
            m_groupEnded = false;
        } else if (m_groupEnded && !m_recipients.empty()) {
            // Fields after a blank line that follows a recipient, without a recipient field of their
            // own, still belong to that recipient (a server that puts a blank line inside a group).
            m_groupEnded = false;
        }
        if (group->fields.size() >= 64) {
            m_open = nullptr;
            return;
        }
        group->fields.push_back({name, {}});
        m_open = &group->fields.back().value;
        append(*m_open, value);
    }

    const Group& message() const { return m_message; }
    const std::vector<Group>& recipients() const { return m_recipients; }
    bool any() const { return !m_message.fields.empty() || !m_recipients.empty(); }

private:
    Group* current() { return m_recipients.empty() ? &m_message : &m_recipients.back(); }

    void adoptBlockFields(Group& from, Group& to)
    {
        const size_t start = std::min(m_blockStart, from.fields.size());
        auto mine = [](const Field& f) {
            return f.name == "action" || f.name == "status" || f.name == "diagnostic-code" || f.name == "remote-mta";
        };
        std::vector<Field> kept(from.fields.begin(), from.fields.begin() + qsizetype(start));
        for (size_t i = start; i < from.fields.size(); ++i)
            (mine(from.fields[i]) ? to.fields : kept).push_back(from.fields[i]);
        from.fields = std::move(kept);
        m_open = nullptr;
    }

    void append(QByteArray& value, QByteArrayView more)
    {
        const qsizetype room = m_limits.fieldBytes - value.size();
        if (room <= 0 || more.isEmpty())
            return;
        if (!value.isEmpty())
            value.append(' ');
        value.append(more.first(std::min(room, more.size())));
    }

    const BounceLimits& m_limits;
    Group m_message;
    std::vector<Group> m_recipients;
    QByteArray* m_open = nullptr;
    bool m_groupEnded = true;
    bool m_full = false;
    size_t m_blockStart = 0;           // the first field of the current block in the group at hand
    bool m_blockHasNoRecipient = true; // no recipient field since the last blank line
};

// A recipient the notice's words name, with the lines that tell what happened to it.
struct TextRecipient {
    QByteArray address;
    QByteArray diagnostic;
    QByteArray codedLine; // the first of them with a reply or status code: the server's answer
    bool coded = false;
    int lines = 0;
};

bool hasCode(QByteArrayView line)
{
    return findReplyCode(line) || findStatusCode(line);
}

// Lines that begin the copy of the returned message in a notice's words.
bool startsOriginal(QByteArrayView line)
{
    if (line.startsWith("Received: ") || line.startsWith("Return-Path: ") || line.startsWith("Return-path: "))
        return true;
    const QByteArrayView t = trimmed(line);
    if (t.size() > 90 || t.isEmpty())
        return false;
    // One pass over the line for each question: this runs for every line of a notice's words.
    static constexpr QByteArrayView headersLine("original message headers");
    if (qstrnicmp(t.data(), std::min(t.size(), headersLine.size()), headersLine.data(), headersLine.size()) == 0)
        return true;
    // A separator line ("--- Below this line is a copy of the message."), or a short one that
    // says the copy follows; not a sentence such as "The original message was received at".
    static const PhraseSet followWords(
        {{"follow", 0}, {"below", 0}, {"attached", 0}, {"enclosed", 0}, {"included", 0}});
    if (std::isalnum(uchar(t[0])) && !followWords.foundIn(t))
        return false;
    static const PhraseSet markers = [] {
        std::vector<std::pair<QByteArray, int>> phrases;
        for (const char* marker :
             {"original message", "copy of the message", "returned message", "unsent message", "message headers follow",
              "below this line", "original headers", "start of returned message", "headers of the original",
              "message text follows", "rejected message follows", "returned mail follows", "original e-mail",
              "original mail follows", "original message headers", "forwarded message"})
            phrases.push_back({marker, 0});
        return PhraseSet(phrases);
    }();
    return markers.foundIn(t);
}

// Header names whose addresses in a notice's words are not failed recipients: the echo of the
// returned message's own header lines.
bool isEchoedHeader(QByteArrayView line)
{
    const auto field = fieldLine(trimmed(line));
    if (!field || field->first.contains('_'))
        return false;
    const QByteArray name = field->first.toByteArray().toLower();
    for (const char* n : {"from", "to", "cc", "bcc", "reply-to", "sender", "return-path", "message-id", "in-reply-to",
                          "references", "received", "date", "subject", "sent", "envelope-from", "mail-from"})
        if (name == n)
            return true;
    return name.startsWith("x-") || name.startsWith("list-");
}

bool isServiceAddress(QByteArrayView address)
{
    const qsizetype at = address.lastIndexOf('@');
    const QByteArray local = address.first(at < 0 ? 0 : at).toByteArray().toLower();
    return local == "postmaster" || local == "mailer-daemon" || local == "mailer_daemon" || local == "maildaemon" ||
           local == "mail-daemon";
}

// Words before an address that make it the recipient a failure is about.
bool recipientPhraseBefore(QByteArrayView before)
{
    const QByteArray lower = before.toByteArray().toLower();
    for (const char* phrase : {"to:", "to <", " to ", "recipient", "address", "deliver", "user ", "mailbox", "for <",
                               "rcpt", "addressee", "account", "failed:", "reach"})
        if (lower.contains(phrase))
            return true;
    return lower.startsWith("to ");
}

bool wordsBefore(QByteArrayView before)
{
    for (char c : before)
        if (std::isalnum(uchar(c)))
            return true;
    return false;
}

// The words of the notice itself: the recipients it names and what it says happened to each.
class TextScan {
public:
    TextScan(const BounceLimits& limits)
        : m_limits(limits)
        , m_inline(limits)
    {
    }

    void exclude(QByteArrayView address)
    {
        if (!address.isEmpty())
            m_excluded.insert(address.toByteArray().toLower());
    }

    bool stopped() const { return m_stopped; }
    void stop() { m_stopped = true; }

    void take(QByteArrayView line, bool html)
    {
        if (m_stopped || m_lines >= m_limits.textLines)
            return;
        ++m_lines;
        QByteArray stripped;
        if (html) {
            stripped = stripHtml(line);
            line = stripped;
        }
        // Report fields without their part: taken as a report.
        if (const auto field = fieldLine(trimmed(line))) {
            const QByteArray name = field->first.toByteArray().toLower();
            if (name == "final-recipient" || name == "original-recipient" ||
                (m_inlineOpen &&
                 (name == "action" || name == "status" || name == "diagnostic-code" || name == "remote-mta" ||
                  name == "last-attempt-date" || name == "will-retry-until" || name == "x-actual-recipient"))) {
                m_inline.take(trimmed(line));
                m_inlineOpen = true;
                return;
            }
        }
        if (m_inlineOpen && !line.isEmpty() && isBlank(line[0]) && !trimmed(line).isEmpty()) {
            m_inline.take(line);
            return;
        }
        m_inlineOpen = false;
        if (startsOriginal(line)) {
            m_stopped = true;
            return;
        }
        const QByteArrayView t = trimmed(line);
        if (t.isEmpty()) {
            m_blankSinceRecipient = true;
            return;
        }
        const bool echoed = isEchoedHeader(t);
        if (!echoed)
            addContext(t);
        const bool coded = hasCode(t);
        if (!echoed && nameRecipient(t, coded))
            return;
        if (m_current >= 0) {
            TextRecipient& r = m_recipients[size_t(m_current)];
            // Lines right under a recipient tell its fate; after a blank line only a coded one does,
            // and only while the recipient has none.
            if ((!m_blankSinceRecipient && r.lines < kDiagnosticLines) || (coded && !r.coded)) {
                attach(r, t, coded);
                return;
            }
        }
        if (m_messageDiagnostic.isEmpty() || (coded && !m_messageCoded)) {
            if (coded || namesReason(t)) {
                m_messageDiagnostic = t.first(std::min<qsizetype>(t.size(), 1024)).toByteArray();
                m_messageCoded = coded;
            }
        }
    }

    const std::vector<TextRecipient>& recipients() const { return m_recipients; }
    const TextRecipient* recipient(QByteArrayView address) const
    {
        for (const TextRecipient& r : m_recipients)
            if (equalsNoCase(r.address, address))
                return &r;
        return nullptr;
    }
    const QByteArray& messageDiagnostic() const { return m_messageDiagnostic; }
    const QByteArray& context() const { return m_context; }
    const ReportFields& inlineReport() const { return m_inline; }

private:
    static QByteArray stripHtml(QByteArrayView line)
    {
        QByteArray out;
        bool inTag = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '<' && i + 1 < line.size() &&
                (std::isalpha(uchar(line[i + 1])) || line[i + 1] == '/' || line[i + 1] == '!')) {
                // "<a@b>" is an address, not a tag.
                const qsizetype close = line.sliced(i).indexOf('>');
                if (close > 0 && line.sliced(i, close).contains('@') && !line.sliced(i, close).contains(' ')) {
                    out.append(c);
                    continue;
                }
                inTag = true;
                continue;
            }
            if (inTag) {
                if (c == '>') {
                    inTag = false;
                    out.append(' ');
                }
                continue;
            }
            out.append(c);
        }
        out.replace("&lt;", "<");
        out.replace("&gt;", ">");
        out.replace("&nbsp;", " ");
        out.replace("&quot;", "\"");
        out.replace("&#64;", "@");
        out.replace("&amp;", "&");
        return out;
    }

    void addContext(QByteArrayView t)
    {
        if (m_context.size() >= kContextBytes)
            return;
        m_context.append(t.first(std::min(t.size(), kContextBytes - m_context.size())));
        m_context.append('\n');
    }

    void attach(TextRecipient& r, QByteArrayView text, bool coded)
    {
        if (r.diagnostic.size() >= 2048)
            return;
        if (coded && !r.coded) {
            // The coded line leads: it is the server's own answer.
            r.codedLine = text.first(std::min<qsizetype>(text.size(), 1024)).toByteArray();
            r.diagnostic = text.toByteArray() + (r.diagnostic.isEmpty() ? QByteArray() : ' ' + r.diagnostic);
            r.coded = true;
        } else {
            if (!r.diagnostic.isEmpty())
                r.diagnostic.append(' ');
            r.diagnostic.append(text);
        }
        r.diagnostic.truncate(2048);
        ++r.lines;
    }

    // Names a recipient when the line gives one: an address standing at the start of the line or
    // alone on it, one beside a reply or status code or the words of a failure, or one after words
    // such as "recipient" or "delivered to".
    bool nameRecipient(QByteArrayView t, bool coded)
    {
        for (const TextAddress& a : addressesIn(t)) {
            const QByteArray lower = a.address.toByteArray().toLower();
            if (m_excluded.contains(lower) || isServiceAddress(a.address))
                continue;
            const QByteArrayView before = t.first(a.start);
            const QByteArrayView after = t.sliced(a.end);
            const QByteArray beforeLower = before.toByteArray().toLower();
            if (beforeLower.contains("from") || beforeLower.contains("sender") || beforeLower.contains("contact") ||
                beforeLower.contains("reply") || beforeLower.contains("http") || beforeLower.contains("mailto"))
                continue;
            const bool leads = !wordsBefore(before) || before.endsWith(">>> ") || before.endsWith("<<< ") ||
                               beforeLower.endsWith("smtp=") || beforeLower.endsWith("smtp:");
            const bool alone = leads && !wordsBefore(after.first(std::min<qsizetype>(after.size(), 2)));
            const bool failure = coded || namesReason(t);
            if (!(leads || alone || failure || recipientPhraseBefore(before)))
                continue;
            name(a.address, t, coded, leads && !wordsBefore(after.first(std::min<qsizetype>(after.size(), 40))));
            return true;
        }
        return false;
    }

    // `alone`: the line holds nothing but the address (and punctuation).
    void name(QByteArrayView address, QByteArrayView line, bool coded, bool alone)
    {
        int index = -1;
        for (size_t i = 0; i < m_recipients.size(); ++i)
            if (equalsNoCase(m_recipients[i].address, address))
                index = int(i);
        if (index < 0) {
            if (int(m_recipients.size()) >= m_limits.recipients)
                return;
            m_recipients.push_back(
                {address.first(std::min<qsizetype>(address.size(), kRecipientBytes)).toByteArray(), {}, {}, false, 0});
            index = int(m_recipients.size()) - 1;
        }
        m_current = index;
        m_blankSinceRecipient = false;
        TextRecipient& r = m_recipients[size_t(index)];
        // The line itself tells the fate when it says more than the address.
        if (!alone)
            attach(r, line, coded);
    }

    const BounceLimits& m_limits;
    QSet<QByteArray> m_excluded;
    std::vector<TextRecipient> m_recipients;
    int m_current = -1;
    bool m_blankSinceRecipient = false;
    bool m_stopped = false;
    int m_lines = 0;
    QByteArray m_messageDiagnostic;
    bool m_messageCoded = false;
    QByteArray m_context;
    ReportFields m_inline;
    bool m_inlineOpen = false;
};

// The address of a header such as From: "Name <a@b>" or "a@b (Name)".
QByteArray headerAddress(QByteArrayView value)
{
    const auto found = addressesIn(value);
    return found.empty() ? QByteArray() : found.front().address.toByteArray();
}

bool subjectSaysFailure(QByteArrayView subject)
{
    const QByteArray lower = subject.toByteArray().toLower();
    for (const char* w :
         {"undeliver",     "undelivered",   "delivery fail",      "delivery status",  "failure notice",
          "returned mail", "mail delivery", "not delivered",      "delivery problem", "could not be delivered",
          "nondeliver",    "non-deliver",   "non remis",          "unzustellbar",     "delivery notification",
          "rejected",      "bounce",        "warning: could not", "delayed mail",     "delivery delayed"})
        if (lower.contains(w))
            return true;
    return false;
}

bool subjectSaysAutoReply(QByteArrayView subject)
{
    const QByteArray lower = subject.toByteArray().toLower();
    for (const char* w : {"out of office", "out of the office", "automatic reply", "auto-reply", "autoreply",
                          "auto reply", "auto response", "autoresponse", "abwesenheit", "vacation", "away from",
                          "on leave", "r\xc3\xa9ponse automatique", "automatische antwort", "automatisch antwoord",
                          "respuesta autom", "autosvar", "fuera de la oficina", "absence"})
        if (lower.contains(w))
            return true;
    return lower.startsWith("auto:");
}

bool saysVacation(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char* w : {"out of office", "out of the office", "vacation", "holiday", "away from", "on leave",
                          "abwesen", "absence", "absent", "urlaub", "cong\xc3\xa9", "vacances", "annual leave"})
        if (lower.contains(w))
            return true;
    return false;
}

// A warning that delivery goes on being tried.
bool saysDelayed(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char* w :
         {"will continue", "still trying", "not yet been delivered", "will be retried", "will retry", "keep trying",
          "continue trying", "no action is required", "delivery delayed", "has been delayed", "delayed mail",
          "still being retried", "do not need to resend", "(delay)"})
        if (lower.contains(w))
            return true;
    return false;
}

QByteArray feedbackReason(QByteArrayView type)
{
    const QByteArray t = trimmed(type).toByteArray().toLower();
    for (const char* known : {"abuse", "fraud", "virus", "other", "not-spam", "auth-failure"})
        if (t == known)
            return t;
    return "other";
}

} // namespace

class BounceReader::Impl {
public:
    // The parts keep a reference to the limits: to this reader's own copy, which lives as long as
    // they do (the caller's limits may be a temporary).
    Impl(const BounceLimits& limits, int nesting)
        : m_limits(limits)
        , m_split(m_limits.lineBytes)
        , m_top(m_limits.headerBytes)
        , m_part(m_limits.headerBytes)
        , m_report(m_limits)
        , m_feedback(m_limits)
        , m_text(m_limits)
        , m_nesting(nesting)
    {
    }

    void feed(QByteArrayView bytes)
    {
        m_split.feed(bytes, [this](QByteArrayView line) { physicalLine(line); });
    }

    void takeLine(QByteArrayView line)
    {
        feed(line);
        m_split.endLine([this](QByteArrayView l) { physicalLine(l); });
    }

    std::vector<BounceRecipient> finish();

private:
    enum class Zone { TopHeaders, PartHeaders, Body };
    enum class Role { Skip, Text, Html, Report, Feedback, Embedded };

    void physicalLine(QByteArrayView line)
    {
        // NUL bytes are read as blanks, as the sweep's scanner reads them.
        QByteArray blanked;
        if (line.contains('\0')) {
            blanked = line.toByteArray();
            blanked.replace('\0', ' ');
            line = blanked;
        }
        if (!m_boundaries.empty() && line.startsWith("--") && boundaryLine(line))
            return;
        switch (m_zone) {
        case Zone::TopHeaders:
            if (line.isEmpty())
                endHeaders(m_top, true);
            else
                m_top.take(line);
            return;
        case Zone::PartHeaders:
            if (line.isEmpty()) {
                endHeaders(m_part, false);
                return;
            }
            if (m_partHeaderLines == 0 && !fieldLine(line) && !isBlank(line[0])) {
                // A part without its header block: plain text from its first line on.
                endHeaders(m_part, false);
                bodyLine(line);
                return;
            }
            ++m_partHeaderLines;
            m_part.take(line);
            return;
        case Zone::Body: bodyLine(line); return;
        }
    }

    bool boundaryLine(QByteArrayView line)
    {
        const QByteArrayView rest = line.sliced(2);
        for (int k = int(m_boundaries.size()) - 1; k >= 0; --k) {
            const QByteArray& b = m_boundaries[size_t(k)];
            if (!rest.startsWith(b))
                continue;
            const QByteArrayView tail = rest.sliced(b.size());
            const bool closing = tail.startsWith("--");
            if (!closing && !trimmed(tail).isEmpty())
                continue;
            endBody();
            m_boundaries.resize(size_t(k) + 1);
            if (closing) {
                m_boundaries.pop_back();
                m_zone = Zone::Body;
                m_role = Role::Skip; // the epilogue
            } else {
                m_zone = Zone::PartHeaders;
                m_part = HeaderBlock(m_limits.headerBytes);
                m_partHeaderLines = 0;
            }
            return true;
        }
        return false;
    }

    void endHeaders(const HeaderBlock& headers, bool top)
    {
        const ContentType ct = contentType(headers.value("content-type"));
        if (top) {
            m_topType = ct;
            prepareText();
        }
        m_zone = Zone::Body;
        m_decoder.emplace(encodingOf(headers.value("content-transfer-encoding")), m_limits.lineBytes);
        m_role = Role::Skip;
        if (ct.type == "multipart") {
            if (!ct.boundary.isEmpty() && int(m_boundaries.size()) < m_limits.multipartDepth)
                m_boundaries.push_back(ct.boundary.left(200));
            return; // the preamble is passed over
        }
        if (ct.type == "message" && (ct.subtype == "delivery-status" || ct.subtype == "global-delivery-status")) {
            m_role = Role::Report;
            m_sawReportPart = true;
        } else if (ct.type == "message" && ct.subtype == "feedback-report") {
            m_role = Role::Feedback;
            m_sawFeedbackPart = true;
        } else if ((ct.type == "message" &&
                    (ct.subtype == "rfc822" || ct.subtype == "global" || ct.subtype == "global-headers")) ||
                   (ct.type == "text" && ct.subtype == "rfc822-headers")) {
            m_role = Role::Embedded;
            m_text.stop(); // the returned message: the notice's own words are over
            // Read as a message of its own: its header block names whom it went to, and a gateway
            // may have wrapped a whole delivery report in it.
            if (!m_nested && m_nesting < kNestedMessages)
                m_nested = std::make_unique<Impl>(m_limits, m_nesting + 1);
        } else if (ct.type.isEmpty() || ct.type == "text") {
            if (!m_text.stopped())
                m_role = ct.subtype == "html" ? Role::Html : Role::Text;
        }
    }

    void prepareText()
    {
        // The notice's own sender and addressee are not the recipients it reports on.
        for (const char* name : {"from", "to", "return-path", "reply-to", "sender"})
            if (const QByteArray* v = m_top.value(name))
                for (const TextAddress& a : addressesIn(*v))
                    m_text.exclude(a.address);
    }

    void bodyLine(QByteArrayView line)
    {
        if (m_role == Role::Skip || !m_decoder)
            return;
        m_decoder->line(line, [this](QByteArrayView decoded) { decodedLine(decoded); });
    }

    void endBody()
    {
        if (m_decoder && m_role != Role::Skip)
            m_decoder->end([this](QByteArrayView decoded) { decodedLine(decoded); });
        if (m_role == Role::Embedded && m_nested)
            m_nestedDone = true; // one returned message is read
        m_decoder.reset();
        m_role = Role::Skip;
    }

    void decodedLine(QByteArrayView line)
    {
        QByteArray blanked;
        if (line.contains('\0')) {
            blanked = line.toByteArray();
            blanked.replace('\0', ' ');
            line = blanked;
        }
        switch (m_role) {
        case Role::Text:
        case Role::Html: m_text.take(line, m_role == Role::Html); return;
        case Role::Report: m_report.take(line); return;
        case Role::Feedback: m_feedback.take(line); return;
        case Role::Embedded:
            if (m_nested && !m_nestedDone)
                m_nested->takeLine(line);
            return;
        case Role::Skip: return;
        }
    }

    BounceRecipient reportRow(const ReportFields::Group& group) const;
    void fillFromText(BounceRecipient& row, const TextRecipient* said) const;
    std::vector<BounceRecipient> complaintRows() const;
    bool isAutoReply() const;

    const BounceLimits m_limits;
    LineSplitter m_split;
    Zone m_zone = Zone::TopHeaders;
    HeaderBlock m_top;
    HeaderBlock m_part;
    int m_partHeaderLines = 0;
    ContentType m_topType;
    std::vector<QByteArray> m_boundaries;
    Role m_role = Role::Skip;
    std::optional<BodyDecoder> m_decoder;
    ReportFields m_report;
    ReportFields m_feedback;
    TextScan m_text;
    int m_nesting = 0;
    std::unique_ptr<Impl> m_nested; // the returned message, read as a message of its own
    bool m_nestedDone = false;
    bool m_sawReportPart = false;
    bool m_sawFeedbackPart = false;
    bool m_finished = false;
};

BounceRecipient BounceReader::Impl::reportRow(const ReportFields::Group& g) const
{
    BounceRecipient row;
    row.found = BounceSource::Report;
    // The final recipient as a mail address; an X.400 or other form only when the original
    // recipient is not a mail address either.
    const QByteArray* final = g.value("final-recipient");
    const QByteArray* original = g.value("original-recipient");
    if (final && isMailAddressType(*final))
        row.recipient = reportAddress(*final);
    if (row.recipient.isEmpty() && original && isMailAddressType(*original))
        row.recipient = reportAddress(*original);
    if (row.recipient.isEmpty() && final)
        row.recipient = reportAddress(*final);
    if (row.recipient.isEmpty() && original)
        row.recipient = reportAddress(*original);
    if (row.recipient.isEmpty())
        if (const QByteArray* v = g.value("x-actual-recipient"))
            row.recipient = reportAddress(*v);
    if (const QByteArray* v = g.value("action")) {
        const QByteArrayView a = trimmed(*v);
        qsizetype end = 0;
        while (end < a.size() && std::isalpha(uchar(a[end])))
            ++end;
        row.action = a.first(std::min<qsizetype>(end, 32)).toByteArray().toLower();
    }
    QByteArrayView diagnostic;
    if (const QByteArray* v = g.value("diagnostic-code"))
        diagnostic = afterType(*v);
    std::optional<StatusCode> status;
    QByteArray statusWords; // a comment after the code: "5.0.0 (recipient reached disk quota)"
    if (const QByteArray* v = g.value("status")) {
        status = leadingStatusCode(*v);
        if (status)
            statusWords = trimmed(*v)
                              .sliced(std::min<qsizetype>(trimmed(*v).size(), status->text().size()))
                              .trimmed()
                              .toByteArray();
    }
    if (!status)
        status = findStatusCode(diagnostic);
    const std::optional<int> reply = findReplyCode(diagnostic.first(std::min<qsizetype>(diagnostic.size(), 200)));
    if (const QByteArray* v = g.value("remote-mta"))
        row.remote = afterType(*v).first(std::min<qsizetype>(afterType(*v).size(), kRemoteBytes)).toByteArray();
    if (row.remote.isEmpty())
        row.remote = hostInText(diagnostic);
    QByteArray said = diagnostic.toByteArray();
    if (said.isEmpty()) {
        // A report without the server's words: the notice's own, about this address or at all.
        const TextRecipient* r = row.recipient.isEmpty() ? nullptr : m_text.recipient(row.recipient);
        said = r && !r->diagnostic.isEmpty() ? r->diagnostic : m_text.messageDiagnostic();
    }
    if (status)
        row.status = status->text();
    std::optional<int> replyCode = reply;
    if (!replyCode && diagnostic.isEmpty())
        replyCode = findReplyCode(said);
    if (!status && diagnostic.isEmpty())
        if (const auto s = findStatusCode(said)) {
            status = s;
            row.status = s->text();
        }
    if (replyCode)
        row.reply = QByteArray::number(*replyCode);
    row.diagnostic = diagnosticText(said, m_limits.diagnosticChars);
    if (row.action == "delayed") {
        row.kind = BounceKind::Delayed;
        row.reason = status ? statusReason(*status) : QByteArray();
        if (row.reason.isEmpty())
            row.reason = textReason(said);
        if (row.reason.isEmpty())
            row.reason = "queued";
    } else if (row.action == "delivered" || row.action == "relayed" || row.action == "expanded") {
        row.kind = BounceKind::Delivered;
        row.reason = row.action;
    } else {
        const Verdict v = failureVerdict(status, replyCode, said.isEmpty() ? statusWords : said,
                                         statusWords + '\n' + m_text.context());
        row.kind = v.kind;
        row.reason = v.reason;
    }
    return row;
}

void BounceReader::Impl::fillFromText(BounceRecipient& row, const TextRecipient* said) const
{
    const QByteArray diagnostic = said && !said->diagnostic.isEmpty() ? said->diagnostic : m_text.messageDiagnostic();
    const auto status = findStatusCode(diagnostic);
    const auto reply = findReplyCode(diagnostic);
    if (status)
        row.status = status->text();
    if (reply)
        row.reply = QByteArray::number(*reply);
    row.remote = hostInText(diagnostic);
    row.diagnostic = diagnosticText(diagnostic, m_limits.diagnosticChars);
    // The server's coded answer tells the reason before the words around it.
    const QByteArray& answer = said && !said->codedLine.isEmpty() ? said->codedLine : diagnostic;
    const Verdict v = failureVerdict(status, reply, answer, diagnostic + '\n' + m_text.context());
    row.kind = v.kind;
    row.reason = v.reason;
    // A warning that the server goes on trying, without a permanent code, is no failure yet.
    const bool permanent = (status && status->klass == 5) || (!status && reply && *reply / 100 == 5);
    if (!permanent && saysDelayed(m_top.valueOr("subject") + '\n' + m_text.context())) {
        row.kind = BounceKind::Delayed;
        if (reasonKind(row.reason) != BounceKind::Soft || row.reason == "expired" || row.reason == "temporary")
            row.reason = "queued";
    }
}

std::vector<BounceRecipient> BounceReader::Impl::complaintRows() const
{
    QByteArray type;
    std::vector<QByteArray> addresses;
    const auto addAll = [&](QByteArrayView name) {
        for (const Field& f : m_feedback.message().fields)
            if (f.name == name) {
                const QByteArray a = reportAddress(f.value);
                if (!a.isEmpty())
                    addresses.push_back(a);
            }
    };
    if (const QByteArray* v = m_feedback.message().value("feedback-type"))
        type = *v;
    addAll("original-rcpt-to");
    if (addresses.empty())
        addAll("removal-recipient");
    if (addresses.empty() && m_nested)
        if (const QByteArray* to = m_nested->m_top.value("to"))
            for (const TextAddress& a : addressesIn(*to))
                addresses.push_back(a.address.toByteArray());
    std::vector<BounceRecipient> rows;
    QSet<QByteArray> seen;
    for (const QByteArray& a : addresses) {
        if (seen.contains(a.toLower()) || int(rows.size()) >= m_limits.recipients)
            continue;
        seen.insert(a.toLower());
        BounceRecipient row;
        row.recipient = a.left(kRecipientBytes);
        row.found = BounceSource::Feedback;
        rows.push_back(row);
    }
    if (rows.empty())
        rows.emplace_back();
    for (BounceRecipient& row : rows) {
        row.kind = BounceKind::Complaint;
        row.reason = feedbackReason(type);
        if (!type.isEmpty())
            row.diagnostic = diagnosticText("Feedback-Type: " + type, m_limits.diagnosticChars);
    }
    return rows;
}

bool BounceReader::Impl::isAutoReply() const
{
    const QByteArray autoSubmitted = m_top.valueOr("auto-submitted").trimmed().toLower();
    const QByteArray precedence = m_top.valueOr("precedence").trimmed().toLower();
    const QByteArray subject = m_top.valueOr("subject");
    const bool marked = autoSubmitted.startsWith("auto-replied") || m_top.value("x-autoreply") ||
                        m_top.value("x-autorespond") || m_top.value("x-autoresponder") || precedence == "auto_reply" ||
                        subjectSaysAutoReply(subject);
    if (!marked)
        return false;
    // Mail servers mark their failure notices auto-replied too.
    const QByteArray from = headerAddress(m_top.valueOr("from"));
    return !isServiceAddress(from) && !subjectSaysFailure(subject) && !m_top.value("x-failed-recipients") &&
           m_topType.subtype != "report";
}

std::vector<BounceRecipient> BounceReader::Impl::finish()
{
    if (!m_finished) {
        m_split.flush([this](QByteArrayView line) { physicalLine(line); });
        endBody();
        m_finished = true;
    }
    if (m_sawFeedbackPart || m_topType.reportType == "feedback-report")
        return complaintRows();

    std::vector<BounceRecipient> rows;
    QSet<QByteArray> seen;
    const auto add = [&](BounceRecipient row) {
        if (int(rows.size()) >= m_limits.recipients)
            return;
        const QByteArray key = row.recipient.toLower();
        if (!key.isEmpty() && seen.contains(key))
            return;
        seen.insert(key);
        rows.push_back(std::move(row));
    };
    for (const ReportFields* report : std::array<const ReportFields*, 2>{&m_report, &m_text.inlineReport()})
        for (const ReportFields::Group& g : report->recipients())
            add(reportRow(g));
    if (!rows.empty())
        return rows;
    // A report that a gateway forwarded inside a message of its own.
    if (m_nested)
        for (BounceRecipient& row : m_nested->finish())
            if (row.found == BounceSource::Report)
                add(std::move(row));
    if (!rows.empty())
        return rows;

    if (const QByteArray* failed = m_top.value("x-failed-recipients")) {
        for (const TextAddress& a : addressesIn(*failed)) {
            BounceRecipient row;
            row.recipient = a.address.first(std::min<qsizetype>(a.address.size(), kRecipientBytes)).toByteArray();
            row.found = BounceSource::Header;
            fillFromText(row, m_text.recipient(row.recipient));
            add(std::move(row));
        }
        if (!rows.empty())
            return rows;
    }

    if (isAutoReply()) {
        BounceRecipient row;
        row.recipient = headerAddress(m_top.valueOr("from")).left(kRecipientBytes);
        row.found = row.recipient.isEmpty() ? BounceSource::None : BounceSource::Header;
        row.kind = BounceKind::AutoReply;
        row.reason = saysVacation(m_top.valueOr("subject") + '\n' + m_text.context()) ? "vacation" : "auto-replied";
        row.diagnostic = diagnosticText(m_top.valueOr("subject"), m_limits.diagnosticChars);
        return {row};
    }

    for (const TextRecipient& r : m_text.recipients()) {
        BounceRecipient row;
        row.recipient = r.address;
        row.found = BounceSource::Text;
        fillFromText(row, &r);
        add(std::move(row));
    }
    if (!rows.empty())
        return rows;

    BounceRecipient none;
    fillFromText(none, nullptr);
    none.found = BounceSource::None;
    return {none};
}

BounceReader::BounceReader(const BounceLimits& limits)
    : d(std::make_unique<Impl>(limits, 0))
{
}

BounceReader::~BounceReader() = default;

void BounceReader::feed(QByteArrayView bytes)
{
    d->feed(bytes);
}

void BounceReader::takeLine(QByteArrayView line)
{
    d->takeLine(line);
}

std::vector<BounceRecipient> BounceReader::finish()
{
    std::vector<BounceRecipient> rows = d->finish();
    // A row whose recipient could not be named says that none was found.
    for (BounceRecipient& row : rows)
        if (row.recipient.isEmpty())
            row.found = BounceSource::None;
    return rows;
}

std::vector<BounceRecipient> readBounce(QByteArrayView message, const BounceLimits& limits)
{
    BounceReader reader(limits);
    reader.feed(message);
    return reader.finish();
}

} // namespace mailshell
