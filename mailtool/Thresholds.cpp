#include "Thresholds.h"

#include "core/run/TerminalStatus.h"

#include <QRegularExpression>

namespace mailtool {

namespace {

std::optional<double> readNumber(QStringView text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

int rank(CheckState state)
{
    switch (state) {
    case CheckState::Ok: return 0;
    case CheckState::Warning: return 1;
    case CheckState::Unknown: return 2;
    case CheckState::Critical: return 3;
    }
    return 0;
}

QString quotedLabel(const QString& prefix, const char* name)
{
    if (prefix.isEmpty())
        return QLatin1String(name);
    QString label = prefix + u' ' + QLatin1String(name);
    label.replace(u'\'', QStringLiteral("''"));
    return u'\'' + label + u'\'';
}

} // namespace

std::optional<Range> readRange(QStringView text)
{
    Range range;
    if (text.startsWith(u'@')) {
        range.inside = true;
        text = text.mid(1);
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        range.start = 0;
        range.end = readNumber(text);
        if (!range.end)
            return std::nullopt;
    } else {
        const QStringView start = text.first(colon);
        const QStringView end = text.mid(colon + 1);
        if (start != u"~") {
            range.start = readNumber(start);
            if (!range.start)
                return std::nullopt;
        }
        if (!end.isEmpty()) {
            range.end = readNumber(end);
            if (!range.end)
                return std::nullopt;
        }
    }
    if (range.start && range.end && *range.start > *range.end)
        return std::nullopt;
    return range;
}

bool alerts(const Range& range, double value)
{
    const bool within = (!range.start || value >= *range.start) && (!range.end || value <= *range.end);
    return range.inside ? within : !within;
}

QString stateName(CheckState state)
{
    switch (state) {
    case CheckState::Ok: return QStringLiteral("OK");
    case CheckState::Warning: return QStringLiteral("WARNING");
    case CheckState::Critical: return QStringLiteral("CRITICAL");
    case CheckState::Unknown: return QStringLiteral("UNKNOWN");
    }
    return {};
}

CheckState worse(CheckState a, CheckState b)
{
    return rank(a) >= rank(b) ? a : b;
}

CheckState checkState(const CheckFigures& figures, const CheckThresholds& thresholds)
{
    if (figures.waitCode)
        return CheckState::Warning;
    if (!figures.connected || figures.endedBadly)
        return CheckState::Critical;
    const auto over = [](const QString& text, double value) {
        const std::optional<Range> range = text.isEmpty() ? std::nullopt : readRange(text);
        return range && alerts(*range, value);
    };
    if (over(thresholds.critical, double(figures.messages)) || over(thresholds.criticalSize, double(figures.bytes)))
        return CheckState::Critical;
    if (over(thresholds.warning, double(figures.messages)) || over(thresholds.warningSize, double(figures.bytes)))
        return CheckState::Warning;
    return CheckState::Ok;
}

QString checkText(const CheckFigures& figures)
{
    if (!figures.connected || figures.endedBadly)
        return figures.problem;
    return QStringLiteral("%1 %2, %3")
        .arg(figures.messages)
        .arg(figures.messages == 1 ? QStringLiteral("message") : QStringLiteral("messages"),
             mailshell::byteCountText(figures.bytes));
}

QString performanceData(const CheckFigures& figures, const CheckThresholds& thresholds, const QString& prefix)
{
    QStringList fields;
    if (figures.connected) {
        fields << QStringLiteral("%1=%2;%3;%4;0")
                      .arg(quotedLabel(prefix, "messages"))
                      .arg(figures.messages)
                      .arg(thresholds.warning, thresholds.critical);
        fields << QStringLiteral("%1=%2B;%3;%4;0")
                      .arg(quotedLabel(prefix, "size"))
                      .arg(figures.bytes)
                      .arg(thresholds.warningSize, thresholds.criticalSize);
    }
    fields << QStringLiteral("%1=%2s;;;0").arg(quotedLabel(prefix, "time")).arg(figures.seconds, 0, 'f', 2);
    return fields.join(u' ');
}

} // namespace mailtool
