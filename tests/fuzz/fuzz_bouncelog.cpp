// Glimmet's Load of "Skelby.log" on any bytes: a row for every record, the number fields read with
// their blanks ignored, the text fields kept, GMT and LCL from the mail date, the size total without
// overflow; and Save's records load back as the same rows after the writer's rules.
#include "BounceLog.h"
#include "FuzzSupport.h"
#include "GmtDates.h"
#include "core/grid/GridModel.h"
#include "core/text/FieldText.h"
#include "core/text/NumberPattern.h"
#include "core/text/QuotedRecord.h"

#include <QByteArray>
#include <QList>
#include <limits>

using namespace glimmet;
using mailshell::GridModel;

namespace {

const GMTDates& dates(bool german)
{
    static const auto make = [](const char* locale, const char* zone) {
        GMTDates dates;
        // A fixed instant, so that every run of an input sees the same offset.
        dates.LocalOffsetInit(QTimeZone(zone), QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
        dates.MonthTablesInit(QLocale(QString::fromLatin1(locale)));
        return dates;
    };
    static const GMTDates c = make("C", "UTC");
    static const GMTDates de = make("de_DE", "Europe/Berlin");
    return german ? de : c;
}

// A number field as a plain reading of the rule shows it: its digits without blanks, as decimal.
QByteArray shownNumber(const QByteArray& field)
{
    const auto value = mailshell::readPatternNumber(QString::fromLatin1(field));
    return value ? QByteArray::number(*value) : QByteArray();
}

QList<QList<QByteArray>> gridCells(const GridModel& grid)
{
    QList<QList<QByteArray>> rows;
    for (int row = 1; row < grid.rowCount(); ++row) {
        QList<QByteArray> cells;
        for (int col = 0; col < kColumnCount; ++col)
            cells << grid.bytes(row, col).toByteArray();
        rows << cells;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const GMTDates& normaliser = dates(choice & 1);
    const int oldRows = (choice >> 1) % 3;
    const QByteArrayView log = input.rest();

    GridModel grid;
    grid.setRowCount(1 + oldRows);
    grid.setColumnCount(kColumnCount);
    for (int row = 1; row <= oldRows; ++row)
        grid.setBytes(row, 1, "old");
    const QList<QList<QByteArray>> before = gridCells(grid);

    const LoadCounts counts = fillGrid(grid, log, normaliser);
    FUZZ_CHECK(counts.records >= 0 && counts.records <= log.size() + 1);
    FUZZ_CHECK(grid.columnCount() == kColumnCount);
    if (counts.records == 0) {
        FUZZ_CHECK(counts.sizeTotal == 0 && gridCells(grid) == before);
        return 0;
    }
    FUZZ_CHECK(grid.rowCount() == counts.records + 1);

    mailshell::QuotedRecordReader reader(log);
    QList<QByteArray> fields;
    qint64 sizeTotal = 0;
    bool saturated = false;
    for (int row = 1; row <= counts.records; ++row) {
        FUZZ_CHECK(reader.readRecord(fields, kFieldCount));
        FUZZ_CHECK(grid.bytes(row, 0) == QByteArray::number(row));
        FUZZ_CHECK(grid.bytes(row, 1) == shownNumber(fields[0]));
        FUZZ_CHECK(grid.bytes(row, 2) == shownNumber(fields[1]));
        FUZZ_CHECK(grid.bytes(row, 9) == shownNumber(fields[8]));
        for (int f = 2; f < 8; ++f)
            FUZZ_CHECK(grid.bytes(row, f + 1) == fields[f]);
        const auto [gmt, local] =
            normaliser.MailDateToGMTAndLocal(mailshell::fieldText(mailshell::shownPart(fields[kDateColumn - 1])));
        FUZZ_CHECK(grid.bytes(row, kGmtColumn) == GMTDates::format(gmt));
        FUZZ_CHECK(grid.bytes(row, kLocalColumn) == GMTDates::format(local));
        // The sizes that read as numbers, added up; once past the range the total stays at its end.
        if (const QByteArray shown = shownNumber(fields[1]); !shown.isEmpty() && !saturated) {
            const qint64 value = shown.toLongLong();
            if (__builtin_add_overflow(sizeTotal, value, &sizeTotal)) {
                sizeTotal = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
                saturated = true;
            }
        }
    }
    FUZZ_CHECK(!reader.readRecord(fields, kFieldCount));
    if (!saturated)
        FUZZ_CHECK(counts.sizeTotal == sizeTotal);

    // Save, then Load again: columns 1 to 9 as they were after the writer's rules, and the same lines.
    const QByteArray saved = gridRecords(grid);
    GridModel again;
    again.setRowCount(1);
    again.setColumnCount(kColumnCount);
    FUZZ_CHECK(fillGrid(again, saved, normaliser).records == counts.records);
    const QList<QList<QByteArray>> first = gridCells(grid);
    const QList<QList<QByteArray>> second = gridCells(again);
    for (int row = 0; row < first.size(); ++row)
        for (int col = 1; col <= kFieldCount; ++col)
            FUZZ_CHECK(second[row][col] == fuzz::afterWriterRules(first[row][col]));
    FUZZ_CHECK(gridRecords(again) == saved);
    return 0;
}
