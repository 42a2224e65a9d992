// The record reader of "Skelby.log" and POP3.ini on any bytes, with the log's width, POP3.ini's or
// another: it always gets to the end, and the records it read, written again with formatRecord,
// read back as the same fields after the writer's rules (no double quote, CR and LF as blanks).
#include "BounceLog.h"
#include "FuzzSupport.h"
#include "GmtDates.h"
#include "core/text/QuotedRecord.h"

#include <QByteArray>
#include <QList>

using mailshell::QuotedRecordReader;

namespace {

constexpr qsizetype kAccountFieldCount = 7; // a line of POP3.ini

QList<QList<QByteArray>> readAll(QByteArrayView bytes, qsizetype width)
{
    QList<QList<QByteArray>> records;
    QuotedRecordReader reader(bytes);
    QList<QByteArray> fields;
    qsizetype last = reader.position();
    while (reader.readRecord(fields, width)) {
        FUZZ_CHECK(fields.size() == width);
        // Only the empty item after a comma at the very end takes no byte.
        FUZZ_CHECK(reader.position() >= last && reader.position() <= bytes.size());
        last = reader.position();
        records << fields;
        FUZZ_CHECK(records.size() <= bytes.size() + 1);
    }
    FUZZ_CHECK(!reader.hasMore());
    QByteArray item;
    FUZZ_CHECK(!reader.readItem(item) && item.isEmpty());
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const qsizetype width = choice % 3 == 0   ? glimmet::kFieldCount
                            : choice % 3 == 1 ? kAccountFieldCount
                                              : 1 + (choice / 3) % 12;
    const QByteArrayView data = input.rest();

    const QList<QList<QByteArray>> records = readAll(data, width);
    QByteArray written;
    QList<QList<QByteArray>> ruled;
    for (const QList<QByteArray>& fields : records) {
        const QByteArray line = mailshell::formatRecord(fields);
        FUZZ_CHECK(line.endsWith("\r\n") && line.indexOf('\n') == line.size() - 1);
        written += line;
        QList<QByteArray> expected;
        for (const QByteArray& field : fields)
            expected << fuzz::afterWriterRules(field);
        ruled << expected;
    }
    FUZZ_CHECK(readAll(written, width) == ruled);
    return 0;
}
