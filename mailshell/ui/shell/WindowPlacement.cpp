#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace mailshell {

QSize frameExtra(const QWidget* window)
{
    if (window->isVisible())
        return window->frameGeometry().size() - window->size();
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins frame = handle->frameMargins();
        return {frame.left() + frame.right(), frame.top() + frame.bottom()};
    }
    return {0, 0};
}

namespace {

// Shrinks a window that is larger than the room on its screen, as far as its minimum size allows,
// and moves a window that reaches past the available area back into it.
void keepOnScreen(QWidget* window, const QScreen* screen)
{
    const QRect available = screen->availableGeometry();
    const QSize room = available.size() - frameExtra(window);
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
    const QSize outer = window->size() + frameExtra(window);
    const int x =
        std::clamp(window->x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width()));
    const int y =
        std::clamp(window->y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != window->pos())
        window->move(x, y);
}

} // namespace

void keepOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen())
        keepOnScreen(window, screen);
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The platform window, whose frame some platforms know before it is shown.
    (void)window->winId();
    // A window larger than the screen would be centred at negative coordinates, its menus and first
    // controls out of reach: it shrinks first.
    keepOnScreen(window, screen);
    const QRect whole = screen->geometry();
    const QSize size = window->size() + frameExtra(window);
    window->move(whole.x() + (whole.width() - size.width()) / 2, whole.y() + (whole.height() - size.height()) / 2);
    keepOnScreen(window, screen);
}

void bringToFront(QWidget* window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace mailshell
