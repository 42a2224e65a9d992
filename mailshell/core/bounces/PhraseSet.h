#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <climits>
#include <utility>
#include <vector>

namespace mailshell {

// A fixed set of lower-case phrases, each with a tag, looked for in a text without regard to ASCII
// case, the text read once: each place of the text is compared only with the phrases that begin
// with its three characters. For the reader of delivery reports, which asks the same questions of
// every line of a notice.
class PhraseSet {
public:
    explicit PhraseSet(const std::vector<std::pair<QByteArray, int>>& phrases);

    // The smallest tag (tags are 0 or more) of the phrases that `text` holds, INT_MAX for none.
    // With `any`, the tag of a phrase it holds, the first one met.
    int smallestTag(QByteArrayView text, bool any = false) const;
    // Whether `text` holds any of the phrases.
    bool foundIn(QByteArrayView text) const { return smallestTag(text, true) != INT_MAX; }

private:
    static constexpr int kBuckets = 4096;
    static int bucket(char a, char b, char c)
    {
        return ((uchar(a) << 8) ^ (uchar(b) << 4) ^ uchar(c)) & (kBuckets - 1);
    }
    struct Entry {
        QByteArray phrase;
        int tag;
    };
    std::vector<Entry> m_entries;                // phrases of three characters or more, by bucket
    std::array<quint32, kBuckets + 1> m_start{}; // where each bucket's entries begin
    std::vector<Entry> m_short;                  // phrases of one or two characters
};

} // namespace mailshell
