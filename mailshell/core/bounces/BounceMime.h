#pragma once

#include "BounceText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

// The MIME layer of a bounce: its lines, a body's transfer encoding undone, header blocks and
// Content-Type.

namespace mailshell::bounce {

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

// The value of a hexadecimal digit, -1 for another character.
int hexValue(char c);

// The value of a base64 character, -1 for another character (padding included).
int base64Value(char c);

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
std::optional<std::pair<QByteArrayView, QByteArrayView>> fieldLine(QByteArrayView line);

// A header block, gathered up to a size; the fields a bounce needs are looked up by name.
class HeaderBlock {
public:
    explicit HeaderBlock(qsizetype cap = 0)
        : m_cap(cap)
    {
    }

    void take(QByteArrayView line);

    // The first field of that name (lower case), or nothing.
    const QByteArray* value(QByteArrayView name) const;
    QByteArray valueOr(QByteArrayView name) const
    {
        const QByteArray* v = value(name);
        return v ? *v : QByteArray();
    }
    const std::vector<Field>& fields() const { return m_fields; }

private:
    void append(QByteArray& value, QByteArrayView more);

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

// The Content-Type field's value read; an absent field (null) gives empty parts.
ContentType contentType(const QByteArray* value);

// The Content-Transfer-Encoding field's value read; absent or unknown is Identity.
BodyDecoder::Encoding encodingOf(const QByteArray* value);

} // namespace mailshell::bounce
