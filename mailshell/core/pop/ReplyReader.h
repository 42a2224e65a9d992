#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace mailshell {

// Splits the bytes a POP3 server sends into status lines, data lines and blocks. It holds no
// socket: the caller appends what arrives and asks again on NeedMore, so a reply may arrive whole
// or one byte at a time with the same result. Line ends are CR LF; a bare LF also ends a line.
class ReplyReader {
public:
    enum class [[nodiscard]] Result{
        NeedMore, // not enough bytes yet; append more and ask again
        Ready,    // a line or block was delivered
        End,      // the terminating "." of a multi-line reply was consumed
        Overflow, // a line grew past its hard limit without ending
        Status,   // the data began with a status line ("+OK", "-ERR"): the replies are out of step
    };

    // Adds bytes received from the server.
    void append(QByteArrayView bytes);
    // Bytes received but not yet taken.
    qsizetype buffered() const { return m_data.size() - m_pos; }
    // Up to maxBytes of what is buffered, without taking it.
    QByteArray peek(qsizetype maxBytes) const { return m_data.mid(m_pos, maxBytes); }
    // Forgets everything buffered and any reply in progress.
    void clear();

    // One status line ("+OK ...", "-ERR ...") without its line end. Overflow when no line end comes
    // within maxBytes.
    Result takeStatusLine(QByteArray& line, qsizetype maxBytes);

    // Starts the data of a multi-line reply (after its "+OK" status line). Its first line may not be
    // a status line: one there means that a stray "+OK" was taken for this reply's status, and this
    // line is the reply's own (no message, listing or capability begins so); takeDataLine and
    // takeBlock then return Status and take nothing.
    void startBody();

    // One data line of a multi-line reply, dot-stuffing undone, returned with CR LF. At most
    // keepBytes of the line's text are returned; the rest of a longer line is dropped up to its end.
    // Overflow when a line's text (without its line end) runs past hardMaxBytes. End at the
    // terminating line.
    Result takeDataLine(QByteArray& line, qsizetype keepBytes, qsizetype hardMaxBytes);

    // Appends to `out` up to maxBytes of the reply's data as sent (line ends as sent, dot-stuffing
    // undone, no terminator). Ready when at least one byte was added, End once the terminating
    // line is consumed (bytes may have been added before it), NeedMore when nothing could be added.
    Result takeBlock(QByteArray& out, qsizetype maxBytes);

    // When the next bytes are the terminating line, consumes them and returns true; never waits
    // and changes nothing otherwise. Lets a block read tell that it was the last one.
    bool takeTerminatorIfNext();

    // Whether the multi-line reply in progress has met its terminating line.
    bool bodyEnded() const { return m_bodyEnded; }

private:
    enum class DotCheck { Stuffed, Terminator, Plain, NeedMore, Status };
    // At a line start: whether the line is the terminator, a dot-stuffed line (its dot dropped) or
    // a plain line.
    DotCheck checkLineStart();
    void compact();

    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_bodyEnded = false;
    bool m_atFirstLine = false; // no line of the body taken yet
    // Data line in progress across appends.
    bool m_atLineStart = true;
    QByteArray m_partial;
    qsizetype m_partialTotal = 0;
    bool m_partialEndsCr = false; // the last byte counted was a CR, perhaps that of the line end
};

} // namespace mailshell
