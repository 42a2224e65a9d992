#include "BounceText.h"

#include "core/text/FieldText.h"

#include <algorithm>

namespace mailshell::bounce {

namespace {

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

} // namespace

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

bool isMailAddressType(QByteArrayView value)
{
    const qsizetype semi = value.indexOf(';');
    if (semi < 0)
        return value.contains('@');
    const QByteArrayView type = trimmed(value.first(semi));
    return equalsNoCase(type, "rfc822") || equalsNoCase(type, "utf-8");
}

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

QByteArray headerAddress(QByteArrayView value)
{
    const auto found = addressesIn(value);
    return found.empty() ? QByteArray() : found.front().address.toByteArray();
}

} // namespace mailshell::bounce
