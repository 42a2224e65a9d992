#pragma once

// The committed sample mailbox (testing/sample-mailbox) as tests use it: the messages in serving
// order, and what the sweeper must find in each, read from the table of the folder's README, so
// that the README stays the one statement of the expected outcome.

#include "core/text/NumberPattern.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace mstest {

struct SampleMessage {
    QString file;
    QByteArray bytes; // as committed (LF line ends)
    // Expected scanner results: From, Subject, Date, To, To_In, Sub_In, and the body lines counted.
    QByteArray from, subject, date, to, toIn, subIn;
    int bodyLines = 0;

    // The size as served, with CR LF line ends (what LIST reports).
    qint64 servedSize() const { return bytes.size() + bytes.count('\n') - bytes.count("\r\n"); }
};

inline QString sampleMailboxFolder()
{
    return QStringLiteral(MAILSHELL_SOURCE_DIR "/testing/sample-mailbox");
}

// The messages with their expected results; empty when the folder or its table cannot be read.
inline QList<SampleMessage> sampleMailbox()
{
    const QDir folder(sampleMailboxFolder());
    QFile readme(folder.filePath("README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QList<SampleMessage> messages;
    for (const QByteArray& line : readme.readAll().split('\n')) {
        if (!line.startsWith("| ") || !line.contains(".eml |"))
            continue;
        QList<QByteArray> cells = line.split('|');
        if (cells.size() != 10)
            return {};
        for (QByteArray& cell : cells) {
            cell = cell.trimmed();
            if (cell.size() >= 2 && cell.startsWith('`') && cell.endsWith('`'))
                cell = cell.mid(1, cell.size() - 2);
        }
        SampleMessage m;
        m.file = QString::fromUtf8(cells[1]);
        QFile file(folder.filePath(m.file));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        m.bytes = file.readAll();
        m.from = cells[2];
        m.subject = cells[3];
        m.date = cells[4];
        m.to = cells[5];
        m.toIn = cells[6];
        m.subIn = cells[7];
        m.bodyLines = cells[8].toInt();
        messages << m;
    }
    return messages;
}

inline QList<QByteArray> sampleMessageBytes(const QList<SampleMessage>& messages)
{
    QList<QByteArray> bytes;
    for (const SampleMessage& m : messages)
        bytes << m.bytes;
    return bytes;
}

// The BounceRecord a sweep writes for a message as message msgNumber (1-based) of the mailbox.
inline QByteArray expectedRecord(const SampleMessage& m, int msgNumber)
{
    const QList<QByteArray> fields = {mailshell::formatNumber(msgNumber, u"## ##0").toLatin1(),
                                      mailshell::formatNumber(m.servedSize(), u"# ### ##0").toLatin1(),
                                      m.subject,
                                      m.date,
                                      m.from,
                                      m.to,
                                      m.toIn,
                                      m.subIn,
                                      QByteArray::number(m.bodyLines)};
    return '"' + fields.join("\",\"") + "\"\r\n";
}

// The log of one sweep over the whole sample mailbox.
inline QByteArray expectedLog(const QList<SampleMessage>& messages)
{
    QByteArray log;
    for (int i = 0; i < messages.size(); ++i)
        log += expectedRecord(messages[i], i + 1);
    return log;
}

} // namespace mstest
