#pragma once

#include "core/files/DurableFile.h"

#include <QString>
#include <functional>

namespace mailshell {

// Runs `operation` holding the lock at `lockPath` (waiting at most waitMs), or at once when the
// path is empty. When the lock is not had, nothing runs and the result says so, led by `what`
// ("Cannot clear /x/Skelby.log").
FileResult underLock(const QString& what, const QString& lockPath, int waitMs,
                     const std::function<FileResult()>& operation);

// Clear: empties the file, or creates it empty. Kill: removes it; a file that is not there, or that
// cannot be removed, is no failure. Both refuse, and leave as it is, a symbolic link, a FIFO, a
// device or a folder in the file's place (SuiteFile.h). With a lock path both hold that lock (waiting at most waitMs),
// and fail only when it is not had or, for Clear, when the file cannot be emptied.
FileResult clearFile(const QString& path, const QString& lockPath = {}, int waitMs = 0);
FileResult killFile(const QString& path, const QString& lockPath = {}, int waitMs = 0);

} // namespace mailshell
