#pragma once

// What a mail tool's window showed each time it processed events: the detail line, marked " [E]"
// while the error line stood, one entry per change.
#include "ui/run/MailToolWindow.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace mstest {

struct StatusTrail {
    explicit StatusTrail(mailshell::MailToolWindow& w)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &w] {
            const QString entry = w.status().statusD + (w.status().errorVisible ? " [E]" : "");
            if (entries.isEmpty() || entries.last() != entry)
                entries << entry;
        });
        timer.start(0);
    }
    QString text() const { return entries.join('\n'); }
    QTimer timer;
    QStringList entries;
};

} // namespace mstest
