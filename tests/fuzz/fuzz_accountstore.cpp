// Ledgrin's reading of POP3.ini on any bytes: Load's filling of the grid, the account texts taken
// from a row for the test launch and BACK, and Save's lines read back by the next Load.
#include "AccountStore.h"
#include "FuzzSupport.h"
#include "core/grid/GridModel.h"
#include "core/ipc/AccountHandOver.h"
#include "core/ipc/WindowHandles.h"
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"

#include <QByteArray>
#include <QList>

using namespace ledgrin;
using mailshell::GridModel;

namespace {

// The grid Load starts from: the header row and `rows` rows of some earlier store.
void setUpGrid(GridModel& grid, int rows)
{
    grid.setRowCount(1 + rows);
    grid.setColumnCount(kColumnCount);
    for (int row = 1; row <= rows; ++row)
        for (int col = 0; col < kColumnCount; ++col)
            grid.setBytes(row, col, QByteArray("old ") + QByteArray::number(row * 10 + col));
}

QList<QList<QByteArray>> gridFields(const GridModel& grid)
{
    QList<QList<QByteArray>> records;
    for (int row = 1; row < grid.rowCount(); ++row) {
        const AccountRecord record = rowRecord(grid, row);
        records << QList<QByteArray>(record.begin(), record.end());
    }
    return records;
}

// Shown text keeps the bytes: UTF-8 read as UTF-8, anything else as one character a byte.
void checkShown(QByteArrayView bytes, const QString& text)
{
    FUZZ_CHECK(text.toUtf8() == bytes || (text.size() == bytes.size() && text.toLatin1() == bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const int oldRows = input.byte() % 4;
    const QByteArrayView store = input.rest();

    // Load: every record of the store a row, N° its number; no record leaves the grid as it was.
    GridModel grid;
    setUpGrid(grid, oldRows);
    const QList<QList<QByteArray>> before = gridFields(grid);
    AccountRecord buffer{"kept"};
    const qsizetype records = fillGrid(grid, store, buffer);
    FUZZ_CHECK(records >= 0 && records <= store.size() + 1);
    FUZZ_CHECK(grid.columnCount() == kColumnCount);
    if (records == 0) {
        FUZZ_CHECK(gridFields(grid) == before && buffer == AccountRecord{"kept"});
        return 0;
    }
    FUZZ_CHECK(grid.rowCount() == records + 1);

    // The rows are the reader's records, and the buffer the last of them.
    mailshell::QuotedRecordReader reader(store);
    QList<QByteArray> fields;
    for (int row = 1; row <= records; ++row) {
        FUZZ_CHECK(reader.readRecord(fields, kFieldCount));
        FUZZ_CHECK(grid.bytes(row, 0) == QByteArray::number(row));
        const AccountRecord record = rowRecord(grid, row);
        FUZZ_CHECK(QList<QByteArray>(record.begin(), record.end()) == fields);
        if (row == records)
            FUZZ_CHECK(record == buffer);

        // What the test launch and BACK take from the row: the fields as shown, and the password
        // never on the tester's command line.
        const mailshell::HostTexts host = hostTexts(record);
        checkShown(record[kServerColumn - 1], host.server);
        checkShown(record[kUserColumn - 1], host.user);
        checkShown(record[kPasswordColumn - 1], host.password);
        checkShown(record[kPortColumn - 1], host.port);
        FUZZ_CHECK(mailshell::testerCommandLine(host) ==
                   QStringLiteral("Pindle ") + host.server + u' ' + host.user + QStringLiteral("  ") + host.port);
        // BACK's message for a box reads back as the box's text up to its first NUL.
        if (const auto message = mailshell::writeSetTextMessage(0, host.server)) {
            const mailshell::SetTextRead read = mailshell::readSetTextMessage(*message);
            FUZZ_CHECK(read.state == mailshell::SetTextRead::State::Complete && read.message.box == 0);
            FUZZ_CHECK(read.message.text.toUtf8() == host.server.left(host.server.indexOf(QChar(u'\0'))).toUtf8());
        }
    }
    FUZZ_CHECK(!reader.readRecord(fields, kFieldCount));

    // Save, then Load again: the same rows after the writer's rules.
    const QByteArray saved = gridRecords(grid);
    QList<QList<QByteArray>> ruled;
    for (const QList<QByteArray>& record : gridFields(grid)) {
        QList<QByteArray> expected;
        for (const QByteArray& field : record)
            expected << fuzz::afterWriterRules(field);
        ruled << expected;
    }
    GridModel again;
    setUpGrid(again, 0);
    AccountRecord againBuffer;
    FUZZ_CHECK(fillGrid(again, saved, againBuffer) == records);
    FUZZ_CHECK(gridFields(again) == ruled);
    FUZZ_CHECK(gridRecords(again) == saved);
    return 0;
}
