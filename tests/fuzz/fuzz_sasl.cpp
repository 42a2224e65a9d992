// The RFC 5034 exchange of a login (SaslExchange) with each mechanism, fed the server's lines from
// the input. The first byte picks the mechanism; then lines end at LF (a CR before it dropped), and
// a line that begins with 0x02 is sent as a continuation "+ " with the base64 of the rest, so that
// the fuzzer can write SCRAM's messages themselves.
//
// What must hold: the AUTH line is "AUTH NAME" or "AUTH NAME BASE64" within 255 octets; every line
// the client sends is "*" or base64; the SCRAM password never goes out, not even inside base64; a
// "*" is the client's last line; the exchange ends with success only when the mechanism may end,
// with a refusal (301) or a protocol error (601) otherwise, and takes no line after its end.
#include "FuzzSupport.h"
#include "core/pop/PopErrors.h"
#include "core/pop/SaslExchange.h"
#include "core/pop/ScramClient.h"

using namespace mailshell;
using Kind = SaslExchange::Step::Kind;

namespace {

std::unique_ptr<SaslMechanism> mechanismFor(uint8_t choice)
{
    switch (choice % 6) {
    // The RFCs' nonces, so that a seed may play their vectors to the end.
    case 0: return std::make_unique<ScramClient>(true, "user", "pencil", "rOprNGfwEbeRWgbNEkqO", 4096);
    case 1: return std::make_unique<ScramClient>(false, "user", "pencil", "fyko+d2lbbFgONRv9qkxdawL", 4096);
    // A short nonce and little work, for the fuzzer to go deep quickly (below the fewest iterations
    // a real login accepts).
    case 2: return std::make_unique<ScramClient>(true, "u,=", "pencil", "n0", 64, 1);
    case 3: return makePlainMechanism("bob", "secret");
    case 4: return makeBearerMechanism(LoginMechanism::OAuthBearer, "bob", "tok", "host", 995);
    default: return makeBearerMechanism(LoginMechanism::XOAuth2, "bob", QByteArray(300, 't'), "host", 995);
    }
}

bool isBase64(const QByteArray& text)
{
    return text.size() % 4 == 0 &&
           QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors).decodingStatus ==
               QByteArray::Base64DecodingStatus::Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const bool scram = choice % 6 < 3;
    const std::unique_ptr<SaslMechanism> mechanism = mechanismFor(choice);
    SaslExchange exchange(*mechanism);

    const QByteArray command = exchange.command();
    const QList<QByteArray> words = command.split(' ');
    FUZZ_CHECK(command.size() + 2 <= SaslExchange::kMaxCommandBytes);
    FUZZ_CHECK(words.size() == 2 || words.size() == 3);
    FUZZ_CHECK(words[0] == "AUTH" && words[1] == mechanism->name());
    FUZZ_CHECK(words.size() == 2 || isBase64(words[2]));

    bool cancelled = false;
    int sent = 0;
    for (QByteArray line : input.rest().toByteArray().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('\x02'))
            line = "+ " + line.mid(1).toBase64();
        const SaslExchange::Step step = exchange.onServerLine(line);
        if (step.kind == Kind::Send) {
            FUZZ_CHECK(!cancelled);
            FUZZ_CHECK(!exchange.ended());
            FUZZ_CHECK(step.line == "*" || isBase64(step.line));
            if (scram)
                FUZZ_CHECK(!QByteArray::fromBase64(step.line).contains("pencil"));
            cancelled = step.line == "*";
            FUZZ_CHECK(++sent <= 4);
            continue;
        }
        FUZZ_CHECK(exchange.ended());
        if (step.kind == Kind::Success) {
            FUZZ_CHECK(!cancelled);
            FUZZ_CHECK(mechanism->mayEnd());
        } else {
            FUZZ_CHECK(step.error == PopLoginRefused || step.error == PopProtocolError ||
                       step.error == PopScramTooFewIterations);
            FUZZ_CHECK(!step.reason.isEmpty());
        }
        // Nothing after the end is taken as part of the exchange.
        FUZZ_CHECK(exchange.onServerLine("+OK").kind == Kind::Failure);
        break;
    }
    return 0;
}
