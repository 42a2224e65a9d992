#include "Summary.h"

#include "core/text/FieldText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace mailtool {

using mailshell::visibleText;

int stoppedExitCode(int signalNumber)
{
    return 128 + signalNumber;
}

namespace {

QString resultWord(const AccountOutcome& outcome)
{
    if (!outcome.ran)
        return QStringLiteral("not run");
    if (outcome.stopped)
        return QStringLiteral("stopped");
    return accountFailed(outcome) ? QStringLiteral("failed") : QStringLiteral("done");
}

QString messagesWord(Job job, bool keep)
{
    switch (job) {
    case Job::Sweep: return keep ? QStringLiteral("scanned") : QStringLiteral("swept");
    case Job::Purge: return QStringLiteral("tried");
    case Job::Download: return QStringLiteral("downloaded");
    default: return QStringLiteral("messages");
    }
}

} // namespace

QString summaryLine(const AccountOutcome& outcome)
{
    const QString label = visibleText(outcome.label);
    if (!outcome.ran)
        return label + QStringLiteral(": not run, the program was asked to stop");
    const mailshell::RunTally& t = outcome.tally;
    QString line = label + QStringLiteral(": ") + messagesWord(outcome.job, outcome.keep) + u' ' +
                   QString::number(t.messages);
    if (outcome.keep)
        line += QStringLiteral(", nothing deleted (--keep)");
    else
        line += QStringLiteral(", deleted %1, not confirmed %2").arg(t.deleted).arg(t.notConfirmed);
    line += QStringLiteral(", errors %1, %2 s").arg(t.errors).arg(outcome.seconds, 0, 'f', 2);
    if (t.waitedSeconds > 0)
        line += QStringLiteral(" (%1 s waiting as the server asked)").arg(t.waitedSeconds, 0, 'f', 0);
    if (outcome.stopped)
        line += QStringLiteral("; stopped");
    if (accountFailed(outcome)) {
        line += QStringLiteral("; ") + visibleText(outcome.statusH);
        if (outcome.errorVisible && !outcome.errorText.isEmpty())
            line += QStringLiteral(": ") + visibleText(outcome.errorText);
    }
    return line;
}

QString summaryJson(const AccountOutcome& outcome, const CheckThresholds& thresholds)
{
    const mailshell::RunTally& t = outcome.tally;
    QJsonObject object{
        {QStringLiteral("account"), outcome.label},
        {QStringLiteral("job"), jobName(outcome.job)},
        {QStringLiteral("result"), resultWord(outcome)},
        {QStringLiteral("messages"), double(t.messages)},
        {QStringLiteral("deleted"), double(t.deleted)},
        {QStringLiteral("notConfirmed"), double(t.notConfirmed)},
        {QStringLiteral("errors"), double(t.errors)},
        {QStringLiteral("sessions"), t.sessions},
        {QStringLiteral("waitedSeconds"), t.waitedSeconds},
        {QStringLiteral("seconds"), qRound(outcome.seconds * 1000) / 1000.0},
        {QStringLiteral("kept"), outcome.keep},
        {QStringLiteral("status"), outcome.statusH},
        {QStringLiteral("detail"), outcome.statusD},
        {QStringLiteral("error"), outcome.errorVisible ? outcome.errorText : QString()},
    };
    if (outcome.job == Job::Check) {
        object.insert(QStringLiteral("state"), stateName(checkStateOf(outcome, thresholds)));
        object.insert(QStringLiteral("mailboxMessages"), double(outcome.check.messages));
        object.insert(QStringLiteral("mailboxBytes"), double(outcome.check.bytes));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

CheckState checkStateOf(const AccountOutcome& outcome, const CheckThresholds& thresholds)
{
    if (!outcome.ran || outcome.stopped)
        return CheckState::Unknown;
    return checkState(outcome.check, thresholds);
}

QStringList checkLines(const QList<AccountOutcome>& outcomes, const CheckThresholds& thresholds)
{
    const auto textOf = [](const AccountOutcome& outcome) {
        return outcome.ran ? visibleText(checkText(outcome.check)) : QStringLiteral("not run, stopped");
    };
    if (outcomes.size() == 1) {
        const AccountOutcome& outcome = outcomes.first();
        return {QStringLiteral("POP3 %1 - %2 | %3")
                    .arg(stateName(checkStateOf(outcome, thresholds)), textOf(outcome),
                         performanceData(outcome.check, thresholds))};
    }
    CheckState worst = CheckState::Ok;
    QList<int> counts(4, 0);
    QStringList data, lines;
    for (const AccountOutcome& outcome : outcomes) {
        const CheckState state = checkStateOf(outcome, thresholds);
        worst = worse(worst, state);
        ++counts[int(state)];
        data << performanceData(outcome.check, thresholds, visibleText(outcome.label));
        lines << QStringLiteral("%1: %2 - %3").arg(visibleText(outcome.label), stateName(state), textOf(outcome));
    }
    QStringList tally;
    for (const CheckState state : {CheckState::Critical, CheckState::Unknown, CheckState::Warning, CheckState::Ok})
        if (counts[int(state)] > 0)
            tally << QStringLiteral("%1 %2").arg(counts[int(state)]).arg(stateName(state));
    lines.prepend(QStringLiteral("POP3 %1 - %2 accounts: %3 | %4")
                      .arg(stateName(worst))
                      .arg(outcomes.size())
                      .arg(tally.join(QStringLiteral(", ")), data.join(u' ')));
    return lines;
}

int exitCode(Job job, const QList<AccountOutcome>& outcomes, int stopSignal, const CheckThresholds& thresholds)
{
    if (job == Job::Check) {
        if (stopSignal != 0)
            return int(CheckState::Unknown);
        CheckState worst = CheckState::Ok;
        for (const AccountOutcome& outcome : outcomes)
            worst = worse(worst, checkStateOf(outcome, thresholds));
        return int(worst);
    }
    if (stopSignal != 0)
        return stoppedExitCode(stopSignal);
    for (const AccountOutcome& outcome : outcomes)
        if (accountFailed(outcome))
            return kExitFailed;
    return kExitDone;
}

} // namespace mailtool
