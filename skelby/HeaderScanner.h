#pragma once

#include "core/pop/PopTicket.h"
#include "core/run/MessageDisplay.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace mailshell {
class BounceReader;
class PopClient;
class RunStatus;
} // namespace mailshell

namespace skelby {

using mailshell::MessageDisplay;

// Number, size and body-line count "0", the six text boxes empty (the line limit and the bar stay).
void ClearDisplay(MessageDisplay& display);

// The line-driven state machine of one message's scan, fed the reply's lines one by one. It fills
// the display's header boxes in state "H", the inner recipient and subject, the body-line count and
// the bar (the share of the line limit examined) in state "B", and ignores every line in state "C".
// The six text boxes it fills are always free of double quotes, of the characters 0 and 26 and of
// CR and LF, since the log writes each field between double quotes with no escape and one record to
// a line.
class HeaderScan {
public:
    enum class State : char {
        Header = 'H',   // header block, up to its first empty line
        Body = 'B',     // body, looking for the inner subject and recipient
        Complete = 'C', // both found: the rest of the reply is read and ignored
    };

    // A scan in state "H" with the continuation switch off, filling `display`, which the caller
    // has cleared; the line limit is the number in its txt_Msg_LLM.
    explicit HeaderScan(MessageDisplay& display);

    // One line of the reply, its CR LF already dropped.
    void takeLine(QByteArrayView line);

    State state() const { return m_state; }
    // The line limit, the number in txt_Msg_LLM.
    int lineLimit() const { return m_lineLimit; }
    // On while the inner recipient is expected to go on in the next line.
    bool continuation() const { return m_continuation; }

private:
    // The line with the characters 0, 26, CR and LF already turned into blanks.
    void takeHeaderLine(QByteArrayView line);
    void takeBodyLine(QByteArrayView line);

    MessageDisplay& m_display;
    State m_state = State::Header;
    bool m_continuation = false;
    int m_bodyLines = 0;
    int m_lineLimit = 0;
};

// The TOP line of message n (1-based) with the display's line limit: "TOP 5 70".
QByteArray topCommand(int msgNumber, const MessageDisplay& display);
// The TOP line of message n with `lines` body lines: "TOP 5 200".
QByteArray topCommand(int msgNumber, int lines);

// How a scan fetches its message's lines.
enum class Fetch {
    Top,           // TOP n lines; a refusal is a failure
    TopOrRetrieve, // TOP n lines; a refusal (the server has no TOP) makes it Retrieve, and RETR follows
    Retrieve,      // RETR n, the first lines kept and the rest read and passed over
};

// What a sweep asks of a scan beyond the record's fields: the lines for its bounce report.
struct ScanOptions {
    int topLines = 0;                          // body lines fetched; 0: the display's line limit
    Fetch fetch = Fetch::Top;                  // set to Retrieve when TopOrRetrieve meets a refusal
    mailshell::BounceReader* report = nullptr; // takes the header block and those body lines
    // Called once the message's size is known, before its TOP or RETR (a sweep queues the next
    // messages' TOPs here, so that they go out with this one's); returns the ticket of this
    // message's TOP (or, when the scan retrieves, RETR) where it is queued.
    std::function<std::optional<mailshell::PopTicket>()> beforeFetch;
};

// ScanMessage(n): fetches the header block and the first body lines of message n (1-based) with
// TOP n and the line limit, reads the reply line by line through HeaderScan and leaves the results
// in `display`; the detail line says which message is being read. Reads run under the retry rule.
// A TOP or RETR queued in the component whose ticket beforeFetch returns has its reply taken.
// With options, TOP asks for options->topLines body lines (the record still takes the first 70
// only), or the message is retrieved whole and its first lines kept; every line of the header block
// and of those body lines goes to options->report too.
// Raises PopFailure: at once for a failure before the reading (the message size, the TOP or RETR
// command, "not connected" after a lost connection), and for a failed read that the retry rule
// passes on.
void ScanMessage(int msgNumber, mailshell::PopClient& client, MessageDisplay& display, mailshell::RunStatus& status,
                 ScanOptions* options = nullptr);

} // namespace skelby
