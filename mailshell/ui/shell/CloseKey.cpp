#include "CloseKey.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace mailshell {

namespace {

QKeySequence closeKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

} // namespace

void addCloseKey(QWidget* window)
{
    auto* close = new QAction(window);
    close->setObjectName(QStringLiteral("closeKey"));
    close->setShortcut(closeKey());
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

bool isCloseKey(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        return QKeySequence(key->keyCombination()) == closeKey();
    }
    case QEvent::Shortcut: return static_cast<const QShortcutEvent*>(event)->key() == closeKey();
    default: return false;
    }
}

} // namespace mailshell
