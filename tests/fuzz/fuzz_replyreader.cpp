// The POP3 reply reader: a status line, then data lines or blocks, fed whole and in random chunk
// sizes. Both runs must deliver what a plain reading of the bytes gives, and never more than the
// limits let through.
#include "FuzzSupport.h"
#include "core/pop/ReplyReader.h"

#include <QByteArray>
#include <QList>

using mailshell::ReplyReader;
using Result = ReplyReader::Result;

namespace {

struct Options {
    bool status = false;     // a status line first
    bool blocks = false;     // blocks instead of lines
    bool lookAhead = false;  // ask for the terminator between blocks, as the block read does
    qsizetype keep = 0;      // text kept of a data line
    qsizetype hardMax = 0;   // longest data line
    qsizetype statusMax = 0; // longest status line
    uint64_t seed = 0;
};

bool isTerminatorLine(QByteArrayView line) // the line without its LF
{
    return line == "." || line == ".\r";
}

// What the reader must deliver, read straight from the whole input: tokens "S:" status line,
// "L:" data line, "D:" block data, then "END", "OVERFLOW" or "MORE".
QList<QByteArray> expected(QByteArrayView data, const Options& o)
{
    QList<QByteArray> tokens;
    qsizetype pos = 0;
    if (o.status) {
        const qsizetype lf = data.indexOf('\n');
        if (lf < 0)
            return tokens << (data.size() > o.statusMax ? "OVERFLOW" : "MORE");
        if (lf > o.statusMax)
            return tokens << "OVERFLOW";
        QByteArrayView line = data.first(lf);
        if (line.endsWith('\r'))
            line.chop(1);
        tokens << "S:" + line.toByteArray();
        pos = lf + 1;
    }
    QByteArray blockData;
    auto finish = [&](const char* end) {
        if (o.blocks)
            tokens << "D:" + blockData;
        return tokens << end;
    };
    for (;;) {
        if (pos == data.size())
            return finish("MORE");
        const qsizetype lf = data.indexOf('\n', pos);
        QByteArrayView line = data.sliced(pos, (lf < 0 ? data.size() : lf) - pos);
        if (isTerminatorLine(line))
            return finish(lf < 0 ? "MORE" : "END");
        if (line.startsWith('.'))
            line = line.sliced(1);
        if (o.blocks) {
            blockData += line.toByteArray();
            if (lf < 0)
                return finish("MORE");
            blockData += '\n';
        } else {
            // The limit is on the line's text: a last CR may be that of the line end (or, while the
            // line is unfinished, become it), so it does not count.
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > o.hardMax)
                return finish("OVERFLOW");
            if (lf < 0)
                return finish("MORE");
            tokens << "L:" + line.first(qMin(line.size(), o.keep)).toByteArray() + "\r\n";
        }
        pos = lf + 1;
    }
}

// The reader's own tokens; chunked feeds the input in random pieces (some empty).
QList<QByteArray> play(QByteArrayView data, const Options& o, bool chunked)
{
    fuzz::Random random(o.seed);
    ReplyReader reader;
    qsizetype fed = 0;
    auto feed = [&] {
        if (fed == data.size())
            return false;
        qsizetype n = data.size() - fed;
        if (chunked) {
            const uint64_t pick = random.below(8);
            n = qMin(n, qsizetype(pick == 0 ? 0 : pick < 6 ? random.below(4) + 1 : random.below(200) + 1));
        }
        reader.append(data.sliced(fed, n));
        fed += n;
        FUZZ_CHECK(reader.buffered() >= 0);
        return true;
    };
    QList<QByteArray> tokens;
    if (!chunked)
        feed();
    if (o.status) {
        QByteArray line;
        for (;;) {
            const Result r = reader.takeStatusLine(line, o.statusMax);
            if (r == Result::Ready)
                break;
            FUZZ_CHECK(r == Result::NeedMore || r == Result::Overflow);
            if (r == Result::Overflow)
                return tokens << "OVERFLOW";
            if (!feed())
                return tokens << "MORE";
        }
        FUZZ_CHECK(line.size() <= o.statusMax);
        FUZZ_CHECK(!line.contains('\n'));
        tokens << "S:" + line;
    }
    reader.startBody();
    QByteArray blockData;
    auto finish = [&](const char* end) {
        if (o.blocks)
            tokens << "D:" + blockData;
        return tokens << end;
    };
    for (;;) {
        Result r;
        if (o.blocks) {
            const qsizetype want = qsizetype(random.below(64) + 1);
            const qsizetype before = blockData.size();
            r = reader.takeBlock(blockData, want);
            const qsizetype added = blockData.size() - before;
            FUZZ_CHECK(added <= want);
            FUZZ_CHECK(r != Result::Overflow);
            FUZZ_CHECK(r != Result::Ready || added > 0);
            FUZZ_CHECK(r != Result::NeedMore || added == 0);
            if (r == Result::Ready) {
                if (o.lookAhead && random.below(2) && reader.takeTerminatorIfNext())
                    r = Result::End;
                else
                    continue;
            }
        } else {
            QByteArray line;
            r = reader.takeDataLine(line, o.keep, o.hardMax);
            if (r == Result::Ready) {
                FUZZ_CHECK(line.endsWith("\r\n"));
                FUZZ_CHECK(line.size() <= o.keep + 2);
                FUZZ_CHECK(line.indexOf('\n') == line.size() - 1);
                tokens << "L:" + line;
                continue;
            }
        }
        if (r == Result::End) {
            FUZZ_CHECK(reader.bodyEnded());
            FUZZ_CHECK(reader.takeTerminatorIfNext());
            QByteArray after;
            FUZZ_CHECK(reader.takeDataLine(after, o.keep, o.hardMax) == Result::End && after.isEmpty());
            FUZZ_CHECK(reader.takeBlock(after, 8) == Result::End && after.isEmpty());
            return finish("END");
        }
        FUZZ_CHECK(!reader.bodyEnded());
        if (r == Result::Overflow)
            return finish("OVERFLOW");
        if (!feed())
            return finish("MORE");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    Options o;
    const uint8_t flags = input.byte();
    o.status = flags & 1;
    o.blocks = flags & 2;
    o.lookAhead = flags & 4;
    const uint8_t keep = input.byte();
    o.keep = keep >= 250 ? 32767 : 1 + keep % 48;
    o.hardMax = 1 + input.byte() % 96;
    o.statusMax = 1 + input.byte() % 96;
    o.seed = input.u64();
    const QByteArrayView data = input.rest();

    const QList<QByteArray> want = expected(data, o);
    FUZZ_CHECK(play(data, o, false) == want);
    FUZZ_CHECK(play(data, o, true) == want);
    return 0;
}
