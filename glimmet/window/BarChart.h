#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace glimmet {

// A bar chart painted by itself: standing bars over a time axis (Qt::Vertical, one bar a period,
// names under the first and the last) or lying bars with their names at the left (Qt::Horizontal,
// one bar a domain). A left click on a bar, or Enter on the current bar (the arrow keys, Home and
// End move it), activates it. Its accessible description tells the figures in a sentence; the
// window shows the same figures as a table beside it.
class BarChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString name;
        int value = 0;
    };

    BarChart(Qt::Orientation bars, const QString& accessibleName, QWidget* parent = nullptr);

    // New bars; the current bar is none again.
    void setBars(QList<Bar> bars);
    const QList<Bar>& bars() const { return m_bars; }
    // The bar drawn at `index`, with the room around it that takes its clicks, in the widget's own
    // coordinates; and the bar under a point (-1 for none).
    QRect barArea(int index) const;
    int barAt(QPoint pos) const;
    int currentBar() const { return m_current; }
    void setCurrentBar(int index);
    // What the chart says when it has no bars.
    void setEmptyText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void barActivated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect plotArea() const;
    int rowHeight() const;
    int nameWidth() const;
    void describe();

    Qt::Orientation m_orientation;
    QList<Bar> m_bars;
    int m_max = 0;
    int m_current = -1;
    QString m_emptyText;
};

} // namespace glimmet
