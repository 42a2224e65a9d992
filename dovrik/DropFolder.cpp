#include "DropFolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace dovrik {

QString dropFolder()
{
    const QString set = qEnvironmentVariable(kDropFolderVariable);
    if (!set.isEmpty())
        return set;
    return QDir(QDir::homePath()).filePath(QString::fromLatin1(kDropFolderInHome));
}

QTime SystemClock::timeOfDay()
{
    return QTime::currentTime();
}

void SystemClock::pause()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString messageFileName(QTime time)
{
    return time.toString(QStringLiteral("HH_mm_ss")) + QStringLiteral(".MLX");
}

QString freeMessagePath(const QString& folder, Clock& clock)
{
    const QDir dir(folder);
    for (;;) {
        const QString path = dir.filePath(messageFileName(clock.timeOfDay()));
        // A name that is a dangling link counts as taken too.
        auto taken = [](const QString& p) { return QFileInfo(p).exists() || QFileInfo(p).isSymLink(); };
        if (!taken(path) && !taken(path + QString::fromLatin1(kPartialSuffix)))
            return path;
        clock.pause();
    }
}

} // namespace dovrik
