#include "BounceReport.h"

#include "core/files/BounceFiles.h"
#include "core/text/NumberPattern.h"

#include <QRegularExpression>

namespace skelby {

using namespace mailshell;

QByteArray isoUtc(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODate).toLatin1();
}

QByteArray mailDateIsoUtc(QByteArrayView mailDate)
{
    // A comment such as "(CEST)" and folding blanks are not part of the date; Qt reads the rest.
    QString text = QString::fromLatin1(mailDate.trimmed());
    static const QRegularExpression comment(QStringLiteral("\\([^()]*\\)"));
    if (text.contains(u'('))
        text.remove(comment);
    text = text.simplified();
    QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return {};
    return isoUtc(when);
}

QByteArray reportRows(const std::vector<BounceRecipient>& recipients, const SweepContext& sweep,
                      const MessageDisplay& display)
{
    ReportRow row;
    row.swept = sweep.startedText;
    row.server = sweep.server;
    row.user = sweep.user;
    row.message = QByteArray::number(readPatternNumber(display.number).value_or(0));
    row.date = mailDateIsoUtc(display.date);
    QByteArray lines;
    for (const BounceRecipient& r : recipients) {
        row.recipient = r.recipient;
        row.kind = kindWord(r.kind);
        row.reason = r.reason;
        row.status = r.status;
        row.reply = r.reply;
        row.action = r.action;
        row.remote = r.remote;
        row.diagnostic = r.diagnostic.toUtf8();
        row.found = sourceWord(r.found);
        lines += reportLine(row);
    }
    return lines;
}

} // namespace skelby
