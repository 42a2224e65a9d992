#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

namespace mailshell {

// Whether the server answers this command line with a multi-line reply when it says "+OK"
// (RFC 1939, RFC 2449): TOP, RETR, CAPA, and LIST and UIDL without an argument.
bool isMultiLineCommand(QByteArrayView command);

// Follows the bytes a server sends to tell where each reply ends, keeping none of them: one reply
// for each line the client sent (and one for the greeting), a status line, and for a multi-line
// command answered "+OK" its data lines up to the terminating ".". With several commands in
// flight it tells bytes that answer a command not yet sent: they lie beyond the replies of every
// line sent. Lines end as ReplyReader ends them (LF, CR LF); a reply may arrive whole or one byte
// at a time with the same result.
class ReplyFraming {
public:
    // Nothing expected and nothing seen: the state at a reply boundary with nothing in flight.
    void reset();
    // A line went out whose reply is a status line, followed by data lines when `multiLine` and
    // the status is "+OK". Also the greeting, before it arrives: expect(false).
    void expect(bool multiLine);
    // Bytes that arrived from the server.
    void see(QByteArrayView bytes);

    // Replies expected and not yet complete.
    qsizetype pending() const { return qsizetype(m_expected.size()); }
    // Whether bytes arrived beyond the replies of every line sent.
    bool surplus() const { return m_surplusSeen; }
    // The first line of those bytes, at most 200 of them, without its line end.
    QByteArray surplusLine() const { return m_surplusLine; }

private:
    enum class State {
        Between,   // at the start of a reply (or of surplus bytes)
        Status,    // inside a status line
        LineStart, // at the start of a data line
        Dot,       // a data line began with "."
        DotCr,     // a data line began with ".\r"
        InLine,    // inside a data line
    };
    void endReply();

    std::deque<bool> m_expected; // multi-line or not, oldest first
    State m_state = State::Between;
    QByteArray m_status; // the first bytes of the status line in progress
    bool m_surplusSeen = false;
    bool m_surplusLineDone = false;
    QByteArray m_surplusLine;
};

} // namespace mailshell
