#pragma once

#include <QString>

namespace mailshell {

// The folder of the running executable, where each program keeps its files
// (QCoreApplication::applicationDirPath()), or the one a test set.
QString programFolder();

// The running executable's file name ("Skelby"), or the one a test set.
QString executableName();

// A program's own log: the program folder, the executable's name and ".log" ("Skelby.log").
QString ownLogPath();

// Test seam for in-process tests: the folder and executable name the functions above give from now
// on; an empty text gives back the running executable's own.
void setProgramPlace(const QString& folder, const QString& executableName);

} // namespace mailshell
