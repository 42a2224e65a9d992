/*
 * Names the sweeper's files and turns report rows into CSV and back. The order of a row's members
 * is fixed once, in fields, and both reportLine and readReport go through it, so it has to agree
 * with kReportColumns. Reading splits off a record first and judges it after, so a row of the
 * wrong width is counted and reading goes on behind it. Nothing here opens a file or takes the
 * lock.
 */
#include "core/files/BounceFiles.h"

#include "core/files/ProgramFiles.h"

#include <QDir>

namespace mailshell {

const char* const kReportColumns[kReportColumnCount] = {
    "swept",  "server", "user",  "message", "date",   "recipient",  "kind",
    "reason", "status", "reply", "action",  "remote", "diagnostic", "found",
};

namespace {

// The row's fields in the columns' order.
QList<QByteArray*> fields(ReportRow& r)
{
    // A new column needs its place here, in kReportColumns and in kReportColumnCount. Two members
    // swapped here would still survive writing and reading, but would stand under each other's
    // header names.
    return {&r.swept,  &r.server, &r.user,  &r.message, &r.date,   &r.recipient,  &r.kind,
            &r.reason, &r.status, &r.reply, &r.action,  &r.remote, &r.diagnostic, &r.found};
}

QList<QByteArray> fieldValues(const ReportRow& row)
{
    QList<QByteArray> values;
    // The cast only lets fields take a const row; the values are copied out and the row is not
    // changed.
    for (QByteArray* f : fields(const_cast<ReportRow&>(row)))
        values << *f;
    return values;
}

QByteArray csvField(const QByteArray& value)
{
    if (!value.contains(',') && !value.contains('"') && !value.contains('\r') && !value.contains('\n'))
        return value;
    // The value a"b,c comes out as "a""b,c".
    QByteArray quoted = value;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// Reads one RFC 4180 record from `at`; false at the end of the bytes. `ok` is false for a quoted
// field without its closing quote, or text after a closing quote.
bool readCsvRecord(QByteArrayView bytes, qsizetype& at, QList<QByteArray>& out, bool& ok)
{
    out.clear();
    ok = true;
    if (at >= bytes.size())
        return false;
    QByteArray field;
    for (;;) {
        const bool quoted = at < bytes.size() && bytes[at] == '"';
        if (quoted) {
            ++at;
            bool closed = false;
            while (at < bytes.size()) {
                const char c = bytes[at++];
                if (c == '"') {
                    if (at < bytes.size() && bytes[at] == '"') {
                        field.append('"');
                        ++at;
                        continue;
                    }
                    closed = true;
                    break;
                }
                field.append(c);
            }
            // An unclosed quote has by now taken all the bytes to the end, line breaks included,
            // so whatever rows came after it are part of this one record.
            if (!closed)
                ok = false;
        }
        while (at < bytes.size() && bytes[at] != ',' && bytes[at] != '\n' && bytes[at] != '\r') {
            if (quoted)
                ok = false; // text after a closing quote
            field.append(bytes[at++]);
        }
        // The field is added before the end is tested, so "a," at the end of the bytes gives two
        // cells, the second one empty.
        out << field;
        field.clear();
        if (at >= bytes.size())
            return true;
        const char c = bytes[at++];
        if (c == ',')
            continue;
        // LF, CR LF and a lone CR each end a record.
        if (c == '\r' && at < bytes.size() && bytes[at] == '\n')
            ++at;
        return true;
    }
}

} // namespace

BounceFiles BounceFiles::in(const QString& folder, int lockWaitMs)
{
    BounceFiles files;
    files.folder = folder;
    files.lockWaitMs = lockWaitMs;
    return files;
}

BounceFiles BounceFiles::own(int lockWaitMs)
{
    BounceFiles files;
    files.folder = programFolder();
    // BounceFiles::in keeps the default sweeper name; here the running program's name replaces it.
    files.sweeper = executableName();
    files.lockWaitMs = lockWaitMs;
    return files;
}

QString BounceFiles::logPath() const
{
    return QDir(folder).filePath(logName());
}

QString BounceFiles::reportPath() const
{
    return QDir(folder).filePath(reportName());
}

QString BounceFiles::lockPath() const
{
    return logPath() + QStringLiteral(".lock");
}

QByteArray reportHeader()
{
    QByteArrayList names;
    for (const char* name : kReportColumns)
        names << name;
    return names.join(',') + "\r\n";
}

QByteArray reportLine(const ReportRow& row)
{
    QByteArrayList values;
    for (const QByteArray& value : fieldValues(row))
        values << csvField(value);
    return values.join(',') + "\r\n";
}

ReportContents readReport(QByteArrayView bytes)
{
    ReportContents contents;
    const QByteArray header = reportHeader().chopped(2);
    qsizetype at = 0;
    QList<QByteArray> cells;
    bool ok = true;
    bool first = true;
    while (readCsvRecord(bytes, at, cells, ok)) {
        const bool blank = cells.size() == 1 && cells.front().isEmpty();
        if (blank)
            continue;
        // Only the first record that is not blank can be the header; a file without one has its
        // first row read as data.
        if (first && cells.join(',') == header) {
            first = false;
            continue;
        }
        first = false;
        if (!ok || cells.size() != kReportColumnCount) {
            ++contents.unreadable;
            continue;
        }
        ReportRow row;
        const QList<QByteArray*> targets = fields(row);
        for (int i = 0; i < kReportColumnCount; ++i)
            *targets[i] = cells[i];
        contents.rows.push_back(std::move(row));
    }
    return contents;
}

} // namespace mailshell
