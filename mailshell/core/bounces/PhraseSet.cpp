#include "PhraseSet.h"

#include <algorithm>

namespace mailshell {

namespace {

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether the text at `p` (at least the phrase's length) is the phrase, without regard to case.
bool sameAt(const char* p, const QByteArray& phrase)
{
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
    m_start[kBuckets] = quint32(m_entries.size());
}

int PhraseSet::smallestTag(QByteArrayView text, bool any) const
{
    int best = INT_MAX;
    const qsizetype n = text.size();
    const char* p = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        for (const Entry& e : m_short)
            if (e.tag < best && e.phrase.size() <= n - i && sameAt(p + i, e.phrase))
                best = e.tag;
        if (i + 2 < n) {
            const int b = bucket(lowered(p[i]), lowered(p[i + 1]), lowered(p[i + 2]));
            for (quint32 k = m_start[size_t(b)]; k < m_start[size_t(b) + 1]; ++k) {
                const Entry& e = m_entries[k];
                if (e.tag < best && e.phrase.size() <= n - i && sameAt(p + i, e.phrase))
                    best = e.tag;
            }
        }
        if (best == 0 || (any && best != INT_MAX))
            break;
    }
    return best;
}

} // namespace mailshell
