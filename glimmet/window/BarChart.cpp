#include "BarChart.h"

#include "ui/shell/Look.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace glimmet {

namespace {

const QColor kBarColour(64, 104, 168);
constexpr int kMargin = 6;

} // namespace

BarChart::BarChart(Qt::Orientation bars, const QString& accessibleName, QWidget* parent)
    : QWidget(parent)
    , m_orientation(bars)
{
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, bars == Qt::Vertical ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    describe();
}

void BarChart::setBars(QList<Bar> bars)
{
    m_bars = std::move(bars);
    m_max = 0;
    for (const Bar& bar : m_bars)
        m_max = std::max(m_max, bar.value);
    m_current = -1;
    describe();
    updateGeometry();
    update();
}

void BarChart::setEmptyText(const QString& text)
{
    m_emptyText = text;
    update();
}

void BarChart::setCurrentBar(int index)
{
    index = m_bars.isEmpty() ? -1 : std::clamp(index, 0, int(m_bars.size()) - 1);
    if (index == m_current)
        return;
    m_current = index;
    describe(); // a screen reader hears the bar that became current
    update();
}

int BarChart::rowHeight() const
{
    return fontMetrics().height() + 4;
}

int BarChart::nameWidth() const
{
    int widest = 0;
    for (const Bar& bar : m_bars)
        widest = std::max(widest, fontMetrics().horizontalAdvance(bar.name));
    return std::min(widest + 2, width() * 45 / 100); // the 2 pixels keep a name that fits from being cut
}

QRect BarChart::plotArea() const
{
    const QFontMetrics fm = fontMetrics();
    const int valueWidth = fm.horizontalAdvance(QString::number(m_max)) + kMargin;
    if (m_orientation == Qt::Vertical)
        return QRect(QPoint(valueWidth + kMargin, fm.height() / 2 + kMargin),
                     QPoint(width() - kMargin - 1, height() - fm.height() - kMargin - 1));
    return QRect(QPoint(nameWidth() + 2 * kMargin, kMargin),
                 QPoint(width() - valueWidth - kMargin - 1, kMargin + int(m_bars.size()) * rowHeight() - 1));
}

QRect BarChart::barArea(int index) const
{
    if (index < 0 || index >= m_bars.size())
        return {};
    const QRect plot = plotArea();
    if (m_orientation == Qt::Horizontal)
        return QRect(0, plot.top() + index * rowHeight(), width(), rowHeight());
    const double slot = double(plot.width()) / double(m_bars.size());
    const int left = plot.left() + int(index * slot), right = plot.left() + int((index + 1) * slot);
    return QRect(left, plot.top(), std::max(1, right - left), plot.height());
}

int BarChart::barAt(QPoint pos) const
{
    if (m_bars.isEmpty())
        return -1;
    const QRect plot = plotArea();
    if (m_orientation == Qt::Horizontal) {
        if (pos.y() < plot.top())
            return -1;
        const int index = (pos.y() - plot.top()) / rowHeight();
        return index < m_bars.size() ? index : -1;
    }
    if (pos.x() < plot.left() || pos.x() > plot.right() || pos.y() < plot.top() || pos.y() > plot.bottom())
        return -1;
    const int index = int(double(pos.x() - plot.left()) * double(m_bars.size()) / double(plot.width()));
    return std::clamp(index, 0, int(m_bars.size()) - 1);
}

QSize BarChart::sizeHint() const
{
    if (m_orientation == Qt::Vertical)
        return {360, 200};
    return {360, 2 * kMargin + int(std::max<qsizetype>(m_bars.size(), 3)) * rowHeight()};
}

QSize BarChart::minimumSizeHint() const
{
    if (m_orientation == Qt::Vertical)
        return {160, 100};
    return {160, 2 * kMargin + int(std::max<qsizetype>(m_bars.size(), 1)) * rowHeight()};
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = this->palette();
    painter.fillRect(rect(), palette.base());
    painter.setPen(palette.color(QPalette::Text));
    if (m_bars.isEmpty() || m_max == 0) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
        if (hasFocus())
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    const QRect plot = plotArea();
    const QFontMetrics fm = fontMetrics();
    const QColor highlight = palette.color(QPalette::Highlight);
    if (m_orientation == Qt::Vertical) {
        painter.drawLine(plot.bottomLeft(), plot.bottomRight());
        painter.drawLine(plot.bottomLeft(), plot.topLeft());
        painter.drawText(QRect(0, plot.top() - fm.height() / 2, plot.left() - kMargin, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(m_max));
        painter.drawText(QRect(0, plot.bottom() - fm.height() / 2, plot.left() - kMargin, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
        for (int i = 0; i < m_bars.size(); ++i) {
            const QRect slot = barArea(i);
            const int gap = slot.width() >= 4 ? slot.width() / 6 : 0;
            const int barHeight = int(double(m_bars[i].value) * plot.height() / m_max);
            if (barHeight > 0)
                painter.fillRect(QRect(slot.left() + gap, plot.bottom() - barHeight + 1,
                                       std::max(1, slot.width() - 2 * gap), barHeight),
                                 i == m_current ? highlight : kBarColour);
        }
        const QRect names(plot.left(), plot.bottom() + 2, plot.width(), fm.height());
        painter.drawText(names, Qt::AlignLeft | Qt::AlignTop, m_bars.front().name);
        if (m_bars.size() > 1)
            painter.drawText(names, Qt::AlignRight | Qt::AlignTop, m_bars.back().name);
        if (m_current >= 0)
            painter.drawText(QRect(plot.left(), 0, plot.width(), plot.top()), Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("%1: %2").arg(m_bars[m_current].name).arg(m_bars[m_current].value));
    } else {
        for (int i = 0; i < m_bars.size(); ++i) {
            const QRect row = barArea(i);
            const QRect name(kMargin, row.top(), plot.left() - 2 * kMargin, row.height());
            painter.setPen(palette.color(QPalette::Text));
            painter.drawText(name, Qt::AlignRight | Qt::AlignVCenter,
                             fm.elidedText(m_bars[i].name, Qt::ElideLeft, name.width()));
            const int barWidth = std::max(1, int(double(m_bars[i].value) * plot.width() / m_max));
            const QRect bar(plot.left(), row.top() + 2, barWidth, row.height() - 4);
            painter.fillRect(bar, i == m_current ? highlight : kBarColour);
            painter.drawText(QRect(bar.right() + kMargin, row.top(), width(), row.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_bars[i].value));
        }
    }
    if (hasFocus()) {
        QPen pen(palette.color(QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(m_current >= 0 ? barArea(m_current).adjusted(0, 0, -1, -1) : rect().adjusted(0, 0, -1, -1));
    }
}

void BarChart::mousePressEvent(QMouseEvent* event)
{
    const int index = barAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    setCurrentBar(index);
    emit barActivated(index);
}

void BarChart::keyPressEvent(QKeyEvent* event)
{
    if (m_bars.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int last = int(m_bars.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: setCurrentBar(m_current < 0 ? 0 : m_current - 1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: setCurrentBar(m_current < 0 ? 0 : m_current + 1); break;
    case Qt::Key_Home: setCurrentBar(0); break;
    case Qt::Key_End: setCurrentBar(last); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0)
            emit barActivated(m_current);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
}

bool BarChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = barAt(help->pos());
        if (index >= 0)
            QToolTip::showText(
                help->globalPos(),
                mailshell::plainToolTip(QStringLiteral("%1: %2").arg(m_bars[index].name).arg(m_bars[index].value)),
                this, barArea(index));
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

void BarChart::describe()
{
    if (m_bars.isEmpty()) {
        setAccessibleDescription(m_emptyText);
        return;
    }
    const QString current = m_current >= 0
                                ? QStringLiteral("%1: %2. ").arg(m_bars[m_current].name).arg(m_bars[m_current].value)
                                : QString();
    if (m_orientation == Qt::Vertical) {
        const auto most = std::max_element(m_bars.cbegin(), m_bars.cend(),
                                           [](const Bar& a, const Bar& b) { return a.value < b.value; });
        setAccessibleDescription(current + QStringLiteral("%1 bars from %2 to %3; the highest, %4, on %5")
                                               .arg(m_bars.size())
                                               .arg(m_bars.front().name, m_bars.back().name)
                                               .arg(most->value)
                                               .arg(most->name));
        return;
    }
    QStringList parts;
    for (const Bar& bar : m_bars)
        parts << QStringLiteral("%1: %2").arg(bar.name).arg(bar.value);
    setAccessibleDescription(current + parts.join(QStringLiteral("; ")));
}

} // namespace glimmet
