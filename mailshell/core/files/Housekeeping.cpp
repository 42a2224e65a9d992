#include "core/files/Housekeeping.h"

#include "core/files/FileLock.h"
#include "core/files/SuiteFile.h"

#include <QDir>

namespace mailshell {

FileResult underLock(const QString& what, const QString& lockPath, int waitMs,
                     const std::function<FileResult()>& operation)
{
    if (lockPath.isEmpty())
        return operation();
    const FileLock lock(lockPath, waitMs);
    if (!lock.held())
        return FileResult::failed(lockFailureText(what, lock, lockPath, waitMs));
    return operation();
}

FileResult clearFile(const QString& path, const QString& lockPath, int waitMs)
{
    return underLock(QStringLiteral("Cannot clear %1").arg(QDir::toNativeSeparators(path)), lockPath, waitMs,
                     [&] { return emptyFile(path); });
}

FileResult killFile(const QString& path, const QString& lockPath, int waitMs)
{
    const QString what = QStringLiteral("Cannot kill %1").arg(QDir::toNativeSeparators(path));
    return underLock(what, lockPath, waitMs, [&] {
        // Something of another kind in the file's place is refused, as by every operation.
        if (const QString kind = oddFileKind(path); !kind.isEmpty())
            return FileResult::failed(QStringLiteral("%1: %2").arg(what, oddFileReason(kind)));
        (void)removeFile(path); // a file that cannot be removed stays, without a word
        return FileResult{};
    });
}

} // namespace mailshell
