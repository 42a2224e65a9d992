#pragma once

#include <QLabel>

namespace mailshell {

// A label that shows information (a status line, a note): a screen reader reads its text as its
// name, and an empty one says nothing (a plain label with no text is named after the frame around
// it, "Processing"). Give it no accessible name: that would replace the text.
class InfoLabel : public QLabel {
    Q_OBJECT
public:
    explicit InfoLabel(QWidget* parent = nullptr);
};

// A status or error line: one line of plain text. text() is always the
// whole text, and so is what a screen reader reads (the line keeps no accessible name of its own,
// which would replace the text). A text wider than the line is shown cut, ending in "…", and the
// line's tooltip then gives the whole text before any other tooltip of its own. The line asks for the
// width of its whole text (sizeHint) but can be made narrower than that (minimumSizeHint), so that
// a long text never forces its window wider.
class StatusLine : public InfoLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // True while the text is wider than the line shows.
    bool isCut() const;
    // The tooltip shown on a hover: the whole text when it is cut (then the line's own tooltip
    // after it), else the line's own tooltip.
    QString shownToolTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect textRect() const;
};

} // namespace mailshell
