#include "DurableFile.h"

#include "SuiteFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mailshell {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileResult failure(const QString& what, const QString& path, int error)
{
    return FileResult::failed(QStringLiteral("%1 %2: %3").arg(what, path, reason(error)));
}

// Writes everything, going on after short writes; false with errno set when the system refuses.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Gives `from` the name `to` unless a file of that name exists (errno EEXIST then): atomically
// where the file system can, else through a hard link, else after a look at the name.
int renameWithoutReplacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return -1;
    struct stat info {};
    if (::lstat(to, &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

FileResult syncFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("Cannot open the folder"), folder, errno);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return ok ? FileResult{} : failure(QStringLiteral("Cannot sync the folder"), folder, error);
}

// Opens one of the suite's files for writing with `flags` (O_APPEND), under its rule (SuiteFile),
// creating it with `mode` when it is missing; `created` tells whether this call made it. -1 with
// the reason in *reason on failure.
int openForWriting(const QString& path, int flags, mode_t mode, bool& created, QString* reason)
{
    int fd = openSuiteFile(path, O_WRONLY | flags, 0, reason);
    created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = openSuiteFile(path, O_WRONLY | flags | O_CREAT | O_EXCL, mode, reason);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) // made by someone else just now
            fd = openSuiteFile(path, O_WRONLY | flags, 0, reason);
    }
    if (created)
        ::fchmod(fd, mode); // the umask does not decide the mode of the suite's files
    return fd;
}

FileResult refusal(const QString& what, const QString& path, const QString& reason)
{
    return FileResult::failed(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

} // namespace

FileResult FileResult::failed(const QString& what)
{
    return {false, what};
}

FileResult appendToFile(const QString& path, QByteArrayView bytes, mode_t mode)
{
    bool created = false;
    QString why;
    const int fd = openForWriting(path, O_APPEND, mode, created, &why);
    if (fd < 0)
        return refusal(QStringLiteral("Cannot open"), path, why);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(QStringLiteral("Cannot read the length of"), path, error);
    }
    const off_t before = info.st_size;
    if (!writeAll(fd, bytes)) {
        const int error = errno;
        // A half record must not stay: cut the file back to where this append began.
        if (::ftruncate(fd, before) != 0) {
            const int cutError = errno;
            ::close(fd);
            return FileResult::failed(QStringLiteral("Cannot write %1: %2; and cannot cut it back: %3")
                                          .arg(path, reason(error), reason(cutError)));
        }
        ::close(fd);
        return failure(QStringLiteral("Cannot write"), path, error);
    }
    if (::close(fd) != 0)
        return failure(QStringLiteral("Cannot close"), path, errno);
    if (created)
        return syncFolderOf(path);
    return {};
}

AppendFile::AppendFile(QString path, mode_t mode)
    : m_path(std::move(path))
    , m_mode(mode)
{
}

AppendFile::~AppendFile()
{
    close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_mode(other.m_mode)
    , m_fd(std::exchange(other.m_fd, -1))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_length(other.m_length)
{
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_mode = other.m_mode;
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_length = other.m_length;
    }
    return *this;
}

void AppendFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileResult AppendFile::hold(qint64* length)
{
    struct stat info {};
    // The same regular file as the one held (lstat: a link put in its place is another file): its
    // length now is where this append begins, since every writer holds the lock.
    if (m_fd >= 0 && ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_dev) == m_device &&
        static_cast<unsigned long long>(info.st_ino) == m_inode) {
        *length = qint64(info.st_size);
        return {};
    }
    close();
    bool created = false;
    QString why;
    const int fd = openForWriting(m_path, O_APPEND, m_mode, created, &why);
    if (fd < 0)
        return refusal(QStringLiteral("Cannot open"), m_path, why);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(QStringLiteral("Cannot read the length of"), m_path, error);
    }
    m_fd = fd;
    m_device = static_cast<unsigned long long>(info.st_dev);
    m_inode = static_cast<unsigned long long>(info.st_ino);
    *length = qint64(info.st_size);
    if (created)
        return syncFolderOf(m_path);
    return {};
}

FileResult AppendFile::append(QByteArrayView bytes, qint64* before)
{
    qint64 length = -1;
    if (FileResult held = hold(&length); !held) {
        m_length = -1;
        return held;
    }
    if (before)
        *before = length;
    m_length = length;
    if (!writeAll(m_fd, bytes)) {
        const int error = errno;
        // A half record must not stay: cut the file back to where this append began.
        if (::ftruncate(m_fd, off_t(length)) != 0)
            return FileResult::failed(QStringLiteral("Cannot write %1: %2; and cannot cut it back: %3")
                                          .arg(m_path, reason(error), reason(errno)));
        return failure(QStringLiteral("Cannot write"), m_path, error);
    }
    m_length = length + bytes.size();
    return {};
}

FileResult AppendFile::cutBack(qint64 length)
{
    if (m_fd < 0)
        return cutBackFile(m_path, length);
    if (::ftruncate(m_fd, off_t(length)) != 0)
        return failure(QStringLiteral("Cannot cut back"), m_path, errno);
    m_length = length;
    return {};
}

FileResult cutBackFile(const QString& path, qint64 length)
{
    QString why;
    const int fd = openSuiteFile(path, O_WRONLY, 0, &why);
    if (fd < 0)
        return refusal(QStringLiteral("Cannot open"), path, why);
    const bool ok = ::ftruncate(fd, off_t(length)) == 0;
    const int error = errno;
    ::close(fd);
    return ok ? FileResult{} : failure(QStringLiteral("Cannot cut back"), path, error);
}

FileResult syncFile(const QString& path)
{
    QString why;
    const int fd = openSuiteFile(path, O_RDONLY, 0, &why);
    if (fd < 0)
        return errno == ENOENT ? FileResult{} : refusal(QStringLiteral("Cannot open"), path, why);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return ok ? FileResult{} : failure(QStringLiteral("Cannot sync"), path, error);
}

FileResult emptyFile(const QString& path, mode_t mode)
{
    bool created = false;
    QString why;
    // Cut only once the rule has seen a regular file.
    const int fd = openForWriting(path, 0, mode, created, &why);
    if (fd < 0)
        return refusal(QStringLiteral("Cannot open"), path, why);
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(QStringLiteral("Cannot empty"), path, error);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(QStringLiteral("Cannot sync"), path, error);
    }
    if (::close(fd) != 0)
        return failure(QStringLiteral("Cannot close"), path, errno);
    return created ? syncFolderOf(path) : FileResult{};
}

FileResult removeFile(const QString& path)
{
    if (const QString kind = oddFileKind(path); !kind.isEmpty())
        return refusal(QStringLiteral("Cannot remove"), path, oddFileReason(kind));
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return errno == ENOENT ? FileResult{} : failure(QStringLiteral("Cannot remove"), path, errno);
    return syncFolderOf(path);
}

FileResult replaceFile(const QString& path, QByteArrayView bytes, mode_t mode)
{
    // A link would be replaced by a plain file, and anything else of another kind by a file.
    if (const QString kind = oddFileKind(path); !kind.isEmpty())
        return refusal(QStringLiteral("Cannot replace"), path, oddFileReason(kind));
    const QFileInfo target(path);
    QByteArray temp =
        QFile::encodeName(target.absolutePath() + u'/' + u'.' + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return failure(QStringLiteral("Cannot create a new file beside"), path, errno);
    const QString tempPath = QFile::decodeName(temp);
    auto abandon = [&](const QString& what, int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return failure(what, tempPath, error);
    };
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("Cannot set the mode of"), errno);
    if (!writeAll(fd, bytes))
        return abandon(QStringLiteral("Cannot write"), errno);
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot sync"), errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return failure(QStringLiteral("Cannot close"), tempPath, error);
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return failure(QStringLiteral("Cannot replace"), path, error);
    }
    return syncFolderOf(path);
}

StagedFile::~StagedFile()
{
    (void)close();
}

FileResult StagedFile::create(const QString& tempPath, mode_t mode)
{
    (void)close();
    m_gathered.clear();
    m_size = 0;
    m_written = 0;
    m_writeBackFrom = 0;
    m_broken = {};
    m_path = tempPath;
    m_fd = ::open(QFile::encodeName(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_fd < 0)
        return failure(QStringLiteral("Cannot create"), tempPath, errno);
    ::fchmod(m_fd, mode); // the umask does not decide the mode of the suite's files
    m_gathered.reserve(kGatherBytes);
    return syncFolderOf(tempPath);
}

FileResult StagedFile::flush()
{
    if (m_fd < 0)
        return FileResult::failed(QStringLiteral("Cannot write %1: the file is not open").arg(m_path));
    if (!m_broken)
        return m_broken;
    if (m_gathered.isEmpty())
        return {};
    const bool ok = writeAll(m_fd, m_gathered);
    const int error = errno;
    m_written += m_gathered.size();
    m_gathered.clear();
    if (!ok)
        m_broken = failure(QStringLiteral("Cannot write"), m_path, error);
    startWriteBack();
    return m_broken;
}

void StagedFile::startWriteBack()
{
    // The disk starts on what is written while the rest still comes in, so that the sync at the
    // commit finds little left to do. Only a start: the commit's fsync decides.
    if (m_written - m_writeBackFrom < kWriteBackBytes)
        return;
    ::sync_file_range(m_fd, m_writeBackFrom, m_written - m_writeBackFrom, SYNC_FILE_RANGE_WRITE);
    m_writeBackFrom = m_written;
}

FileResult StagedFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return FileResult::failed(QStringLiteral("Cannot write %1: the file is not open").arg(m_path));
    if (!m_broken)
        return m_broken;
    m_size += bytes.size();
    if (m_gathered.size() + bytes.size() <= kGatherBytes) {
        m_gathered.append(bytes);
        return {};
    }
    if (FileResult flushed = flush(); !flushed)
        return flushed;
    if (bytes.size() >= kGatherBytes) {
        if (!writeAll(m_fd, bytes))
            m_broken = failure(QStringLiteral("Cannot write"), m_path, errno);
        m_written += bytes.size();
        startWriteBack();
        return m_broken;
    }
    m_gathered.append(bytes);
    return {};
}

FileResult StagedFile::close()
{
    if (m_fd < 0)
        return {};
    FileResult result = flush();
    if (::close(m_fd) != 0 && result)
        result = failure(QStringLiteral("Cannot close"), m_path, errno);
    m_fd = -1;
    return result;
}

FileResult StagedFile::commit(const QString& finalPath)
{
    if (FileResult flushed = flush(); !flushed)
        return flushed;
    if (::fsync(m_fd) != 0)
        return failure(QStringLiteral("Cannot sync"), m_path, errno);
    if (FileResult closed = close(); !closed)
        return closed;
    if (renameWithoutReplacing(QFile::encodeName(m_path).constData(), QFile::encodeName(finalPath).constData()) != 0)
        return failure(QStringLiteral("Cannot give %1 the name").arg(m_path), finalPath, errno);
    m_path = finalPath;
    return syncFolderOf(finalPath);
}

} // namespace mailshell
