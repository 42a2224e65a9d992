#pragma once

// A small bounce log for Glimmet's questions: display names, several addresses in one To_In,
// domains in mixed case, records without an address and without a readable date. N° 1 to 8; GMT
// days: 1 and 3 December 2026 (twice), none, 7 December, 5 January 2027 (twice, at the same time),
// none.
#include "core/files/BounceFiles.h"
#include "core/text/QuotedRecord.h"

#include <QByteArray>

namespace mstest {

// One row of a bounce report: a recipient, its kind (a hard one user-unknown, any other
// mailbox-full) and the bounce's date; swept on 5 December 2026.
inline mailshell::ReportRow reportRow(const QByteArray& recipient, const QByteArray& kind, const QByteArray& date,
                                      const QByteArray& status = {})
{
    mailshell::ReportRow r;
    r.swept = "2026-12-05T08:00:00Z";
    r.server = "pop.example.com";
    r.user = "bounces";
    r.message = "1";
    r.date = date;
    r.recipient = recipient;
    r.kind = kind;
    r.reason = kind == "hard" ? "user-unknown" : "mailbox-full";
    r.status = status;
    r.found = recipient.isEmpty() ? "none" : "report";
    return r;
}

struct BounceRecord {
    const char* subject;
    const char* toIn;
    const char* subIn;
    const char* date;
};

inline const BounceRecord kBounceRecords[] = {
    {"Undelivered Mail", "Kaja Lindqvist <k.lindqvist@Example.ORG>", "Order 1", "Tue, 01 Dec 2026 10:15:30 +0100"},
    {"failure notice", "ivo.brandt@example.net, K.Lindqvist@example.org", "Order 2", "Wed, 02 Dec 2026 23:30:00 -0100"},
    {"Returned mail", "", "Newsletter", "Thu, 03 Dec 2026 08:00:00 GMT"},
    {"Delivery Status Notification", "Office <team@example.org>,<a.nowak@EXAMPLE.org>", "R\xc3\xa9union, jeudi",
     "never"},
    {"Mail delivery failed", "undisclosed-recipients:;", "Minutes", "Mon, 07 Dec 2026 12:00:00 +0000"},
    {"failure notice", "k.lindqvist@example.org", "Order 3", "Tue, 05 Jan 2027 10:00:00 +0000"},
    {"Returned mail", "k.lindqvist@example.org", "Undated", "never"},
    {"failure notice", "Kaja <k.lindqvist@example.ORG>", "Same time", "Tue, 05 Jan 2027 11:00:00 +0100"},
};

// A record as the sweeper writes it: Seq `seq`, Size 1000 + seq, LL 20.
inline QByteArray bounceRecord(int seq, const BounceRecord& r)
{
    return mailshell::formatRecord({QByteArray::number(seq), QByteArray::number(1000 + seq), r.subject, r.date,
                                    "MAILER-DAEMON@example.net", "bounces@example.com", r.toIn, r.subIn, "20"});
}

// The eight records, in order.
inline QByteArray bounceLog()
{
    QByteArray log;
    int seq = 0;
    for (const BounceRecord& r : kBounceRecords)
        log += bounceRecord(++seq, r);
    return log;
}

} // namespace mstest
