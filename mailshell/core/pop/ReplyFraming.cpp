/*
 * Follows server bytes through a small state machine to find where each reply ends, keeping no
 * reply data. expect() queues one flag for each line sent; see() reads the oldest flag when a
 * status line ends, to decide whether data lines follow, and endReply() drops it. Bytes met while
 * the queue is empty count as surplus, so expect() must be called before the answer is handed to
 * see().
 */
#include "ReplyFraming.h"

#include <QList>
#include <algorithm>
#include <cstring>

namespace mailshell {

bool isMultiLineCommand(QByteArrayView command)
{
    // Trimming first keeps a line end from mattering: "LIST\r\n" gives one word and is multi-line,
    // "LIST 3" gives two and is not.
    const QList<QByteArray> words = command.toByteArray().trimmed().split(' ');
    const QByteArray verb = words.value(0).toUpper();
    if (verb == "TOP" || verb == "RETR" || verb == "CAPA")
        return true;
    return (verb == "LIST" || verb == "UIDL") && words.size() == 1;
}

void ReplyFraming::reset()
{
    *this = {};
}

void ReplyFraming::expect(bool multiLine)
{
    m_expected.push_back(multiLine);
}

void ReplyFraming::endReply()
{
    // pop_front() needs a non-empty queue: see() leaves Between only when a reply is expected, and
    // nothing else removes an entry.
    m_expected.pop_front();
    m_state = State::Between;
}

void ReplyFraming::see(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (m_state) {
        case State::Between:
            if (m_expected.empty()) {
                // Nothing the client sent is still unanswered: these bytes answer nothing.
                m_surplusSeen = true;
                while (!m_surplusLineDone && p < end) {
                    if (*p == '\n' || m_surplusLine.size() >= 200)
                        m_surplusLineDone = true;
                    else if (*p != '\r')
                        m_surplusLine.append(*p);
                    ++p;
                }
                // The state stays Between and the rest of these bytes is dropped; the surplus flag
                // holds until reset().
                return;
            }
            // No byte is consumed here; the Status case looks at the same one.
            m_status.clear();
            m_state = State::Status;
            break;
        case State::Status: {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = lf ? lf : end;
            // Three bytes decide the outcome, gathered across calls: "+" and then "OK ready" still
            // make "+OK".
            if (m_status.size() < 3)
                m_status.append(p, std::min<qsizetype>(3 - m_status.size(), stop - p));
            if (!lf)
                return;
            p = lf + 1;
            if (m_expected.front() && m_status == "+OK")
                m_state = State::LineStart;
            else
                endReply();
            break;
        }
        case State::LineStart:
            if (*p == '.') {
                m_state = State::Dot;
                ++p;
            } else {
                // The byte is left for InLine, which must see it when it is the LF of an empty
                // line.
                m_state = State::InLine;
            }
            break;
        case State::Dot:
            if (*p == '\n') {
                ++p;
                endReply();
            } else if (*p == '\r') {
                ++p;
                m_state = State::DotCr;
            } else {
                m_state = State::InLine; // a stuffed dot
            }
            break;
        case State::DotCr:
            if (*p == '\n') {
                ++p;
                endReply();
            } else {
                m_state = State::InLine; // ".\r" and more: a line like any other, as the reader has it
            }
            break;
        case State::InLine: {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf)
                return;
            p = lf + 1;
            m_state = State::LineStart;
            break;
        }
        }
    }
}

} // namespace mailshell
