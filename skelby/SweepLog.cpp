#include "SweepLog.h"

#include "core/files/BounceRecord.h"
#include "core/text/QuotedRecord.h"

namespace skelby {

using namespace mailshell;

QList<QByteArray> recordFields(const MessageDisplay& d)
{
    QList<QByteArray> fields(kBounceFieldCount);
    const auto set = [&fields](BounceField field, const QByteArray& bytes) { fields[fieldIndex(field)] = bytes; };
    set(BounceField::Number, d.number.toLatin1());
    set(BounceField::Size, d.size.toLatin1());
    set(BounceField::Subject, d.subject);
    set(BounceField::Date, d.date);
    set(BounceField::From, d.from);
    set(BounceField::To, d.to);
    set(BounceField::ToIn, d.toIn);
    set(BounceField::SubIn, d.subIn);
    set(BounceField::BodyLines, d.bodyLines.toLatin1());
    return fields;
}

QByteArray bounceRecord(const MessageDisplay& display)
{
    return formatRecord(recordFields(display));
}

} // namespace skelby
