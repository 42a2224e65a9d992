#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace mailshell {

// The window look all seven programs share.
namespace look {
inline const QColor windowBackground{255, 0, 0};
inline const QColor frameBackground{192, 255, 192};
inline const QColor fieldLabel{255, 255, 192};
inline const QColor statusLine{255, 192, 255};
inline const QColor goButton{0, 255, 0};
inline const QColor accountButton{0, 0, 255};
// The grid hosts' file buttons and the grid's home button.
inline const QColor loadButton{0, 255, 0};
inline const QColor resequenceButton{255, 255, 0};
inline const QColor saveButton{255, 128, 0};
inline const QColor homeButton{255, 128, 0};
// The in-place cell editor.
inline const QColor cellEditor{255, 255, 0};
} // namespace look

// The designs give places and sizes in twips: 15 twips are one logical pixel.
inline constexpr int kTwipsPerPixel = 15;
// Twips to logical pixels, to the nearest pixel.
int twipsToPixels(int twips);
// A rectangle given in twips (left, top, width, height), in logical pixels.
QRect twipsRect(int left, int top, int width, int height);

// The grids' font: "Courier New" where it exists, else Liberation Mono (metric-compatible), else the
// system's fixed-pitch font; `points` large.
QFont gridFont(double points = 8.25);
// A button in one of the suite's colours (LOAD, RESEQUENCE, SAVE, the grid's home button).
void makeColourButton(QPushButton* button, const QColor& colour);

// The palette of every window of the suite, whatever the desktop's: light, with black texts, so that
// the designed light backgrounds keep their texts readable under a dark desktop theme too. Greyed
// texts are dark enough for 4.5:1 on the controls' light grey.
QPalette designedPalette();
// Makes the designed palette the application's, also for the kinds of controls that a desktop theme
// gives palettes of their own (a program is one window: its menus, popups and dialogs take it too).
void applyDesignedPalette();
// Gives a program's main window the suite's look: the designed palette (for its popups too), the
// focus ring around the control that has the focus, red background, light green frames, the 8-point UI font, its
// program icon
// (":/mailshell/icons/<icon>.svg").
void applyWindowLook(QWidget* window, const QString& icon);
// A caption label in front of a box: light yellow, plain text, the box's buddy (so the box is named
// by the caption for screen readers).
void makeFieldLabel(QLabel* label, QWidget* buddy);
// A status or error line: light pink, plain text.
void makeStatusLine(QLabel* label);
// A label that shows information (a status line, a note): a screen reader reads its text and hears
// each change of it; its object name (set before) goes to its accessible description, which tells
// which line it is. Its accessible name stays unset: on a label it would replace the text.
void describeByName(QLabel* label);
// A GO button: green.
void makeGoButton(QPushButton* button);
// A button that shows a picture (":/mailshell/icons/<icon>.svg") in place of a caption, with a
// tooltip that is also its accessible name.
void makePictureButton(QPushButton* button, const QString& icon, const QString& toolTip);
// The account button of a mail tool: blue, with the account picture.
void makeAccountButton(QPushButton* button, const QString& toolTip);
// A box that shows a number: read-only, right-aligned.
void makeNumberBox(QLineEdit* box);
// A password box: shows one "*" per character.
void makePasswordBox(QLineEdit* box);

// A progress bar of the suite: a share from 0 to 100 percent, shown in steps of a hundredth of a
// percent (a thousand messages rise in steps of 0.1), no text, named `accessibleName` for screen
// readers.
inline constexpr int kBarStepsPerPercent = 100;
void makePercentBar(QProgressBar* bar, const QString& accessibleName);
// Shows a share in percent, held to 0 to 100 (a share that is not a number shows 0).
void showPercent(QProgressBar* bar, double percent);
// The share a bar shows, in percent.
double barPercent(const QProgressBar* bar);

// The contrast ratio of two colours as WCAG 2 defines it: from 1 (the same luminance) to 21 (black
// on white).
double contrastRatio(const QColor& a, const QColor& b);
// The text colour of a disabled control on `background`: the background's own colour darkened just
// enough to reach 5:1 against it (WCAG's minimum for text is 4.5:1, which the antialiased strokes
// as drawn keep), so that it still reads as greyed.
QColor disabledTextOn(const QColor& background);

// Text from a server, a message or a file made safe for a tooltip: shown literally (never read as
// rich text, blanks kept, control characters as visibleText() shows them), line ends kept, lines
// longer than 80 characters broken at a blank, cut after maxChars characters.
QString plainToolTip(const QString& text, int maxChars = 600);

} // namespace mailshell
