#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace mailshell {

// The window handles of a mail tool's Host boxes, and the text messages sent to them.
//
// Each mail tool listens on one socket in the runtime folder, "<pid>.sock". The handle of its Host
// box k (0 server, 1 user, 2 password, 3 port) is pid * 4 + k, written as a positive 32-bit decimal
// number. A text reaches a box in one connection: the sender sends one message, the receiver writes
// the box and answers "OK\n". The message is the whole of what the connection carries:
//
//     "SETTEXT " box " " length "\n" text
//
// box is one digit 0 to 3, length the text's size in bytes (decimal, no sign, no leading zero, at
// most kMaxSetTextBytes), text that many bytes of UTF-8 without NUL.

inline constexpr int kHostBoxCount = 4;
inline constexpr qsizetype kMaxSetTextBytes = 65536;
inline const QByteArray kSetTextAnswer = QByteArrayLiteral("OK\n");

// A Host box of a mail tool process: the target of one handle.
struct BoxHandle {
    qint64 pid = 0;
    int box = 0; // 0 to 3, in HostFields order
    bool operator==(const BoxHandle&) const = default;
};

// The handle number of box `box` (0 to 3) of process `pid`.
qint64 handleNumber(qint64 pid, int box);

// The handle a command-line word names: a decimal number without sign or leading zero, from 4 up to
// 2^31 - 1. Anything else is not a handle.
std::optional<BoxHandle> parseHandle(QStringView word);

// The socket on which process `pid` receives its texts, in the runtime folder `folder`.
QString handleSocketPath(const QString& folder, qint64 pid);

// One message that sets the text of a box.
struct SetTextMessage {
    int box = 0;
    QString text;
    bool operator==(const SetTextMessage&) const = default;
};

// The bytes of one message; nothing when the text is over kMaxSetTextBytes in UTF-8. A text is
// sent up to its first NUL, as a box would take it.
std::optional<QByteArray> writeSetTextMessage(int box, QStringView text);

// The reader's verdict on the bytes one connection has carried so far.
struct SetTextRead {
    enum class State {
        NeedMore,  // a valid beginning: wait for more bytes
        Complete,  // exactly one whole message: `message`
        Malformed, // anything else (also a text over the size limit): drop the connection
    };
    State state = State::NeedMore;
    SetTextMessage message;
};

// Reads the bytes a connection has carried so far. Never reads beyond `bytes`; everything that is
// not a valid beginning of one message, or a whole message followed by anything, is Malformed.
SetTextRead readSetTextMessage(QByteArrayView bytes);

// What became of one text sent to a handle.
enum class SetTextOutcome {
    Delivered,   // the box holds the text
    Unreachable, // no process listens there (gone, or no mail tool); nothing was sent
    ForeignPeer, // the listener runs as another user; nothing was sent
    NoAnswer,    // sent, but the receiver did not acknowledge it in time or dropped it
    TooLong,     // the text is over the size limit; nothing was sent
    NoFolder,    // the runtime folder cannot be used; nothing was sent
};

// Sets the text of the box that `handle` names, the way a window message would: returns when the
// receiver has acknowledged it, or after at most about answerWaitMs when it does not answer. Only a
// listener of the same user is ever sent anything.
SetTextOutcome setWindowText(const BoxHandle& handle, const QString& text, int answerWaitMs = 3000);

} // namespace mailshell
