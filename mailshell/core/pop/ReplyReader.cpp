/*
 * Cuts a growing receive buffer into status lines, data lines or blocks. Taking bytes advances
 * m_pos, and append() later drops the consumed front. After a "+OK" to a multi-line command the
 * caller calls startBody(), then takeDataLine() or takeBlock() until End; both ask
 * checkLineStart() at the start of each line, where the terminator, a stuffed dot and a stray
 * status line are told apart. m_atLineStart carries that position from call to call, so a line may
 * be spread over several appends.
 */
#include "ReplyReader.h"

#include <cstring>

namespace mailshell {

void ReplyReader::append(QByteArrayView bytes)
{
    compact();
    m_data.append(bytes.data(), bytes.size());
}

// m_partialEndsCr needs no reset here or in startBody(): takeDataLine() clears it at the start of
// each line.
void ReplyReader::clear()
{
    m_data.clear();
    m_pos = 0;
    m_bodyEnded = false;
    m_atFirstLine = false;
    m_atLineStart = true;
    m_partial.clear();
    m_partialTotal = 0;
}

void ReplyReader::compact()
{
    // Taking bytes only moves m_pos; the consumed front is cut off once it is the larger part.
    if (m_pos > 0 && m_pos * 2 >= m_data.size()) {
        // At least as many bytes have been consumed as are moved: with m_pos at 600 of 1000 bytes,
        // 400 move to the front.
        m_data.remove(0, m_pos);
        m_pos = 0;
    }
}

ReplyReader::Result ReplyReader::takeStatusLine(QByteArray& line, qsizetype maxBytes)
{
    const char* begin = m_data.constData() + m_pos;
    const qsizetype avail = buffered();
    const void* lf = std::memchr(begin, '\n', size_t(avail));
    // Nothing is consumed on NeedMore or Overflow. With maxBytes 512, 512 bytes without an LF
    // still wait and 513 overflow; a CR before the LF counts towards the limit.
    if (!lf)
        return avail > maxBytes ? Result::Overflow : Result::NeedMore;
    qsizetype len = static_cast<const char*>(lf) - begin;
    if (len > maxBytes)
        return Result::Overflow;
    m_pos += len + 1;
    if (len > 0 && begin[len - 1] == '\r')
        --len;
    line = QByteArray(begin, len);
    return Result::Ready;
}

void ReplyReader::startBody()
{
    m_bodyEnded = false;
    m_atFirstLine = true;
    m_atLineStart = true;
    m_partial.clear();
    m_partialTotal = 0;
}

ReplyReader::DotCheck ReplyReader::checkLineStart()
{
    const qsizetype avail = buffered();
    if (avail < 1)
        return DotCheck::NeedMore;
    const char* p = m_data.constData() + m_pos;
    if (m_atFirstLine) {
        // A status word followed by a blank or the line end; bytes that may still become one wait.
        const QByteArrayView rest(p, avail);
        // "+O" and even "+OK" wait, because the byte after the word decides: "+OK " is a status
        // line, "+OKAY" is data.
        for (QByteArrayView status : {QByteArrayView("+OK"), QByteArrayView("-ERR")}) {
            if (rest.size() <= status.size() && status.startsWith(rest))
                return DotCheck::NeedMore;
            if (rest.startsWith(status)) {
                const char next = rest[status.size()];
                if (next == ' ' || next == '\r' || next == '\n')
                    return DotCheck::Status;
            }
        }
        // Cleared before the dot is examined, so a first line that then waits for more bytes is
        // not tested for a status word again.
        m_atFirstLine = false;
    }
    if (p[0] != '.')
        return DotCheck::Plain;
    // A lone "." may be the start of the terminator or a stuffed dot, so nothing is consumed until
    // the next byte is known.
    if (avail < 2)
        return DotCheck::NeedMore;
    if (p[1] == '\n') {
        m_pos += 2;
        return DotCheck::Terminator;
    }
    if (p[1] == '\r') {
        if (avail < 3)
            return DotCheck::NeedMore;
        if (p[2] == '\n') {
            m_pos += 3;
            return DotCheck::Terminator;
        }
    }
    // "..a" becomes ".a". The caller must clear m_atLineStart after this, or the next call would
    // take the remaining dot for another stuffed one.
    ++m_pos; // the stuffed dot
    return DotCheck::Stuffed;
}

bool ReplyReader::takeTerminatorIfNext()
{
    if (m_bodyEnded)
        return true;
    // In the middle of a line ".\r\n" is text, as at the end of "Done.", for instance when a block
    // stopped just before that dot.
    if (!m_atLineStart)
        return false;
    const QByteArrayView rest(m_data.constData() + m_pos, buffered());
    for (QByteArrayView terminator : {QByteArrayView(".\r\n"), QByteArrayView(".\n")}) {
        if (rest.startsWith(terminator)) {
            m_pos += terminator.size();
            m_bodyEnded = true;
            return true;
        }
    }
    return false;
}

ReplyReader::Result ReplyReader::takeDataLine(QByteArray& line, qsizetype keepBytes, qsizetype hardMaxBytes)
{
    if (m_bodyEnded)
        return Result::End;
    if (m_atLineStart) {
        switch (checkLineStart()) {
        case DotCheck::NeedMore: return Result::NeedMore;
        case DotCheck::Status: return Result::Status;
        case DotCheck::Terminator: m_bodyEnded = true; return Result::End;
        case DotCheck::Stuffed:
        case DotCheck::Plain: break;
        }
        // From here until the LF, further calls continue this line and skip the dot check.
        m_atLineStart = false;
        m_partial.clear();
        m_partialTotal = 0;
        m_partialEndsCr = false;
    }
    const char* begin = m_data.constData() + m_pos;
    const qsizetype avail = buffered();
    const void* lfp = std::memchr(begin, '\n', size_t(avail));
    const qsizetype chunk = lfp ? static_cast<const char*>(lfp) - begin : avail;
    // Keep what still fits; count the rest so that an endless line is stopped.
    const qsizetype room = keepBytes - m_partial.size();
    if (room > 0)
        m_partial.append(begin, qMin(room, chunk));
    m_partialTotal += chunk;
    // An empty chunk leaves the flag alone: when the CR came with the last append and the LF comes
    // first in this one, the CR still belongs to the line end.
    if (chunk > 0)
        m_partialEndsCr = begin[chunk - 1] == '\r';
    // The CR of the line end is no part of the text: a line of exactly hardMaxBytes passes.
    if (m_partialTotal - (m_partialEndsCr ? 1 : 0) > hardMaxBytes)
        return Result::Overflow;
    if (!lfp) {
        // The unfinished piece is consumed although only keepBytes of the line are kept, so a long
        // line does not pile up in m_data.
        m_pos += chunk;
        return Result::NeedMore;
    }
    // With keepBytes 5, "abcd\r" totals 5 and its kept CR is chopped; "abcde\r" totals 6, so the
    // CR was never kept and "abcde" stands as it is.
    m_pos += chunk + 1;
    // The CR of the line end was kept only when the whole line fitted.
    if (m_partialTotal <= keepBytes && m_partial.endsWith('\r'))
        m_partial.chop(1);
    line = m_partial;
    line.append("\r\n", 2);
    m_partial.clear();
    m_partialTotal = 0;
    m_atLineStart = true;
    return Result::Ready;
}

ReplyReader::Result ReplyReader::takeBlock(QByteArray& out, qsizetype maxBytes)
{
    if (m_bodyEnded)
        return Result::End;
    qsizetype added = 0;
    while (added < maxBytes) {
        if (m_atLineStart) {
            const DotCheck check = checkLineStart();
            // Leaves the loop instead of returning, so that lines already added in this call are
            // reported as Ready.
            if (check == DotCheck::NeedMore)
                break;
            // Only the first line of a body can give Status, so nothing has been added to `out`
            // yet.
            if (check == DotCheck::Status)
                return Result::Status;
            if (check == DotCheck::Terminator) {
                m_bodyEnded = true;
                return Result::End;
            }
            m_atLineStart = false;
        }
        const char* begin = m_data.constData() + m_pos;
        // A line may be cut at maxBytes: with 10, a line of 14 bytes gives 10 now and 4 in the
        // next call. m_atLineStart stays false in between, so a dot at the cut is kept as text.
        const qsizetype avail = qMin(buffered(), maxBytes - added);
        if (avail == 0)
            break;
        const void* lfp = std::memchr(begin, '\n', size_t(avail));
        const qsizetype take = lfp ? static_cast<const char*>(lfp) - begin + 1 : avail;
        out.append(begin, take);
        m_pos += take;
        added += take;
        if (lfp)
            m_atLineStart = true;
    }
    return added > 0 ? Result::Ready : Result::NeedMore;
}

} // namespace mailshell
