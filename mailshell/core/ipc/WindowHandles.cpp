/*
 * Encodes, decodes and delivers the message that sets the text of one box in another process. To
 * send, parseHandle() splits a handle number into pid and box, and setWindowText() builds the
 * message, derives the socket path from the pid, checks the peer, writes and waits for the answer.
 * To receive, readSetTextMessage() is given everything a connection has carried so far and judges
 * it from the start at each call, keeping no state in between.
 */
#include "WindowHandles.h"

#include "PeerCheck.h"
#include "RuntimeFolder.h"
#include "core/text/Digits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStringDecoder>
#include <limits>

namespace mailshell {

namespace {

constexpr QByteArrayView kPrefix = "SETTEXT ";
constexpr int kMaxLengthDigits = 5; // kMaxSetTextBytes has five digits
constexpr int kConnectWaitMs = 1000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

SetTextRead malformed()
{
    return {SetTextRead::State::Malformed, {}};
}
SetTextRead needMore()
{
    return {SetTextRead::State::NeedMore, {}};
}

} // namespace

// The box is the remainder, so parseHandle() can take the two apart again: pid 1234 and box 2 give
// 4938, and 4938 / 4 is 1234, remainder 2. The box must be below 4, or it would spill into the
// pid.
qint64 handleNumber(qint64 pid, int box)
{
    return pid * kHostBoxCount + box;
}

std::optional<BoxHandle> parseHandle(QStringView word)
{
    if (word.startsWith(u'0'))
        return std::nullopt;
    const std::optional<quint64> value = readDigits(word, 10);
    // Below 4 the pid would come out as 0. The upper bound, 2147483647, has ten digits, hence the
    // limit of 10 above.
    if (!value || *value < quint64(kHostBoxCount) || *value > quint64(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return BoxHandle{qint64(*value) / kHostBoxCount, int(*value % kHostBoxCount)};
}

QString handleSocketPath(const QString& folder, qint64 pid)
{
    return QDir(folder).filePath(QString::number(pid) + QStringLiteral(".sock"));
}

std::optional<QByteArray> writeSetTextMessage(int box, QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // Cut at the NUL before the size is taken, so only what is sent counts. The limit is in UTF-8
    // bytes, not characters: 30000 characters of three bytes each make 90000 and are refused.
    const QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();
    if (box < 0 || box >= kHostBoxCount || bytes.size() > kMaxSetTextBytes)
        return std::nullopt;
    // Box 1 with the text "abc" gives "SETTEXT 1 3", LF, "abc".
    QByteArray message = kPrefix.toByteArray();
    message += char('0' + box);
    message += ' ';
    message += QByteArray::number(bytes.size());
    message += '\n';
    message += bytes;
    return message;
}

SetTextRead readSetTextMessage(QByteArrayView bytes)
{
    // Only the part of the prefix that has arrived is compared: "SETT" is a valid beginning and
    // waits for more, "SETX" is refused at once.
    const qsizetype prefixSeen = qMin(bytes.size(), kPrefix.size());
    if (bytes.first(prefixSeen) != kPrefix.first(prefixSeen))
        return malformed();
    if (bytes.size() <= kPrefix.size())
        return needMore();
    qsizetype at = kPrefix.size();
    const char box = bytes[at++];
    if (box < '0' || box >= '0' + kHostBoxCount)
        return malformed();
    if (at == bytes.size())
        return needMore();
    if (bytes[at++] != ' ')
        return malformed();

    // The length: one to five digits, no leading zero (but "0" itself), then LF. What arrived of
    // it so far is judged at once, so that a sender cannot keep a malformed length open.
    const qsizetype lengthStart = at;
    while (at < bytes.size() && isDigit(bytes[at]))
        ++at;
    const QByteArrayView lengthDigits = bytes.sliced(lengthStart, at - lengthStart);
    const std::optional<quint64> readLength = readDigits(lengthDigits, kMaxLengthDigits);
    // No digits yet is not an error here, since they may still arrive. "65537" and "07" are
    // refused without waiting for the LF, while "0" passes as the length of an empty text.
    if (!lengthDigits.isEmpty() &&
        (!readLength || *readLength > quint64(kMaxSetTextBytes) || (lengthDigits.size() > 1 && lengthDigits[0] == '0')))
        return malformed();
    if (at == bytes.size())
        return needMore();
    if (bytes[at] != '\n' || lengthDigits.isEmpty())
        return malformed();
    ++at;
    // Only a non-empty length that passed the check above gets here, so readLength holds a value.
    const qsizetype length = qsizetype(*readLength);

    const qsizetype textSeen = bytes.size() - at;
    if (textSeen < length)
        return needMore();
    if (textSeen > length)
        return malformed();
    const QByteArrayView text = bytes.sliced(at);
    if (text.contains('\0'))
        return malformed();
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. ConvertInitialBom keeps a leading U+FEFF as part of the text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The decoder does its work when its result is converted to a QString, so this must come
    // before hasError() is asked.
    QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return malformed();
    return {SetTextRead::State::Complete, {box - '0', std::move(decoded)}};
}

SetTextOutcome setWindowText(const BoxHandle& handle, const QString& text, int answerWaitMs)
{
    const std::optional<QByteArray> message = writeSetTextMessage(handle.box, text);
    if (!message)
        return SetTextOutcome::TooLong;
    QString error;
    const QString folder = runtimeFolder(&error);
    if (folder.isEmpty())
        return SetTextOutcome::NoFolder;

    QLocalSocket socket;
    socket.connectToServer(handleSocketPath(folder, handle.pid));
    if (!socket.waitForConnected(kConnectWaitMs))
        return SetTextOutcome::Unreachable;
    if (!peerIsSameUser(int(socket.socketDescriptor()))) {
        socket.abort();
        return SetTextOutcome::ForeignPeer;
    }
    // One deadline covers both the writing and the answer; the wait for the connection comes on
    // top of it.
    const QDeadlineTimer deadline(answerWaitMs);
    const auto remainingMs = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    socket.write(*message);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForBytesWritten(remainingMs());
    while (socket.bytesAvailable() < kSetTextAnswer.size() && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(remainingMs());
    const bool answered = socket.read(kSetTextAnswer.size()) == kSetTextAnswer;
    socket.abort();
    return answered ? SetTextOutcome::Delivered : SetTextOutcome::NoAnswer;
}

} // namespace mailshell
