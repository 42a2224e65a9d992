#pragma once

// Reads the reports a program writes to MAILSHELL_PROBE_FILE: one line per event, the event's name
// and then name=text for each named edit box (a password box as "*" per character).

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

namespace mstest {

using ProbeReport = QHash<QString, QString>; // box name -> text; "event" -> the event's name

// The reports of `event` in the probe file, oldest first.
inline QList<ProbeReport> probeReports(const QString& path, const QString& event)
{
    QList<ProbeReport> reports;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return reports;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.first() != event)
            continue;
        ProbeReport report{{QStringLiteral("event"), fields.first()}};
        for (const QString& field : fields.mid(1)) {
            const qsizetype equals = field.indexOf(u'=');
            report.insert(field.left(equals), field.mid(equals + 1));
        }
        reports << report;
    }
    return reports;
}

// The whole probe file, for failure messages.
inline QString probeText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace mstest
