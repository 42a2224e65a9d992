#include "SweepLog.h"

#include "text/QuotedRecord.h"

namespace skelby {

using namespace mailshell;

QList<QByteArray> recordFields(const MessageDisplay& d)
{
    return {d.number.toLatin1(),   d.size.toLatin1(), d.subject, d.date, d.from, d.to, d.toIn, d.subIn,
            d.bodyLines.toLatin1()};
}

QByteArray bounceRecord(const MessageDisplay& display)
{
    return formatRecord(recordFields(display));
}

} // namespace skelby
