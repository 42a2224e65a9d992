// Skelby's header scanner: the "H"/"B"/"C" state machine fed with the lines of a TOP n 70 reply.
// Every box must stay free of double quotes, NUL, 26, CR and LF (the log writes each field between
// quotes on one line), the state only moves forward, and the body-line count is the number of body
// lines read, within 0 to 70 when the server keeps to the line limit.
#include "FuzzSupport.h"
#include "HeaderScanner.h"
#include "core/text/NumberPattern.h"

#include <QByteArray>

using skelby::HeaderScan;
using State = HeaderScan::State;

namespace {

bool cleanBox(const QByteArray& box)
{
    for (char c : box)
        if (c == '"' || c == '\0' || c == '\x1a' || c == '\r' || c == '\n')
            return false;
    return true;
}

int rank(State state)
{
    return state == State::Header ? 0 : state == State::Body ? 1 : 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    // Off: the server sends more body lines than asked for, as a faulty one might.
    const bool keepsLimit = !(input.byte() & 1);
    const QByteArrayView data = input.rest();

    skelby::MessageDisplay display;
    skelby::ClearDisplay(display);
    const int lineLimit = int(mailshell::readPatternNumber(display.lineLimit).value_or(-1));
    FUZZ_CHECK(lineLimit == 70);
    HeaderScan scan(display);
    int bodyLinesSent = 0;
    int bodyLinesRead = 0;
    qsizetype pos = 0;
    while (pos < data.size()) {
        // A line as the line read hands it over, without its CR LF; a CR may still stand inside.
        qsizetype lf = data.indexOf('\n', pos);
        if (lf < 0)
            lf = data.size();
        const QByteArrayView line = data.sliced(pos, lf - pos);
        pos = lf + 1;

        const State before = scan.state();
        if (before != State::Header) {
            if (keepsLimit && bodyLinesSent == lineLimit)
                break;
            ++bodyLinesSent;
            if (before == State::Body)
                ++bodyLinesRead;
        }
        scan.takeLine(line);
        FUZZ_CHECK(rank(scan.state()) >= rank(before));
        FUZZ_CHECK(scan.state() != State::Complete || before != State::Header);
        FUZZ_CHECK(!scan.continuation() || scan.state() == State::Body);
        for (const QByteArray* box :
             {&display.subject, &display.date, &display.from, &display.to, &display.toIn, &display.subIn})
            FUZZ_CHECK(cleanBox(*box));
        FUZZ_CHECK(display.bar >= 0 && display.bar <= 100);
    }
    const auto shown = mailshell::readPatternNumber(display.bodyLines);
    FUZZ_CHECK(shown && *shown == bodyLinesRead);
    if (keepsLimit)
        FUZZ_CHECK(*shown >= 0 && *shown <= lineLimit);
    FUZZ_CHECK(display.lineLimit == QStringLiteral("70"));
    // The header boxes are filled in state "H" only; without an empty line the body ones stay empty.
    if (scan.state() == State::Header)
        FUZZ_CHECK(display.toIn.isEmpty() && display.subIn.isEmpty() && bodyLinesRead == 0);
    return 0;
}
