#pragma once

#include "core/files/DurableFile.h"
#include "core/grid/GridRules.h"
#include "core/ipc/AccountWords.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <sys/types.h>

namespace mailshell {
class GridModel;
}

namespace ledgrin {

// The account record and the grid that shows it: N° (column 0, never stored), then the seven fields.
inline constexpr int kFieldCount = 7;
inline constexpr int kColumnCount = 8;
inline constexpr int kSeqColumn = 1;
inline constexpr int kServerColumn = 4;
inline constexpr int kUserColumn = 5;
inline constexpr int kPasswordColumn = 6;
inline constexpr int kPortColumn = 7;

// The store's name in the program folder, and its mode: it holds passwords, so only its owner may
// read or write it.
inline constexpr char kStoreName[] = "POP3.ini";
inline constexpr mode_t kStoreMode = 0600;

// One account, its seven fields in order: Seq, NickName, EMail, Pop3Server, User, PassWord, Port.
// The fields are the bytes of the store, shown decoded (fieldText) and kept as they came.
using AccountRecord = std::array<QByteArray, kFieldCount>;

// The account's server, user, password and port as texts, for the hand-over and the test launch.
mailshell::HostTexts hostTexts(const AccountRecord& record);

// What the status bar says while the tester runs on an account, the `number`th of `count`: its
// nickname and server, and that Escape stops the test.
QString testingNote(const AccountRecord& record, int number, int count);
// What it says after Escape stopped the test.
inline constexpr char kTestStoppedNote[] = "TestConnect stopped by Escape; the tester was ended";

// Fields 1 to 7 of grid row `row`, and writing them back (N° stays).
AccountRecord rowRecord(const mailshell::GridModel& grid, int row);
void setRowRecord(mailshell::GridModel& grid, int row, const AccountRecord& record);

// Load's filling of the grid: the store's records into rows 1 to n of a grid of kColumnCount
// columns, in one step, N° the row's number in plain decimal; the rows the grid had are replaced, and
// stay as they are when the bytes hold no record. Every record passes through `buffer`, which then
// holds the last one (and is unchanged when there is none). Returns the number of records.
qsizetype fillGrid(mailshell::GridModel& grid, QByteArrayView storeBytes, AccountRecord& buffer);

// Save's lines: columns 1 to 7 of every data row in display order, one store line each.
QByteArray gridRecords(const mailshell::GridModel& grid);

// ReSequence: Seq of data row r := r * 10, top to bottom.
void resequence(mailshell::GridModel& grid);

// ADDITEM: a blank row at the bottom, its N° the new number of data rows with at least three digits.
void appendBlankRow(mailshell::GridModel& grid);

// TestConnect's rows: from the selection's top (raised to the first data row) to its bottom; and the
// selection it leaves, the block anchored at its top left. No rows (last < first) when the
// selection lies on the header row alone.
struct TestRows {
    int first = 1;
    int last = 0;
    mailshell::gridrules::Selection restored;
    bool operator==(const TestRows&) const = default;
};
TestRows testRows(const mailshell::gridrules::Selection& selection);

// POP3.ini in a folder, read and replaced whole.
class AccountStore {
public:
    explicit AccountStore(const QString& folder);

    QString path() const;

    // Reads the whole store into `bytes`; a missing store is created empty first (mode kStoreMode),
    // and a store found open to other users is closed to them (its owner's bits stay). Fails, with
    // bytes empty, when it cannot be created or read, cannot be closed to others, is a symbolic
    // link or anything but a regular file, or belongs to another user than the one running Ledgrin.
    mailshell::FileResult read(QByteArray& bytes) const;

    // Replaces the store by `records` in one rename (mode kStoreMode), so that a failure leaves the
    // old store whole. Refuses, as read() does, a store that is a link, not a regular file, or
    // another user's.
    mailshell::FileResult save(const QByteArray& records) const;

private:
    QString m_folder;
};

} // namespace ledgrin
