#pragma once

#include "BounceKind.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace mailshell {

// Where a recipient and the facts about it were found.
enum class BounceSource {
    Report,   // a delivery report's fields (RFC 3464, RFC 6533), in its own part or in the text
    Feedback, // a feedback report (RFC 5965)
    Header,   // the notice's header block: X-Failed-Recipients, or the sender of an automatic answer
    Text,     // the words of a notice that a mail server wrote without a report
    None,     // no recipient found
};
// "report", "feedback", "header", "text", "none".
QByteArray sourceWord(BounceSource source);

// One recipient a notice reports on.
struct BounceRecipient {
    QByteArray recipient; // the address as written (UTF-8), without "rfc822;" or angle brackets
    BounceKind kind = BounceKind::Unknown;
    QByteArray reason;  // a reason word (BounceKind.h), or empty
    QByteArray status;  // the enhanced status code "5.1.1" as the notice gives it, or empty
    QByteArray reply;   // the SMTP reply code "550", or empty
    QByteArray action;  // the report's Action in lower case ("failed"), or empty
    QByteArray remote;  // the remote server ("mx.example.org"), or empty
    QString diagnostic; // the server's own words, at most BounceLimits::diagnosticChars characters
    BounceSource found = BounceSource::None;
};

// What the reader keeps at most, so that a hostile message costs bounded memory, and time in
// proportion to its bytes.
struct BounceLimits {
    qsizetype lineBytes = 4096;        // of one line; the rest of a longer line is passed over
    qsizetype headerBytes = 32 * 1024; // of one header block (the notice's or a part's)
    qsizetype fieldBytes = 2048;       // of one report field, continuation lines joined
    int recipients = 1000;             // recipients reported; later ones are passed over
    int multipartDepth = 16;           // nested multiparts followed; deeper ones are read as opaque
    int diagnosticChars = 500;         // of one diagnostic
    int textLines = 400;               // lines of a notice's words looked at
};

// Reads a bounce, an automatic answer or a feedback report as it comes from the mailbox (its
// header block and as much of its body as the caller has), and tells one row per recipient it
// reports on: a delivery report's recipients (multipart/report with message/delivery-status or
// message/global-delivery-status, or such fields without their part), a feedback report's, the
// X-Failed-Recipients header's, or those that the notice's own words name (the common text forms
// of mail servers without a report). MIME multipart, quoted-printable, base64 and 8-bit bodies;
// lines ended by LF, CR or CR LF, also within one fed piece.
//
// Feed the bytes in pieces of any size (feed) or line by line (takeLine), then call finish once.
class BounceReader {
public:
    explicit BounceReader(const BounceLimits& limits = {});
    ~BounceReader();
    BounceReader(const BounceReader&) = delete;
    BounceReader& operator=(const BounceReader&) = delete;

    // More bytes of the message.
    void feed(QByteArrayView bytes);
    // One line of the message without its line end (a CR or LF inside it still ends a line).
    void takeLine(QByteArrayView line);

    // The recipients, in the order the notice names them, each once (addresses compared without
    // regard to case); at least one row: a notice that names no recipient gives one with an empty
    // recipient and BounceSource::None, its kind and reason what its words tell, else unknown.
    std::vector<BounceRecipient> finish();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// The rows of a whole message at once.
std::vector<BounceRecipient> readBounce(QByteArrayView message, const BounceLimits& limits = {});

} // namespace mailshell
