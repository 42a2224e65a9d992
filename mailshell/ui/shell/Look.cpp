#include "Look.h"

#include "FocusRing.h"

#include "core/text/FieldText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cmath>

namespace mailshell {

namespace {
QString rgb(const QColor& c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}
} // namespace

QPalette designedPalette()
{
    // The classic light palette of a light grey button face: black texts on white boxes and light
    // controls, a navy selection with white text.
    QPalette palette(QColor(240, 240, 240));
    palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::LinkVisited, QColor(85, 26, 139));
    palette.setColor(QPalette::PlaceholderText, QColor(96, 96, 96));
    // Greyed texts keep WCAG's 4.5:1 on the grey of a greyed box and of the controls, and so on the
    // lighter grounds too.
    const QColor face(240, 240, 240);
    const QColor greyed = disabledTextOn(face);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, greyed);
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    return palette;
}

void applyDesignedPalette()
{
    // The application's palette, since a widget under a style sheet takes no palette from its
    // parent; and the palettes a desktop theme gives some kinds of controls of their own.
    static constexpr const char* kThemedClasses[] = {
        "QToolButton",      "QAbstractButton", "QCheckBox", "QRadioButton", "QHeaderView", "QAbstractItemView",
        "QMessageBoxLabel", "QTabBar",         "QLabel",    "QGroupBox",    "QMenu",       "QMenuBar",
        "QTextEdit",        "QTextControl",    "QLineEdit", "QComboBox"};
    const QPalette designed = designedPalette();
    if (QApplication::palette() != designed)
        QApplication::setPalette(designed);
    for (const char* className : kThemedClasses)
        if (QApplication::palette(className) != designed)
            QApplication::setPalette(designed, className);
}

void applyWindowLook(QWidget* window, const QString& icon)
{
    applyDesignedPalette();
    showFocusRingIn(window);
    QFont font = window->font();
    font.setPointSize(8);
    window->setFont(font);
    window->setWindowIcon(QIcon(QStringLiteral(":/mailshell/icons/%1.svg").arg(icon)));
    window->setAutoFillBackground(true);
    window->setStyleSheet(QStringLiteral("#%1 { background-color: %2; }"
                                         "QGroupBox { background-color: %3; border: 1px solid rgb(0, 0, 0);"
                                         " margin-top: 1.4ex; padding-top: 0.6ex; }"
                                         "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px;"
                                         " background-color: %3; }"
                                         "QLabel[suiteRole=\"field\"] { background-color: %4; padding: 0 2px; }"
                                         "QLabel[suiteRole=\"status\"] { background-color: %5; padding: 1px 3px; }"
                                         "QPushButton[suiteRole=\"go\"] { background-color: %6; border: 1px solid "
                                         "rgb(0, 0, 0); padding: 3px; }"
                                         "QPushButton[suiteRole=\"go\"]:disabled { color: %8; }"
                                         "QPushButton[suiteRole=\"account\"] { background-color: %7; border: 1px "
                                         "solid rgb(0, 0, 0); }"
                                         // Flat boxes and bars: a quarter of the cost of the style's
                                         // own shaded frames at every repaint of a run. The password
                                         // character is set for every box, since a selector on the
                                         // echo mode is not matched by Qt and spoils the boxes' own
                                         // rules; only password boxes use it.
                                         "QLineEdit { background-color: rgb(255, 255, 255); border: 1px solid"
                                         " rgb(122, 122, 122); padding: 1px 2px; lineedit-password-character: 42; }"
                                         "QLineEdit:focus { border-color: rgb(0, 0, 160); }"
                                         "QLineEdit:disabled { color: %9; }"
                                         "QProgressBar { background-color: rgb(255, 255, 255); border: 1px solid"
                                         " rgb(122, 122, 122); }"
                                         "QProgressBar::chunk { background-color: rgb(0, 0, 128); }")
                              .arg(window->objectName(), rgb(look::windowBackground), rgb(look::frameBackground),
                                   rgb(look::fieldLabel), rgb(look::statusLine), rgb(look::goButton),
                                   rgb(look::accountButton), rgb(disabledTextOn(look::goButton)),
                                   rgb(disabledTextOn(QColor(255, 255, 255)))));
}

void makeFieldLabel(QLabel* label, QWidget* buddy)
{
    label->setProperty("suiteRole", QStringLiteral("field"));
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    QString name = label->text();
    buddy->setAccessibleName(name.remove(u'&'));
}

void makeStatusLine(QLabel* label)
{
    label->setProperty("suiteRole", QStringLiteral("status"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
}

void describeByName(QLabel* label)
{
    label->setAccessibleDescription(label->objectName());
}

void makeGoButton(QPushButton* button)
{
    button->setProperty("suiteRole", QStringLiteral("go"));
}

void makePictureButton(QPushButton* button, const QString& icon, const QString& toolTip)
{
    button->setText(QString());
    button->setIcon(QIcon(QStringLiteral(":/mailshell/icons/%1.svg").arg(icon)));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
}

void makeAccountButton(QPushButton* button, const QString& toolTip)
{
    makePictureButton(button, QStringLiteral("account"), toolTip);
    button->setProperty("suiteRole", QStringLiteral("account"));
}

void makeNumberBox(QLineEdit* box)
{
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void makePasswordBox(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
}

void makePercentBar(QProgressBar* bar, const QString& accessibleName)
{
    bar->setRange(0, 100 * kBarStepsPerPercent);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setAccessibleName(accessibleName);
}

void showPercent(QProgressBar* bar, double percent)
{
    const double steps = percent * kBarStepsPerPercent;
    // NaN fails both tests and shows 0.
    const int value = steps > 0 ? (steps < bar->maximum() ? int(std::lround(steps)) : bar->maximum()) : 0;
    if (bar->value() != value)
        bar->setValue(value);
}

double barPercent(const QProgressBar* bar)
{
    return double(bar->value()) / kBarStepsPerPercent;
}

int twipsToPixels(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

QFont gridFont(double points)
{
    const QStringList families = QFontDatabase::families();
    QFont font;
    if (families.contains(QStringLiteral("Courier New")))
        font = QFont(QStringLiteral("Courier New"));
    else if (families.contains(QStringLiteral("Liberation Mono")))
        font = QFont(QStringLiteral("Liberation Mono"));
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

void makeColourButton(QPushButton* button, const QColor& colour)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid rgb(0, 0, 0); }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(rgb(colour), rgb(colour.darker(120)), rgb(disabledTextOn(colour))));
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor disabledTextOn(const QColor& background)
{
    // WCAG's minimum for text is 4.5:1; the margin keeps the antialiased strokes as drawn above it.
    constexpr double kTextContrast = 5.0;
    for (int percent = 100; percent > 0; --percent) {
        const QColor dimmed(qRound(background.red() * percent / 100.0), qRound(background.green() * percent / 100.0),
                            qRound(background.blue() * percent / 100.0));
        if (contrastRatio(dimmed, background) >= kTextContrast)
            return dimmed;
    }
    return QColor(0, 0, 0);
}

QString plainToolTip(const QString& text, int maxChars)
{
    QString shown = visibleText(text, LineEnds::Kept);
    if (shown.size() > maxChars) {
        // Not between the two halves of a character.
        const bool halves = maxChars > 0 && shown.at(maxChars - 1).isHighSurrogate();
        shown = shown.left(halves ? maxChars - 1 : maxChars) + QStringLiteral("…");
    }
    // Lines are broken here and nowhere else: left to itself, a rich-text tooltip reshapes even a
    // short line into a narrow block of three or four.
    constexpr qsizetype kLine = 80;
    QStringList lines;
    for (QStringView line : QStringView(shown).split(u'\n')) {
        while (line.size() > kLine) {
            const qsizetype blank = line.first(kLine + 1).lastIndexOf(u' ');
            const qsizetype cut = blank > 0 ? blank : (line.at(kLine - 1).isHighSurrogate() ? kLine - 1 : kLine);
            lines << line.first(cut).toString().toHtmlEscaped();
            line = line.sliced(blank > 0 ? cut + 1 : cut);
        }
        lines << line.toString().toHtmlEscaped();
    }
    // Rich text with everything escaped, so that no part of it is ever read as markup.
    return QStringLiteral("<qt><p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p></qt>");
}

} // namespace mailshell
