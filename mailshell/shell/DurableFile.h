#pragma once

#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

namespace mailshell {

// The outcome of a file operation: ok, or the reason in plain words ("No space left on device").
struct FileResult {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
    static FileResult failed(const QString& what);
};

// Every file the suite writes whole or appends to goes through these. Writes are checked for
// shortness; a new file gets an explicit mode at creation, and its folder is synced after a create
// or a rename, so that the file's name is on disk too.

// Appends bytes to the end of a file, opened by its path for this one operation and closed again;
// the file is created with `mode` when missing (so a file deleted meanwhile comes back). A failed or
// short write is cut back to the length before it, so no half record stays in the file. The data is
// not synced here (see syncFile): an append is cheap, a sync is not.
FileResult appendToFile(const QString& path, QByteArrayView bytes, mode_t mode = 0644);

// Makes what was written to a file durable (fsync); a missing file is fine (nothing to lose).
FileResult syncFile(const QString& path);

// Replaces a file whole: the bytes go to a new file beside it (mode `mode`), which is synced and
// renamed over the old one, and the folder is synced. A crash, a kill or a full disk leaves either
// the old file or the new one, whole.
FileResult replaceFile(const QString& path, QByteArrayView bytes, mode_t mode = 0644);

} // namespace mailshell
