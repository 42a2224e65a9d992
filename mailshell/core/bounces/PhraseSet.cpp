/*
 * Finds any of many fixed phrases in one pass over a text. The constructor sorts phrases of three
 * or more characters into buckets by their first three, laid end to end in m_entries with offsets
 * in m_start, and sets shorter ones aside in m_short. smallestTag then slides a three-character
 * window over the text and compares only the phrases of the window's bucket, plus the short ones.
 */
#include "PhraseSet.h"

#include <algorithm>
#include <array>

namespace mailshell {

namespace {

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether the text at `p` (at least the phrase's length) is the phrase, without regard to case.
bool sameAt(const char* p, QByteArrayView phrase)
{
    // Only the text is lowered, so a phrase given with a capital never matches.
    for (qsizetype k = 0; k < phrase.size(); ++k)
        if (lowered(p[k]) != phrase[k])
            return false;
    return true;
}

} // namespace

PhraseSet::PhraseSet(const std::vector<std::pair<QByteArray, int>>& phrases)
{
    std::vector<std::pair<int, Entry>> keyed;
    for (const auto& [phrase, tag] : phrases) {
        if (phrase.size() >= 3)
            keyed.push_back({bucket(phrase[0], phrase[1], phrase[2]), {phrase, tag}});
        else if (!phrase.isEmpty())
            m_short.push_back({phrase, tag});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t k = 0;
    for (int b = 0; b < kBuckets; ++b) {
        m_start[size_t(b)] = quint32(m_entries.size());
        for (; k < keyed.size() && keyed[k].first == b; ++k)
            m_entries.push_back(keyed[k].second);
    }
    // The extra last entry is the end of the last bucket, so the search can read the start of b
    // and of b + 1 for any bucket.
    m_start[kBuckets] = quint32(m_entries.size());
}

int PhraseSet::smallestTag(QByteArrayView text, bool any) const
{
    static const std::array<uchar, 256> lower = [] {
        std::array<uchar, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[size_t(c)] = uchar(lowered(char(c)));
        return table;
    }();
    int best = INT_MAX;
    const qsizetype n = text.size();
    const uchar* p = reinterpret_cast<const uchar*>(text.data());
    // The three characters at each place, lowered as they come.
    uchar c1 = n > 0 ? lower[p[0]] : 0, c2 = n > 1 ? lower[p[1]] : 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c0 = c1;
        c1 = c2;
        c2 = i + 2 < n ? lower[p[i + 2]] : 0;
        for (const Entry& e : m_short)
            if (e.tag < best && e.phrase.size() <= n - i && sameAt(text.data() + i, e.phrase))
                best = e.tag;
        if (i + 2 < n) {
            const int b = bucket(char(c0), char(c1), char(c2));
            for (quint32 k = m_start[size_t(b)]; k < m_start[size_t(b) + 1]; ++k) {
                const Entry& e = m_entries[k];
                // A bucket can hold phrases with other beginnings: "fol" and "vol" both give 156,
                // so the three characters are compared as well.
                if (e.tag < best && e.phrase.size() <= n - i && uchar(e.phrase[0]) == c0 && uchar(e.phrase[1]) == c1 &&
                    uchar(e.phrase[2]) == c2 && sameAt(text.data() + i + 3, QByteArrayView(e.phrase).sliced(3)))
                    best = e.tag;
            }
        }
        // Tags are 0 or more, so nothing can beat 0.
        if (best == 0 || (any && best != INT_MAX))
            break;
    }
    return best;
}

} // namespace mailshell
