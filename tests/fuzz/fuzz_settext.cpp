// The message a mail tool receives on its handle socket: readSetTextMessage on any bytes, fed in
// growing prefixes, and the round trip with writeSetTextMessage.
#include "FuzzSupport.h"
#include "core/ipc/WindowHandles.h"

#include <QString>

using namespace mailshell;
using State = SetTextRead::State;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const QByteArrayView data = input.rest();

    // The bytes as a connection carries them: every prefix is a valid beginning until one is not,
    // and nothing after a whole message or after a malformed beginning is ever accepted.
    const SetTextRead whole = readSetTextMessage(data);
    State seen = State::NeedMore;
    for (qsizetype n = 0; n <= data.size(); ++n) {
        const State state = n == data.size() ? whole.state : readSetTextMessage(data.first(n)).state;
        if (seen != State::NeedMore)
            FUZZ_CHECK(state == State::Malformed);
        seen = state;
    }
    if (whole.state == State::Complete) {
        FUZZ_CHECK(whole.message.box >= 0 && whole.message.box < kHostBoxCount);
        FUZZ_CHECK(!whole.message.text.contains(QChar(u'\0')));
        // A message read is written again byte for byte.
        const auto again = writeSetTextMessage(whole.message.box, whole.message.text);
        FUZZ_CHECK(again && *again == data);
    }

    // Any text written for a box reads back as the text up to its first NUL; a lone surrogate, which
    // UTF-8 cannot carry, goes as the encoder writes it.
    const int box = choice % 5; // 4 is no box
    const QString text = choice & 0x80 ? fuzz::utf16Text(data) : QString::fromUtf8(data);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QString sent = nul < 0 ? text : text.left(nul);
    const QByteArray utf8 = sent.toUtf8();
    const auto message = writeSetTextMessage(box, text);
    FUZZ_CHECK(message.has_value() == (box < kHostBoxCount && utf8.size() <= kMaxSetTextBytes));
    if (message) {
        const SetTextRead read = readSetTextMessage(*message);
        FUZZ_CHECK(read.state == State::Complete && read.message.box == box);
        FUZZ_CHECK(read.message.text.toUtf8() == utf8);
        if (sent.isValidUtf16())
            FUZZ_CHECK(read.message.text == sent);
    }
    return 0;
}
