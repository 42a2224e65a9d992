#pragma once

#include "BounceReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

// The words of a bounce that every part of its reader shares: the sizes it keeps, blanks, and the
// addresses in free text and in report fields.

namespace mailshell::bounce {

constexpr qsizetype kRecipientBytes = 512;
constexpr qsizetype kRemoteBytes = 255;
constexpr qsizetype kContextBytes = 16 * 1024;
constexpr int kDiagnosticLines = 6;
// Messages inside messages read as such (a gateway's wrapping of a report it forwards).
constexpr int kNestedMessages = 2;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline QByteArrayView trimmed(QByteArrayView text)
{
    return text.trimmed();
}

inline bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A mail address in free text: local part "@" domain, the domain with a dot or a literal.
struct TextAddress {
    qsizetype start = 0;
    qsizetype end = 0; // behind the address
    QByteArrayView address;
};

// The mail addresses in a line of free text, in order.
std::vector<TextAddress> addressesIn(QByteArrayView line);

// The address of a report field's value: "rfc822; a@b" gives a@b, "utf-8; <a@b>" too (with
// RFC 6533's \x{HEX} escapes undone), "a@b" alone as well.
QByteArray reportAddress(QByteArrayView value);

// Whether a recipient field's address type is a mail address ("rfc822;", "utf-8;", or none).
bool isMailAddressType(QByteArrayView value);

// The value behind a report field's type: "smtp; 550 ..." gives "550 ...".
QByteArrayView afterType(QByteArrayView value);

// The host after "host " in a diagnostic ("host mx.example.org[192.0.2.1] said: ..."), or empty.
QByteArray hostInText(QByteArrayView text);

// A diagnostic as shown: decoded, white space folded, at most `cap` characters (a pair of
// surrogates never cut).
QString diagnosticText(QByteArrayView bytes, int cap);

// The address of a header such as From: "Name <a@b>" or "a@b (Name)".
QByteArray headerAddress(QByteArrayView value);

} // namespace mailshell::bounce
