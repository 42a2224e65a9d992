// The account words of a command line and the handle numbers: splitFourWords, readAccountWords and
// parseHandle against plain readings of the rules they follow.
#include "FuzzSupport.h"
#include "core/ipc/AccountWords.h"
#include "core/ipc/WindowHandles.h"

#include <QString>
#include <QStringList>
#include <limits>

using namespace mailshell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const QByteArrayView data = input.rest();
    const QString text = choice & 1 ? fuzz::utf16Text(data) : QString::fromUtf8(data);

    // Words at single blanks: the first four pieces of a split at every blank.
    const std::array<QString, 4> words = splitFourWords(text);
    const QStringList pieces = text.split(u' ');
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(words[i] == pieces.value(i));
    const std::optional<HostTexts> host = readAccountWords(text);
    FUZZ_CHECK(host.has_value() == !text.isEmpty());
    if (host)
        FUZZ_CHECK(*host == (HostTexts{words[0], words[1], words[2], words[3]}));

    // A handle: 1 to 10 digits without a leading zero, from 4 to 2^31 - 1.
    for (const QString& word : {text, words[0]}) {
        bool digitsOnly = !word.isEmpty() && word.size() <= 10 && word.front() != u'0';
        for (QChar c : word)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
        const qint64 value = digitsOnly ? word.toLongLong() : -1;
        const bool isHandle = digitsOnly && value >= 4 && value <= std::numeric_limits<qint32>::max();
        const std::optional<BoxHandle> handle = parseHandle(word);
        FUZZ_CHECK(handle.has_value() == isHandle);
        if (handle) {
            FUZZ_CHECK(handle->box >= 0 && handle->box < kHostBoxCount && handle->pid >= 1);
            FUZZ_CHECK(handleNumber(handle->pid, handle->box) == value);
            FUZZ_CHECK(parseHandle(QString::number(value)) == handle);
        }
    }
    return 0;
}
