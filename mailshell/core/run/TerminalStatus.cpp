/*
 * Prints a run's status as lines and builds the text of a progress display. The run sets the
 * inherited status fields and calls yield, show or whileWaiting; these pass through printChanges,
 * which compares the fields with the texts last printed. The formatting functions below hold no
 * state.
 */
#include "TerminalStatus.h"

#include "core/text/FieldText.h"

#include <QCoreApplication>
#include <cmath>

namespace mailshell {

TerminalStatus::TerminalStatus(Print print, std::function<bool()> stopAsked)
    : m_print(std::move(print))
    , m_stopAsked(std::move(stopAsked))
{
}

void TerminalStatus::printChanges(bool withDetail)
{
    const bool stageChanged = statusH != m_printedH;
    if ((withDetail || stageChanged) && statusD != m_printedD) {
        if (!statusD.isEmpty())
            m_print(visibleText(statusD));
        // Remembered even when empty, so that a text which is cleared and then set again prints a
        // second time.
        m_printedD = statusD;
    }
    if (stageChanged) {
        if (!statusH.isEmpty())
            m_print(visibleText(statusH));
        m_printedH = statusH;
    }
    // m_printedE stays as it is while the error is hidden, so the same text shown again is not
    // repeated.
    if (errorVisible && !errorText.isEmpty() && errorText != m_printedE) {
        m_print(visibleText(errorText));
        m_printedE = errorText;
    }
}

void TerminalStatus::yield()
{
    printChanges(false);
    if (m_progress)
        m_progress();
    QCoreApplication::processEvents();
}

bool TerminalStatus::stopRequested() const
{
    // Without a stopAsked function the answer is false; calling an empty std::function would
    // throw.
    return m_stopAsked && m_stopAsked();
}

void TerminalStatus::show()
{
    printChanges(true);
}

bool TerminalStatus::whileWaiting()
{
    printChanges(false);
    if (m_progress)
        m_progress();
    return stopRequested();
}

void TerminalStatus::settle()
{
    printChanges(true);
}

QString byteCountText(qint64 bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes);
    int unit = -1;
    // The limit is 999.95 because one decimal is shown: 999950 bytes would round to "1000.0 kB",
    // so they go on to "1.0 MB". The first pass always runs, as bytes is at least 1000, so unit
    // ends between 0 and 5.
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString progressLine(const ProgressFigures& figures, int width)
{
    QString text = figures.total > 0 ? QStringLiteral("%1 of %2 messages").arg(figures.done).arg(figures.total)
                                     : QStringLiteral("%1 messages").arg(figures.done);
    text += QStringLiteral(", ") + byteCountText(figures.bytes);
    if (figures.seconds > 0.05 && figures.done > 0)
        text += QStringLiteral(", %1 messages/s").arg(std::lround(double(figures.done) / figures.seconds));
    // The bar takes what room is left, between 10 and 30 characters.
    const int room = width - int(text.size()) - 3;
    // The 3 taken off the room are the two brackets and the blank after them.
    if (figures.total > 0 && room >= 10) {
        const int cells = std::min(room, 30);
        const double share = std::clamp(double(figures.done) / double(figures.total), 0.0, 1.0);
        // Rounded down, so the bar is not full early: 1999 of 2000 over 30 cells is 29.985 and
        // fills 29.
        const int filled = int(std::floor(share * cells));
        text = u'[' + QString(filled, u'#') + QString(cells - filled, u'.') + QStringLiteral("] ") + text;
    }
    return text.left(std::max(0, width));
}

} // namespace mailshell
