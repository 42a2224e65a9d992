#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <vector>

namespace mailshell {

// The sweeper's files in one folder, named after the sweeper's executable ("Skelby"): its log
// "Skelby.log" (one BounceRecord a line), its bounce report "Skelby.bounces.csv" beside it, and the
// one lock "Skelby.log.lock" that every operation on either file holds in every program (each of
// the sweep's appends, the viewer's Load and Save, the File menu's Clear and Kill), waiting at most
// kLockWaitMs. Both files are written through the durable-write helpers (DurableFile.h) and follow
// the suite's file rule (SuiteFile.h); a lock not had is told with lockFailureText (FileLock.h).
struct BounceFiles {
    static constexpr int kLockWaitMs = 5000;
    static constexpr char kSweeper[] = "Skelby";

    QString folder;
    QString sweeper = QString::fromLatin1(kSweeper);
    int lockWaitMs = kLockWaitMs;

    // The sweeper's files in a folder (the viewer's, which shares the sweeper's folder).
    static BounceFiles in(const QString& folder, int lockWaitMs = kLockWaitMs);
    // The running sweeper's own: its program folder and executable name (ProgramFiles.h).
    static BounceFiles own(int lockWaitMs = kLockWaitMs);

    QString logPath() const;    // <folder>/<sweeper>.log
    QString reportPath() const; // <folder>/<sweeper>.bounces.csv
    QString lockPath() const;   // <folder>/<sweeper>.log.lock
    QString logName() const { return sweeper + QStringLiteral(".log"); }
    QString reportName() const { return sweeper + QStringLiteral(".bounces.csv"); }
};

// One row of the bounce report: one recipient a swept message reports on. The columns, in the
// file's order, are those of kReportColumns; every field is text (UTF-8).
struct ReportRow {
    QByteArray swept;  // the sweep's start, ISO 8601 UTC ("2024-05-02T08:30:00Z")
    QByteArray server; // the account's server and user
    QByteArray user;
    QByteArray message;    // the message's number, plain digits, as field 1 of its record
    QByteArray date;       // the bounce's Date: in ISO 8601 UTC, empty when it does not read
    QByteArray recipient;  // the failed address, without angle brackets or "rfc822;"
    QByteArray kind;       // hard, soft, refused, complaint, auto-reply, delayed, delivered, unknown
    QByteArray reason;     // the word that refines the kind, or empty
    QByteArray status;     // the enhanced status code "5.1.1", or empty
    QByteArray reply;      // the SMTP reply code "550", or empty
    QByteArray action;     // the report's Action in lower case, or empty
    QByteArray remote;     // the remote server, or empty
    QByteArray diagnostic; // the server's own words, at most 500 characters
    QByteArray found;      // report, feedback, header, text or none

    bool operator==(const ReportRow&) const = default;
};
inline constexpr int kReportColumnCount = 14;
// The header row's names, in the file's order.
extern const char* const kReportColumns[kReportColumnCount];

// The header row, CR LF ended.
QByteArray reportHeader();
// One row as RFC 4180 writes it: fields separated by commas, a field that holds a comma, a double
// quote, a CR or an LF between double quotes with its double quotes doubled; CR LF ended.
QByteArray reportLine(const ReportRow& row);

// What a report's bytes hold: the rows that read, in file order, and the lines that do not (a row
// of another width, a quoted field without its end). A header row is passed over.
struct [[nodiscard]] ReportContents {
    std::vector<ReportRow> rows;
    int unreadable = 0;
};
ReportContents readReport(QByteArrayView bytes);

} // namespace mailshell
