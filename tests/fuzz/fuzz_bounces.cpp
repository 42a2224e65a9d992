// The reader of delivery reports on any bytes: read whole and in random chunks it gives the same
// rows; there is always a row, never more than the limit; every text is within its bound; a status
// is a status code and a reply three digits; a row without a recipient says it found none.
#include "FuzzSupport.h"
#include "core/bounces/BounceReader.h"

#include <QByteArray>

using namespace mailshell;

namespace {

QByteArray rowKey(const BounceRecipient& r)
{
    return r.recipient + '|' + kindWord(r.kind) + '|' + r.reason + '|' + r.status + '|' + r.reply + '|' + r.action +
           '|' + r.remote + '|' + r.diagnostic.toUtf8() + '|' + sourceWord(r.found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    BounceLimits limits;
    limits.recipients = 1 + input.byte() % 8;
    limits.multipartDepth = 1 + input.byte() % 6;
    fuzz::Random random(input.u32());
    const QByteArrayView message = input.rest();

    const auto whole = readBounce(message, limits);
    FUZZ_CHECK(!whole.empty() && int(whole.size()) <= limits.recipients);
    for (const BounceRecipient& r : whole) {
        FUZZ_CHECK(r.recipient.size() <= 512);
        FUZZ_CHECK(r.diagnostic.size() <= limits.diagnosticChars);
        FUZZ_CHECK(r.remote.size() <= 255 && r.action.size() <= 32);
        FUZZ_CHECK(r.status.isEmpty() || leadingStatusCode(r.status).has_value());
        FUZZ_CHECK(r.reply.isEmpty() || (r.reply.size() == 3 && findReplyCode(r.reply).has_value()));
        FUZZ_CHECK(r.recipient.isEmpty() == (r.found == BounceSource::None));
        FUZZ_CHECK(kindFromWord(kindWord(r.kind)) == r.kind);
        FUZZ_CHECK(!r.recipient.contains('\0') && !r.recipient.contains('\n') && !r.recipient.contains('\r'));
    }

    BounceReader chunked(limits);
    for (qsizetype at = 0; at < message.size();) {
        const qsizetype n = std::min<qsizetype>(message.size() - at, 1 + qsizetype(random.next() % 64));
        chunked.feed(message.sliced(at, n));
        at += n;
    }
    const auto pieces = chunked.finish();
    FUZZ_CHECK(pieces.size() == whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
        FUZZ_CHECK(rowKey(pieces[i]) == rowKey(whole[i]));
    return 0;
}
