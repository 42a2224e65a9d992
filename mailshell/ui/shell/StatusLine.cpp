#include "StatusLine.h"

#include "Look.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace mailshell {

namespace {

class InfoLabelAccessible : public QAccessibleWidget {
public:
    explicit InfoLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* infoLabelFactory(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<InfoLabel*>(object))
        return new InfoLabelAccessible(label);
    return nullptr;
}

} // namespace

InfoLabel::InfoLabel(QWidget* parent)
    : QLabel(parent)
{
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(infoLabelFactory), true);
    setTextFormat(Qt::PlainText);
}

StatusLine::StatusLine(QWidget* parent)
    : InfoLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize StatusLine::minimumSizeHint() const
{
    // Room for the ellipsis and a character, not for the whole text.
    const QSize whole = QLabel::minimumSizeHint();
    const int narrow = fontMetrics().horizontalAdvance(QStringLiteral("M…")) + (width() - textRect().width());
    return {std::min(whole.width(), narrow), whole.height()};
}

QRect StatusLine::textRect() const
{
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    // As QLabel indents a line: by its indent, or half an "x" inside a frame (the status look's box).
    int indentPixels = indent();
    if (indentPixels < 0)
        indentPixels = frameWidth() > 0 ? fontMetrics().horizontalAdvance(u'x') / 2 - margin() : 0;
    if (alignment() & Qt::AlignRight)
        area.setRight(area.right() - indentPixels);
    else
        area.setLeft(area.left() + indentPixels);
    return area;
}

bool StatusLine::isCut() const
{
    return fontMetrics().horizontalAdvance(text()) > textRect().width();
}

QString StatusLine::shownToolTip() const
{
    const QString own = toolTip();
    if (!isCut())
        return own;
    const QString whole = plainToolTip(text());
    if (own.isEmpty() || own == whole)
        return whole;
    // Both are one rich-text block: the whole text's paragraph, then the line's own.
    const QString end = QStringLiteral("</qt>");
    const bool ownIsBlock = own.startsWith(QStringLiteral("<qt>")) && own.endsWith(end);
    const QString ownPart =
        ownIsBlock ? own.mid(4) : QStringLiteral("<p>") + own.toHtmlEscaped() + QStringLiteral("</p>") + end;
    return whole.chopped(end.size()) + ownPart;
}

void StatusLine::paintEvent(QPaintEvent* event)
{
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = textRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

bool StatusLine::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString tip = shownToolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}

} // namespace mailshell
