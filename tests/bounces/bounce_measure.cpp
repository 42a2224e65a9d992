// Runs the bounce reader over folders of messages (one message a file) and prints what it found,
// the figures against a file of labels, or how the line budget changes what it finds.
//
//   bounce_measure [--budget N] FOLDER...            one line per row: file, recipient, kind, reason,
//                                                    status, reply, found, diagnostic
//   bounce_measure [--budget N] --labels FILE FOLDER...
//                                                    the figures against the labels, and the misses
//   bounce_measure --budgets FOLDER...               rows as with the whole message, per budget
//
// A budget of N keeps the header block and the first N body lines, as a sweep's TOP n N does.
// Labels: one line per message, "file<TAB>kind<TAB>status", the status empty when the message
// states none; lines starting with # are comments.
#include "core/bounces/BounceReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>
#include <cstdio>
#include <optional>

using namespace mailshell;

namespace {

struct Message {
    QString name;
    QByteArray bytes;
};

QList<Message> readFolders(const QStringList& folders)
{
    QList<Message> messages;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        QStringList files;
        if (info.isDir())
            for (const QString& f : QDir(folder).entryList(QDir::Files, QDir::Name))
                files << QDir(folder).filePath(f);
        else
            files << folder;
        for (const QString& f : files) {
            QFile file(f);
            if (file.open(QIODevice::ReadOnly))
                messages.push_back({QFileInfo(f).fileName(), file.readAll()});
        }
    }
    return messages;
}

// The header block and the first `budget` body lines, as the lines a sweep has.
std::vector<BounceRecipient> readWithBudget(const QByteArray& message, std::optional<int> budget)
{
    BounceReader reader;
    bool inBody = false;
    int bodyLines = 0;
    qsizetype from = 0;
    while (from < message.size()) {
        qsizetype end = message.indexOf('\n', from);
        if (end < 0)
            end = message.size();
        QByteArrayView line = QByteArrayView(message).sliced(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (inBody && budget && ++bodyLines > *budget)
            break;
        if (!inBody && line.isEmpty())
            inBody = true;
        reader.takeLine(line);
    }
    return reader.finish();
}

QByteArray rowKey(const BounceRecipient& r)
{
    return r.recipient.toLower() + '|' + kindWord(r.kind) + '|' + r.status;
}

QByteArray messageKey(const std::vector<BounceRecipient>& rows)
{
    QByteArray key;
    for (const BounceRecipient& r : rows)
        key += rowKey(r) + ';';
    return key;
}

QString oneLine(QString text, int cap)
{
    text.replace(u'\t', u' ');
    return text.left(cap);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::optional<int> budget;
    QString labelsPath;
    bool budgets = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--budget") && !args.isEmpty())
            budget = args.takeFirst().toInt();
        else if (option == QLatin1String("--labels") && !args.isEmpty())
            labelsPath = args.takeFirst();
        else if (option == QLatin1String("--budgets"))
            budgets = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(option));
            return 2;
        }
    }
    const QList<Message> messages = readFolders(args);
    QTextStream out(stdout);

    if (budgets) {
        QHash<QString, QByteArray> whole;
        for (const Message& m : messages)
            whole[m.name] = messageKey(readWithBudget(m.bytes, std::nullopt));
        out << "budget\tsame rows as the whole message\n";
        for (int b : {40, 70, 100, 150, 200, 300, 500}) {
            int same = 0;
            QStringList differ;
            for (const Message& m : messages) {
                if (messageKey(readWithBudget(m.bytes, b)) == whole[m.name])
                    ++same;
                else
                    differ << m.name;
            }
            out << b << '\t' << same << '/' << messages.size() << " ("
                << QString::number(100.0 * same / qMax(1, int(messages.size())), 'f', 1) << "%)";
            if (!differ.isEmpty() && differ.size() <= 12)
                out << '\t' << differ.join(u' ');
            out << '\n';
        }
        return 0;
    }

    if (labelsPath.isEmpty()) {
        for (const Message& m : messages)
            for (const BounceRecipient& r : readWithBudget(m.bytes, budget))
                out << m.name << '\t' << r.recipient << '\t' << kindWord(r.kind) << '\t' << r.reason << '\t' << r.status
                    << '\t' << r.reply << '\t' << sourceWord(r.found) << '\t' << oneLine(r.diagnostic, 120) << '\n';
        return 0;
    }

    QFile labelsFile(labelsPath);
    if (!labelsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(labelsPath));
        return 2;
    }
    struct Label {
        QByteArray kind;
        QByteArray status;
    };
    QHash<QString, Label> labels;
    for (const QByteArray& line : labelsFile.readAll().split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cells = line.split('\t');
        labels[QString::fromUtf8(cells.value(0).trimmed())] = {cells.value(1).trimmed(), cells.value(2).trimmed()};
    }
    int counted = 0, withRecipient = 0, rightKind = 0, stated = 0, rightStatus = 0;
    QStringList misses;
    for (const Message& m : messages) {
        if (!labels.contains(m.name))
            continue;
        const Label label = labels.value(m.name);
        const std::vector<BounceRecipient> rows = readWithBudget(m.bytes, budget);
        ++counted;
        if (!rows.front().recipient.isEmpty())
            ++withRecipient;
        // The message's kind is its first row's: the rows of one notice share a fate but rarely.
        const BounceRecipient& first = rows.front();
        const bool kindOk = kindWord(first.kind) == label.kind;
        if (kindOk)
            ++rightKind;
        bool statusOk = true;
        if (!label.status.isEmpty()) {
            ++stated;
            statusOk = first.status == label.status;
            if (statusOk)
                ++rightStatus;
        }
        if (!kindOk || !statusOk)
            misses << QStringLiteral("%1: labelled %2 %3, read %4 %5 %6 (%7) %8")
                          .arg(m.name, QString::fromUtf8(label.kind), QString::fromUtf8(label.status),
                               QString::fromUtf8(kindWord(first.kind)), QString::fromUtf8(first.reason),
                               QString::fromUtf8(first.status), QString::fromUtf8(sourceWord(first.found)),
                               oneLine(first.diagnostic, 100));
    }
    const auto share = [](int n, int of) { return QString::number(100.0 * n / qMax(1, of), 'f', 1) + u'%'; };
    out << "messages\t" << counted << '\n';
    out << "recipient found\t" << withRecipient << '\t' << share(withRecipient, counted) << '\n';
    out << "kind as labelled\t" << rightKind << '\t' << share(rightKind, counted) << '\n';
    out << "status as stated\t" << rightStatus << '/' << stated << '\t' << share(rightStatus, stated) << '\n';
    for (const QString& miss : misses)
        out << "miss\t" << miss << '\n';
    return 0;
}
