#include "ProbeWindow.h"

#include "core/ipc/Probe.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace mailshell {

void probeTriggers(QWidget* window)
{
    const QStringList names = Probe::settings().triggers;
    if (names.isEmpty())
        return;
    // The items are chosen from the program's own event loop, once the window is shown: a start-up
    // that turns the event loop before (Glimmet's Load) is not overtaken.
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, names, timer] {
        if (!window->isVisible() || QThread::currentThread()->loopLevel() != 1)
            return;
        timer->stop();
        timer->deleteLater();
        for (const QString& name : names) {
            if (name == u"close") {
                probeReport(QStringLiteral("done"), window, true);
                window->close();
                return;
            }
            if (QAction* item = window->findChild<QAction*>(name))
                item->trigger();
            else if (QAbstractButton* button = window->findChild<QAbstractButton*>(name))
                button->click();
        }
        probeReport(QStringLiteral("done"), window, true);
    });
    timer->start(0);
}

void probeReport(const QString& event, const QWidget* window, bool withLabels)
{
    if (!Probe::reporting())
        return;
    QStringList fields{event};
    for (const QLineEdit* box : window->findChildren<QLineEdit*>()) {
        if (box->objectName().isEmpty())
            continue;
        const QString text = box->echoMode() == QLineEdit::Normal ? box->text() : QString(box->text().size(), u'*');
        fields << box->objectName() + u'=' + text;
    }
    for (const QLabel* label : withLabels ? window->findChildren<QLabel*>() : QList<QLabel*>{}) {
        if (label->objectName().isEmpty() || !label->isVisibleTo(window))
            continue;
        QString text = label->text();
        text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        fields << label->objectName() + u'=' + text;
    }
    Probe::append((fields.join(u'\t') + u'\n').toUtf8());
}

} // namespace mailshell
