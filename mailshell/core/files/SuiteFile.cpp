#include "core/files/SuiteFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

namespace mailshell {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

} // namespace

QString oddFileKind(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return kindOf(info.st_mode);
}

QString oddFileReason(const QString& kind)
{
    if (kind == u"a symbolic link")
        return QStringLiteral("it is a symbolic link, which the suite does not follow to its files");
    return QStringLiteral("it is %1, not a regular file").arg(kind);
}

int openSuiteFile(const QString& path, int flags, mode_t mode, QString* reason)
{
    // A look first, so that nothing of another kind is even opened (a device may act on an open);
    // the descriptor's own status then settles it, whatever changed in between.
    if (const QString kind = oddFileKind(path); !kind.isEmpty()) {
        *reason = oddFileReason(kind);
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        const QString kind = oddFileKind(path);
        *reason = !kind.isEmpty() ? oddFileReason(kind) : QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        *reason = info.st_mode ? oddFileReason(kindOf(info.st_mode)) : QString::fromLocal8Bit(std::strerror(error));
        errno = EINVAL;
        return -1;
    }
    // Blocking again for the writes and reads themselves (a regular file ignores the flag anyway).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

SuiteFileReader::~SuiteFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileResult SuiteFileReader::open(const QString& path, struct stat* info)
{
    QString reason;
    m_fd = openSuiteFile(path, O_RDONLY, 0, &reason);
    if (m_fd < 0)
        return FileResult::failed(reason);
    struct stat own {};
    struct stat& status = info ? *info : own;
    ::fstat(m_fd, &status);
    m_size = qint64(status.st_size);
    // The whole file in one buffer of its size, so that a large file never stands in memory twice.
    try {
        if (m_size > 0)
            m_bytes.reserve(qsizetype(m_size));
    } catch (const std::bad_alloc&) {
        ::close(m_fd);
        m_fd = -1;
        return FileResult::failed(QStringLiteral("its %1 bytes do not fit in memory").arg(m_size));
    }
    return {};
}

FileResult SuiteFileReader::readSome(qsizetype maxBytes)
{
    while (m_fd >= 0 && maxBytes > 0) {
        const qsizetype had = m_bytes.size();
        const qsizetype room = m_bytes.capacity() - had;
        // Into the buffer while it has room; past the size seen at the start (the file grew) and
        // for the read that finds the end, a small piece at a time.
        char spare[64 * 1024];
        const qsizetype want = std::min(maxBytes, room > 0 ? room : qsizetype(sizeof spare));
        if (room > 0)
            m_bytes.resize(had + want);
        const ssize_t n = ::read(m_fd, room > 0 ? m_bytes.data() + had : spare, size_t(want));
        if (room > 0)
            m_bytes.resize(had + std::max<qsizetype>(n, 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            m_bytes.clear();
            return FileResult::failed(QString::fromLocal8Bit(std::strerror(error)));
        }
        if (n == 0) {
            ::close(m_fd);
            m_fd = -1;
            break;
        }
        if (room <= 0)
            m_bytes.append(spare, n);
        maxBytes -= n;
    }
    return {};
}

FileResult readSuiteFile(const QString& path, QByteArray& bytes, struct stat* info)
{
    bytes.clear();
    SuiteFileReader reader;
    if (FileResult opened = reader.open(path, info); !opened)
        return opened;
    while (!reader.atEnd())
        if (FileResult read = reader.readSome(std::numeric_limits<qsizetype>::max()); !read)
            return read;
    bytes = reader.takeBytes();
    return {};
}

} // namespace mailshell
