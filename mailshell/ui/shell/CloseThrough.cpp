#include "CloseThrough.h"

#include "ui/shell/CloseKey.h"

#include <QCoreApplication>
#include <QEvent>

namespace mailshell {

namespace {

class InputDrop : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The close key makes the same close as the window manager's button.
        if (isCloseKey(event))
            return false;
        switch (event->type()) {
        // Presses, not releases: a release of a press delivered before the wait leaves no button
        // held down, and acts on nothing by itself.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: return true;
        default: return false;
        }
    }
};

} // namespace

void letCloseThrough()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    InputDrop drop;
    app->installEventFilter(&drop);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&drop);
}

} // namespace mailshell
