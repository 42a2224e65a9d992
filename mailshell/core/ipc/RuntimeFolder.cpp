#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mailshell {

namespace {

// Creates `path` (mode 0700) if needed and checks that it is a real folder of ours, closed to others.
bool usableFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create the runtime folder %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        *error = QStringLiteral("cannot read the runtime folder %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("the runtime folder %1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *error = QStringLiteral("the runtime folder %1 belongs to another user").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *error = QStringLiteral("the runtime folder %1 is open to other users (mode %2)")
                     .arg(path)
                     .arg(info.st_mode & 0777, 3, 8, QChar(u'0'));
        return false;
    }
    return true;
}

} // namespace

QString runtimeFolder(QString* error)
{
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!base.isEmpty() && QDir(base).exists()) {
        const QString path = QDir(base).filePath(QStringLiteral("mailshell"));
        return usableFolder(path, error) ? path : QString();
    }
    // In the user's own home, where no other user can make the folder first (a fixed name under /tmp
    // could be taken by anyone). The machine's name keeps apart the programs of one home shared by
    // several machines, whose sockets do not reach each other.
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == u"/") {
        *error = QStringLiteral("no runtime folder: XDG_RUNTIME_DIR is not set and there is no home folder");
        return {};
    }
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("host") : QSysInfo::machineHostName();
    const QString cache = QDir(home).filePath(QStringLiteral(".cache"));
    const QString suite = QDir(cache).filePath(QStringLiteral("mailshell"));
    for (const QString& parent : {cache, suite})
        if (::mkdir(QFile::encodeName(parent).constData(), 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot create %1: %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
    const QString path = QDir(suite).filePath(QStringLiteral("runtime-") + host);
    return usableFolder(path, error) ? path : QString();
}

} // namespace mailshell
