#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mailshell {

namespace {
QString& folderSet()
{
    static QString folder;
    return folder;
}
QString& nameSet()
{
    static QString name;
    return name;
}
} // namespace

QString programFolder()
{
    return folderSet().isEmpty() ? QCoreApplication::applicationDirPath() : folderSet();
}

QString executableName()
{
    return nameSet().isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : nameSet();
}

QString ownLogPath()
{
    return QDir(programFolder()).filePath(executableName() + QStringLiteral(".log"));
}

void setProgramPlace(const QString& folder, const QString& executableName)
{
    folderSet() = folder;
    nameSet() = executableName;
}

} // namespace mailshell
