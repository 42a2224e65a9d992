#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QRegion>

namespace mailshell {

namespace {

constexpr char kRingProperty[] = "mailshellFocusRing";

// A focus frame, so that screen readers leave it out of the window's controls as they leave out
// the style's own; it is placed and drawn here, not by the style.
class FocusRing : public QFocusFrame {
public:
    explicit FocusRing(QWidget* window)
        : QFocusFrame(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        hide();
    }

    void follow(QWidget* target)
    {
        for (QObject* watched : std::as_const(m_watched))
            if (watched)
                watched->removeEventFilter(this);
        m_watched.clear();
        m_target = target;
        if (target) {
            // The control and every frame around it: a move of any of them moves the control in
            // the window.
            for (QWidget* w = target; w && w != parentWidget(); w = w->parentWidget()) {
                w->installEventFilter(this);
                m_watched << w;
            }
        }
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange: place(); break;
        default: break;
        }
        return false;
    }

    // QFocusFrame places itself for a widget of its own, which this one never has.
    bool event(QEvent* event) override { return QWidget::event(event); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect outer = rect();
        painter.fillRect(outer, Qt::black);
        const int inset = kFocusRingWidth - 1;
        painter.fillRect(outer.adjusted(inset, inset, -inset, -inset), Qt::white);
    }

private:
    void place()
    {
        QWidget* window = parentWidget();
        if (!m_target || !window || m_target->window() != window || !m_target->isVisibleTo(window) ||
            !window->isVisible()) {
            hide();
            return;
        }
        const QRect control(m_target->mapTo(window, QPoint(0, 0)), m_target->size());
        const QRect outer = control.adjusted(-kFocusRingWidth, -kFocusRingWidth, kFocusRingWidth, kFocusRingWidth);
        setGeometry(outer);
        // Only the band around the control: the control itself stays as it draws itself.
        const QRect inner(kFocusRingWidth, kFocusRingWidth, control.width(), control.height());
        setMask(QRegion(rect()) - QRegion(inner));
        raise();
        show();
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QObject>> m_watched;
};

// Moves the ring to the window of the control that has the focus.
class FocusFollower : public QObject {
public:
    explicit FocusFollower(QObject* parent)
        : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

    void follow(QWidget* now)
    {
        QWidget* window = now ? now->window() : nullptr;
        const bool ringed = window && window != now && window->property(kRingProperty).toBool();
        if (m_ring && (!ringed || m_ring->parentWidget() != window)) {
            m_ring->follow(nullptr);
            m_ring->deleteLater();
            m_ring = nullptr;
        }
        if (!ringed)
            return;
        if (!m_ring)
            m_ring = new FocusRing(window);
        m_ring->follow(now);
    }

private:
    QPointer<FocusRing> m_ring;
};

} // namespace

void showFocusRingIn(QWidget* window)
{
    window->setProperty(kRingProperty, true);
    static QPointer<FocusFollower> follower;
    if (!follower)
        follower = new FocusFollower(qApp);
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == window)
        follower->follow(focused);
}

} // namespace mailshell
