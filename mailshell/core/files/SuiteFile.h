#pragma once

#include "core/files/DurableFile.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

namespace mailshell {

// The one rule for the suite's own files (Skelby.log, the purge logs, POP3.ini, the log's lock
// file), for every operation on them (append, Load, Save, Clear, Kill): only a regular file is
// used, and never through a symbolic link. A FIFO, a device, a folder or a symbolic link (also one
// that points at a regular file) where the file should be is refused, with a text that says what
// it is, and left as it is. Opening never blocks, so a FIFO cannot hold a program.

// What stands at `path` when it is not for the suite to use: "a symbolic link", "a FIFO",
// "a device", "a folder", "a socket"; empty for a regular file or nothing at all.
QString oddFileKind(const QString& path);

// The reason a file of that kind is refused: "it is a FIFO, not a regular file".
QString oddFileReason(const QString& kind);

// Opens `path` under the rule with `flags` (O_RDONLY, O_WRONLY, O_RDWR, with O_APPEND, O_CREAT and
// O_EXCL as needed; `mode` for a file made now). Returns the descriptor, or -1 with errno set and
// the reason in *reason (oddFileReason for a file of the wrong kind, else the system's text).
[[nodiscard]] int openSuiteFile(const QString& path, int flags, mode_t mode, QString* reason);

// Reads a whole file under the rule into `bytes`; `info` receives its status when given. Fails with
// the reason alone (a missing file too), for the caller to say what could not be done.
FileResult readSuiteFile(const QString& path, QByteArray& bytes, struct stat* info = nullptr);

// The same read in pieces, for a reader that shows how far it got: open(), then readSome() until
// atEnd(), then takeBytes(). The bytes stand in one buffer of the file's size; the file is closed
// at its end, at a failure, or when the reader goes.
class SuiteFileReader {
public:
    SuiteFileReader() = default;
    ~SuiteFileReader();
    SuiteFileReader(const SuiteFileReader&) = delete;
    SuiteFileReader& operator=(const SuiteFileReader&) = delete;

    // Opens `path` under the rule; `info` receives its status when given. Fails with the reason.
    FileResult open(const QString& path, struct stat* info = nullptr);
    // Reads at most `maxBytes` more. Fails with the system's reason, the bytes read dropped.
    FileResult readSome(qsizetype maxBytes);
    // True once the end was read (or nothing is open).
    bool atEnd() const { return m_fd < 0; }
    // The file's size when it was opened, and the bytes read so far.
    qint64 size() const { return m_size; }
    qint64 doneBytes() const { return m_bytes.size(); }
    QByteArray takeBytes() { return std::move(m_bytes); }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_bytes;
};

} // namespace mailshell
